// The words a user reads when a database client fails: a Portuguese sentence
// for what happened, then the client's own text as the detail (internal to
// the database layer; error.h is what callers see).
#pragma once

#include <string>
#include <string_view>

#include "platform/db/error.h"

namespace db {

// "<Portuguese sentence>.\nDetalhe: <client text>". The sentence comes from
// the client's status code (Firebird's isc_ codes), else from the SQLSTATE
// (Firebird and ODBC share the classes), else from the kind of failure.
std::string ClientFailureText(Error::Kind kind, long native_code, const std::string& sqlstate,
                              const std::string& client_text);

// Where on a connection a failure happened, for the texts that name it.
struct FailurePlace {
  std::string server;  // "da loja (127.0.0.1/3050)"
  std::string step;    // "ao conectar", "durante a leitura", "ao encerrar a leitura"
};

// "O servidor da loja (127.0.0.1/3050) não respondeu ao conectar: tempo
// esgotado (15 s, configuração [database] connect_timeout).\nDetalhe: ...".
std::string TimedOutText(const FailurePlace& place, int seconds, std::string_view setting,
                         const std::string& client_text);

// Whether the client's code tells a connection that broke under a call.
bool DroppedConnection(long native_code, const std::string& sqlstate);

// As ClientFailureText, but a dropped connection names its server and step:
// "A conexão com o servidor da loja (...) caiu durante a leitura.".
std::string PlacedFailureText(Error::Kind kind, long native_code, const std::string& sqlstate,
                              const std::string& client_text, const FailurePlace& place);

}  // namespace db
