// The one error the database layer throws. Its message is the text the user
// sees (never a password): the layer's own words, or for a failure of the
// client a Portuguese sentence followed by "\nDetalhe: " and the client's
// own text; the kind and the codes let callers tell failures apart without
// reading the words. Example:
//   #include "platform/db/alias.h"
//   bool Reached(db::AliasDatabase& database) {
//     try {
//       database.Open();
//       return true;
//     } catch (const db::Error& e) {
//       if (e.GetKind() != db::Error::Kind::Connection) throw;  // not "unreachable"
//       return false;
//     }
//   }
#pragma once

#include <stdexcept>
#include <string>

namespace db {

class Error : public std::runtime_error {
 public:
  enum class Kind {
    // Opening a connection failed: server, network, credentials, data source.
    Connection,
    // The database (its server, client or driver) failed a statement, a
    // fetch or a transaction on an open connection.
    Statement,
    // The layer refused a use before the database saw it: no text, no
    // connection or transaction to run on, a query not open, a wrong
    // parameter count, an unknown field, a value read as what it is not.
    Misuse,
    // The settings cannot name a connection: no alias section, no database,
    // an unknown driver, an invalid setting.
    Configuration,
    // Refused or stopped by db::CancelAll (cancel.h).
    Cancelled,
  };

  // native_code: the client's own (Firebird's status code, the ODBC
  // driver's native error); 0 when the layer raised it. sqlstate: the
  // five-character SQLSTATE when the client gave one, else empty.
  Error(Kind kind, const std::string& message, long native_code = 0, std::string sqlstate = {})
      : std::runtime_error(message),
        kind_(kind),
        native_code_(native_code),
        sqlstate_(std::move(sqlstate)) {}

  Kind GetKind() const noexcept { return kind_; }
  long NativeCode() const noexcept { return native_code_; }
  const std::string& SqlState() const noexcept { return sqlstate_; }
  // A wait that ran past its bound ([database] connect_timeout or
  // statement_timeout): never a failure to work around.
  bool TimedOut() const noexcept { return sqlstate_ == "HYT00"; }

 private:
  Kind kind_;
  long native_code_;
  std::string sqlstate_;
};

}  // namespace db
