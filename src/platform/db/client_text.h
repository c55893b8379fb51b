// The words a user reads when a database client fails: a Portuguese sentence
// for what happened, then the client's own text as the detail (internal to
// the database layer; error.h is what callers see).
#pragma once

#include <string>

#include "platform/db/error.h"

namespace db {

// "<Portuguese sentence>.\nDetalhe: <client text>". The sentence comes from
// the client's status code (Firebird's isc_ codes), else from the SQLSTATE
// (Firebird and ODBC share the classes), else from the kind of failure.
std::string ClientFailureText(Error::Kind kind, long native_code, const std::string& sqlstate,
                              const std::string& client_text);

}  // namespace db
