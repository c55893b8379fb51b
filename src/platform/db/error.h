// The one error the database layer throws. Its message is the text the user
// sees (never a password): the layer's own words, or for a failure of the
// client a Portuguese sentence followed by "\nDetalhe: " and the client's
// own text; the kind and the codes let callers tell failures apart without
// reading the words. Example:
//   #include "directory/uquorin_param.h"
//   bool Reached(directory::Tquorin_param& holder) {
//     try {
//       holder.Database1.Open();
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
    // A statement, a fetch or a transaction failed on an open connection, or
    // was used in a way the layer refuses (no text, wrong parameter count,
    // unknown field).
    Statement,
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

 private:
  Kind kind_;
  long native_code_;
  std::string sqlstate_;
};

}  // namespace db
