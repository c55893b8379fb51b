// Named connections opened by alias, and query objects that run on them and
// open them on demand.
//
// An alias is a section of the settings file (comments stand on lines of
// their own: everything after "=" is the value):
//
//   [database]
//   ; default password of every alias
//   password = 123456
//   ; seconds a connection may take to open (default 15)
//   connect_timeout = 15
//   ; seconds a statement may wait for the server (default 300, 0 = none)
//   statement_timeout = 300
//   ; Firebird links: compression used where the server offers it (auto,
//   ; the default: an attach that drops is made once more uncompressed |
//   ; true | false); encryption enabled | disabled | required (default
//   ; enabled: as the server requires or allows)
//   wire_compression = auto
//   wire_crypt = enabled
//
//   [alias:SISTEMA]
//   ; firebird | odbc (default firebird)
//   driver   = firebird
//   ; or a local path; for odbc the DSN
//   database = 127.0.0.1/3050:/dados/loja.fdb
//   ; default ROOT
//   user     = ROOT
//   ; default the [database] password; none built in
//   password = 654321
//   ; default WIN1252 (firebird) / UTF8 (odbc)
//   charset  = WIN1252
//
// The connection's parameters "USER NAME" and "PASSWORD" (SetParam) replace
// the alias's user and password, as the directory holder sets them.
//
// On a Firebird alias every query runs in the connection's own read-committed
// read-only transaction, started by the first query and rolled back when the
// connection closes; the system only reads through aliases.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/registry.h"
#include "platform/env/settings.h"

namespace db {

class FbDatabase;
class FbTransaction;
class FbQuery;
class OdbcDatabase;
class OdbcQuery;
class AliasQuery;

inline constexpr int kDefaultConnectTimeout = 15;
inline constexpr int kDefaultStatementTimeout = 300;

// [database] connect_timeout: the seconds any connection (store, branch,
// directory) may take to open; kDefaultConnectTimeout unless set. A value
// that is not a whole number from 1 to 86400 throws naming the setting.
int ConnectTimeoutSeconds(const env::Settings& settings);

// [database] statement_timeout: the seconds a statement, a fetch or a commit
// on a Firebird connection (store, branches) may wait for the server, 0 for
// no limit; ODBC statements get it as their query timeout where the driver
// has one. kDefaultStatementTimeout unless set. A value that is not a whole
// number from 0 to 86400 throws naming the setting.
int StatementTimeoutSeconds(const env::Settings& settings);

// [database] wire_compression and wire_crypt, set on a Firebird connection
// (store and branches alike). A value outside their words throws naming the
// setting.
void SetWireFromSettings(const env::Settings& settings, FbDatabase& database);

// Whether a connection of that character set takes the text as it is. A
// text it cannot hold reaches the server as another one ("E?" for "E🛒"):
// a bound value that must match exactly is then no value to send.
bool CharsetHolds(std::string_view charset, std::string_view utf8);

struct AliasConfig {
  enum class Driver { Firebird, Odbc };
  Driver driver = Driver::Firebird;
  std::string database;
  std::string user = "ROOT";
  std::string password;
  std::string charset;
  int connect_timeout = kDefaultConnectTimeout;
  int statement_timeout = kDefaultStatementTimeout;
};

// The alias's section of settings. An alias without a section or without a
// database, or with an unknown driver, throws naming the alias.
AliasConfig ResolveAlias(const env::Settings& settings, std::string_view alias);

class AliasDatabase {
 public:
  explicit AliasDatabase(std::string connection_name = {});
  ~AliasDatabase();
  AliasDatabase(const AliasDatabase&) = delete;
  AliasDatabase& operator=(const AliasDatabase&) = delete;

  const std::string& DatabaseName() const { return connection_name_; }
  // Changing the alias closes an open connection.
  void SetAliasName(std::string alias);
  const std::string& AliasName() const { return alias_; }

  // "USER NAME" and "PASSWORD" (letter case ignored) replace the alias's
  // settings; other keys are kept and ignored.
  void SetParam(std::string_view key, std::string value);
  void ClearParams();

  // How a Firebird connection's messages name its server ("da loja").
  void SetServerLabel(std::string label) { server_label_ = std::move(label); }

  // Settings to resolve the alias from; env::CurrentSettings() unless set.
  void SetSettings(env::Settings settings);

  // Closes this connection and takes the alias, parameters and settings of
  // `other` (its settings, or the current ones as they are now), so that it
  // opens a second connection to the same database: work on another thread
  // has a connection of its own.
  void SetUpLike(const AliasDatabase& other);

  // Resolves the alias and connects. A failure throws the client's error
  // text (never the password) and leaves the connection closed and ready for
  // another attempt. Opening an open connection does nothing.
  void Open();
  // Closes the results of its queries and the connection. Never throws.
  void Close() noexcept;
  // Close, then throws what a bound that passed while closing left untold
  // (FbDatabase::Detach).
  void Detach();
  // FbDatabase::ThrowUntold on the open Firebird connection.
  void ThrowUntold();
  bool Connected() const;
  // The driver of the open connection; none while closed.
  std::optional<AliasConfig::Driver> ConnectedDriver() const {
    return Connected() ? driver_ : std::nullopt;
  }

  // The character set of the open connection; empty while closed.
  std::string ConnectedCharset() const;

  // Connection name, alias and target, without the password.
  std::string Description() const;

 private:
  // The queries reach the connection of the alias's driver.
  friend class AliasQuery;
  AliasConfig Config() const;

  std::string connection_name_;
  std::string alias_;
  std::string server_label_;
  std::map<std::string, std::string> params_;
  std::optional<env::Settings> settings_;
  std::optional<AliasConfig::Driver> driver_;  // of the open connection
  std::string target_;                         // database of the open connection
  std::unique_ptr<FbDatabase> fb_;
  std::unique_ptr<FbTransaction> fb_transaction_;
  std::unique_ptr<OdbcDatabase> odbc_;
  Members<AliasDatabase> queries_;
};

class AliasQuery : public Query {
 public:
  explicit AliasQuery(AliasDatabase& database);
  ~AliasQuery() override;

  AliasDatabase* Database() const { return database_.get(); }

  // Opens the connection first when it is closed; then as Query::Open.
  void Open() override;
  void Close() override;
  bool IsOpen() const override;
  bool Eof() const override;
  void Next() override;
  Field FieldByName(std::string_view name) const override;
  std::size_t FieldIndex(std::string_view name) const override;
  Field FieldAt(std::size_t index) const override;
  FieldRef FieldRefAt(std::size_t index) const override;
  // How many times this object's texts were prepared on the server.
  std::size_t PrepareCount() const;

 protected:
  void SqlChanged() override;

 private:
  Query& Inner();
  const Query* InnerIfAny() const;
  const Query& InnerFor(std::string_view name) const;
  const Query& InnerFor(std::size_t index) const;
  void DropInner() noexcept;

  Link<AliasDatabase> database_;
  std::unique_ptr<FbQuery> fb_;
  std::unique_ptr<OdbcQuery> odbc_;
  std::size_t dropped_prepares_ = 0;
};

}  // namespace db
