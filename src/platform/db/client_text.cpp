/*
 * Turns a database client's failure into the Portuguese message a user reads: a sentence chosen
 * from two constant tables, then the client's own text after "Detalhe:". The native status code is
 * looked up first, then the SQLSTATE, and last the kind of failure decides. PlacedFailureText
 * first sorts out connections that broke and names their server and step, and hands the rest to
 * ClientFailureText. Nothing here scrubs the client's text, so callers must have taken the
 * password out before passing it in.
 */
#include "platform/db/client_text.h"

#include <ibase.h>

#include <string_view>

namespace db {
namespace {

struct ByCode {
  long code;
  const char* text;
};

// The Firebird failures users meet: servers down or refusing, credentials,
// files, connections lost, statements the schema does not take.
constexpr ByCode kFirebird[] = {
    {isc_network_error, "O servidor de banco de dados não foi encontrado ou não aceita conexões"},
    {isc_net_connect_err, "O servidor de banco de dados não foi encontrado ou não aceita conexões"},
    {isc_connect_reject, "O servidor de banco de dados recusou a conexão"},
    {isc_login, "O servidor de banco de dados recusou o usuário ou a senha"},
    {isc_login_error, "O servidor de banco de dados recusou o usuário ou a senha"},
    {isc_io_error, "O servidor não conseguiu abrir o arquivo da base de dados"},
    {isc_bad_db_format, "O arquivo indicado não é uma base de dados Firebird"},
    {isc_wrong_ods, "A base de dados é de uma versão que o servidor não abre"},
    {isc_unavailable, "A base de dados não está disponível"},
    {isc_shutdown, "A base de dados está fechada pelo administrador"},
    {isc_att_shutdown, "O servidor encerrou a conexão"},
    {isc_lost_db_connection, "A conexão com o servidor de banco de dados caiu"},
    {isc_conn_lost, "A conexão com o servidor de banco de dados caiu"},
    {isc_net_read_err, "A conexão com o servidor de banco de dados caiu"},
    {isc_net_write_err, "A conexão com o servidor de banco de dados caiu"},
    {isc_cancelled, "Operação cancelada"},
    {isc_charset_not_found, "O conjunto de caracteres configurado não existe no servidor"},
    {isc_bad_dpb_content, "O servidor recusou os parâmetros da conexão"},
    {isc_transliteration_failed,
     "Um texto não pôde ser convertido para o conjunto de caracteres da conexão"},
    {isc_no_priv, "O usuário não tem permissão para esta leitura"},
    {isc_lock_conflict, "Os dados estão bloqueados por outra transação"},
    {isc_deadlock, "Os dados estão bloqueados por outra transação"},
};

// The length of the state decides how Sentence matches it: five characters in full, two as a
// prefix. An entry of another length would match nothing.
struct ByState {
  std::string_view state;  // five characters, or a two-character class
  const char* text;
};

// ODBC's, and Firebird's for the codes not above.
constexpr ByState kStates[] = {
    {"IM002", "A fonte de dados ODBC não está cadastrada"},
    {"IM003", "O driver ODBC da fonte de dados não pôde ser carregado"},
    {"IM004", "O driver ODBC não pôde iniciar"},
    {"08S01", "A conexão com o servidor de banco de dados caiu"},
    {"HYT00", "Tempo esgotado na base de dados"},
    {"HYT01", "Tempo esgotado ao conectar"},
    {"HY008", "Operação cancelada"},
    {"42S02", "O comando cita uma tabela que não existe na base de dados"},
    {"42S22", "O comando cita uma coluna que não existe na base de dados"},
    {"28", "A base de dados recusou o usuário ou a senha"},
    {"08", "Não foi possível conectar na base de dados"},
    {"42", "A base de dados recusou o comando SQL"},
    {"22", "A base de dados recusou um valor do comando"},
    {"40", "A transação foi desfeita pela base de dados"},
};

// Picks the sentence for a failure, the most precise source first. With code 0 and state "42S02"
// it gives the missing table sentence; "42000" has no entry of its own and falls to class "42".
const char* Sentence(Error::Kind kind, long code, std::string_view state) {
  for (const ByCode& c : kFirebird)
    if (c.code == code) return c.text;
  for (const ByState& s : kStates)
    if (s.state.size() == 5 && s.state == state) return s.text;
  // A second pass, so that a full state wins over its class wherever the two stand in the table:
  // "08S01" reads as a lost connection, "08001" as one that could not be made. An empty state
  // matches nothing here.
  for (const ByState& s : kStates)
    if (s.state.size() == 2 && state.substr(0, 2) == s.state) return s.text;
  return kind == Error::Kind::Connection ? "Não foi possível conectar na base de dados"
                                         : "A base de dados recusou a operação";
}

// isc_network_error also has a sentence in kFirebird, about a server not found; being listed here
// makes PlacedFailureText report it as a dropped connection instead.
constexpr long kDropped[] = {isc_att_shutdown, isc_lost_db_connection, isc_conn_lost,
                             isc_net_read_err, isc_net_write_err, isc_network_error};

}  // namespace

bool DroppedConnection(long native_code, const std::string& sqlstate) {
  for (const long code : kDropped)
    if (code == native_code) return true;
  // The SQLSTATE counts only when the client gave no native code; another nonzero code with
  // "08S01" is not taken as a drop.
  return native_code == 0 && sqlstate == "08S01";
}

std::string TimedOutText(const FailurePlace& place, int seconds, std::string_view setting,
                         const std::string& client_text) {
  return "O servidor " + place.server + " não respondeu " + place.step +
         ": tempo esgotado (" + std::to_string(seconds) + " s, configuração [database] " +
         std::string(setting) + ").\nDetalhe: " + client_text;
}

std::string PlacedFailureText(Error::Kind kind, long native_code, const std::string& sqlstate,
                              const std::string& client_text, const FailurePlace& place) {
  // Tested before DroppedConnection, whose list holds this code too: the other way round, a
  // connection the server ended would be reported as one that fell.
  if (native_code == isc_att_shutdown)
    return "O servidor " + place.server + " encerrou a conexão " + place.step +
           ".\nDetalhe: " + client_text;
  if (DroppedConnection(native_code, sqlstate))
    return "A conexão com o servidor " + place.server + " caiu " + place.step +
           ".\nDetalhe: " + client_text;
  return ClientFailureText(kind, native_code, sqlstate, client_text);
}

std::string ClientFailureText(Error::Kind kind, long native_code, const std::string& sqlstate,
                              const std::string& client_text) {
  // The full stop is added here, so the sentences in the tables must not end with one.
  return std::string(Sentence(kind, native_code, sqlstate)) + ".\nDetalhe: " + client_text;
}

}  // namespace db
