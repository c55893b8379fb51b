// What every connection of the database layer is opened with besides its
// target: credentials, character set and timeouts. Each client's database
// (firebird.h, odbc.h) says what they mean to it and takes them from here.
#pragma once

#include <string>
#include <utility>

namespace db {

class ConnectionSettings {
 public:
  void SetUserName(std::string user) { user_ = std::move(user); }
  const std::string& UserName() const { return user_; }
  void SetPassword(std::string password) { password_ = std::move(password); }
  // The character set of the texts on the wire.
  void SetCharset(std::string charset) { charset_ = std::move(charset); }
  const std::string& Charset() const { return charset_; }
  // Seconds opening may wait for the server; 0 leaves the client's own.
  void SetConnectTimeout(int seconds) { connect_timeout_ = seconds; }
  int ConnectTimeout() const { return connect_timeout_; }
  // Seconds a statement may wait for the server; 0 for no limit.
  void SetStatementTimeout(int seconds) { statement_timeout_ = seconds; }
  int StatementTimeout() const { return statement_timeout_; }

 protected:
  ConnectionSettings(std::string user, std::string charset)
      : user_(std::move(user)), charset_(std::move(charset)) {}
  ~ConnectionSettings() = default;
  ConnectionSettings(const ConnectionSettings&) = delete;
  ConnectionSettings& operator=(const ConnectionSettings&) = delete;

  // For the connection and what runs on it only: it goes to the client and
  // is scrubbed from every text the client gives back.
  const std::string& Password() const { return password_; }

 private:
  std::string user_;
  std::string password_;
  std::string charset_;
  int connect_timeout_ = 0;
  int statement_timeout_ = 0;
};

}  // namespace db
