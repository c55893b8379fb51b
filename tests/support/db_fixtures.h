// Real databases for tests: the private Firebird server of the test run and
// SQLite central directories behind ODBC data sources.
//
// Tests registered with rep_add_db_test(target) (cmake/TestServers.cmake)
// run with the server started and these variables set: REP_FB_ROOT (server
// root; the port is in REP_FB_ROOT/port), REP_TEST_DATA (scratch folder),
// ODBCSYSINI/ODBCINI (data source "QuorinNet" on an empty directory).
// Without them the helpers throw, saying to run the tests through ctest.
//
// A typical computation test:
//
//   auto store = testsupport::CreateDatabase("store", {
//       "insert into CLIENTES (CODIGO, CNPJ_CPF) values (7, '12.345.678/0001-90')",
//       "insert into ESTOQUE_DETALHADO values ('P1', 'M', 1, 2.5)",
//       testsupport::CustomerNumberComment("5ABCDEF"),
//   });
//   auto branch = testsupport::CreateDatabase("branch", {...});
//   auto directory = testsupport::CreateBranchDirectory("Dir1", {
//       {123, 3, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
//        branch.path.string(), "Filial Centro"}});
//   env::SetCurrentSettings(testsupport::AliasSettings(store.connection, directory.dsn));
//
// Every database is a new file; nothing is shared between tests, so tests
// may run in parallel processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env/settings.h"

namespace testsupport {

// Private server: root folder, its port (read from ROOT/port on each call),
// and the account the server accepts (FB_USER / FB_PASSWORD, default
// SYSDBA / masterkey).
std::filesystem::path FirebirdRoot();
int FirebirdPort();
std::string FirebirdUser();
std::string FirebirdPassword();

// A scratch folder of this test process under REP_TEST_DATA (emptied the
// first time it is asked for).
std::filesystem::path DataDir();

// A port on 127.0.0.1 where nothing listens (for "server down" cases).
int UnusedPort();

struct TestDatabase {
  std::filesystem::path path;  // absolute path of the .fdb file
  std::string connection;      // "127.0.0.1/<port>:<path>"
};

// A new store/branch database (dialect 1, WIN1252, src/schema/store.sql)
// named DataDir()/<name>.fdb (an existing one is replaced), with the given
// statements run in order through the client library, each committed.
// Statements are UTF-8; the server stores texts as WIN1252. A failing
// statement throws with the statement and the server's error.
TestDatabase CreateDatabase(std::string_view name, const std::vector<std::string>& statements = {});

// A new empty database (dialect 3, UTF8) at DataDir()/<name>.fdb, holding
// no table: a database of this system's own, such as the journal's.
TestDatabase CreateEmptyDatabase(std::string_view name);

// Runs statements (UTF-8) on a database, each committed, over a connection
// of that character set (UTF8 to store texts Windows-1252 cannot hold, in
// columns declared so).
void RunStatements(const std::string& connection, const std::vector<std::string>& statements,
                   const std::string& charset = "WIN1252");

// The statement that stores the customer number (already in scrambled form)
// as the catalogue comment of AGENTE.NUM_EMPR. The text is UTF-8 and is
// quoted for SQL here.
std::string CustomerNumberComment(std::string_view scrambled);

// Quotes a text as an SQL string literal ('O''Brien').
std::string SqlText(std::string_view text);

// Settings with the alias SISTEMA (driver firebird, database sistema, the
// server's account) and, when directory_dsn is given, QuorinNet (driver
// odbc, that data source), and the journal of hand-offs in DataDir(). Add
// keys with Set() as needed.
env::Settings AliasSettings(const std::string& sistema, const std::string& directory_dsn = {});

// AliasSettings with the branches' connections ([database] user and
// password) on the private server's account too: what a run that opens
// branches needs.
env::Settings RunSettings(const std::string& sistema, const std::string& directory_dsn = {});

// The running test's own folder, made anew: DataDir()/under/<test name>.
std::filesystem::path FreshTestFolder(const std::filesystem::path& under = {});

// The same settings as text of a settings file (write it with
// WriteSettingsFile to point REPOSICAO_CONFIG at it).
std::string AliasSettingsText(const std::string& sistema, const std::string& directory_dsn = {});
// RunSettings as text: AliasSettingsText and a [database] section with the
// branches' account, last, so that more lines of it may follow.
std::string RunSettingsText(const std::string& sistema, const std::string& directory_dsn = {});
// Writes UTF-8 text as a Windows-1252 settings file.
void WriteSettingsFile(const std::filesystem::path& path, std::string_view utf8_text);

// One branch of the central directory: a row of ips_filiais and its name in
// export_produtos_notas_filiais.
struct BranchRow {
  std::int64_t empresa = 0;
  std::int64_t filial = 0;
  std::string ip;
  std::string porta;
  std::string arquivo;
  std::string nome;
};

struct DirectorySource {
  std::string dsn;
  std::filesystem::path file;  // the SQLite file
};

// A new SQLite central directory (src/schema/directory.sql) at
// DataDir()/<dsn>.sqlite with the given statements or rows, declared as the
// data source dsn. The process's ODBCSYSINI/ODBCINI are pointed at files of
// its own that keep the data sources declared before (the run's
// "QuorinNet" among them) unless dsn replaces one.
DirectorySource CreateDirectory(std::string_view dsn, const std::vector<std::string>& statements);
DirectorySource CreateBranchDirectory(std::string_view dsn, const std::vector<BranchRow>& rows);

}  // namespace testsupport
