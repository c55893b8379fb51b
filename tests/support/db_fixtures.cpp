#include "db_fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/db/firebird.h"
#include "platform/env/encoding.h"
#include "platform/env/scope_exit.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {

// A variable set to an empty text counts as missing.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v)
    throw std::runtime_error(std::string(name) +
                             " não definido: rode os testes de banco pelo ctest "
                             "(cmake/TestServers.cmake)");
  return v;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Not recursive: code that holds it must not call CreateDatabase, CreateDirectory or
// CreateBranchDirectory, which take it themselves.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// The empty schema database, made with the project's script once per test
// run (again when the schema file is newer) and shared by the test processes
// under a file lock; every test database starts as a copy of it.
fs::path TemplateDatabase() {
  // Runs once per process. If it throws, the static stays uninitialised and the next call tries
  // again.
  static const fs::path path = [] {
    const fs::path p = fs::path(Env("REP_TEST_DATA")) / "template.fdb";
    // The marker is written only after the script has succeeded, so a template left half made is
    // never taken for a finished one.
    fs::path ok = p;
    ok += ".ok";
    fs::path lock_path = p;
    lock_path += ".lock";
    fs::create_directories(p.parent_path());
    const int fd = open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
    // Waits while another process builds the template; once the lock is free, the check below
    // finds the finished file and returns early.
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
      throw std::runtime_error("cannot lock " + lock_path.string());
    // Closing the descriptor releases the lock, on the early return and on exceptions too.
    const env::ScopeExit unlock([fd] { close(fd); });
    const fs::path schema = fs::path(REP_SCHEMA_DIR) / "store.sql";
    // With a marker of 10:05, a schema saved at 10:00 reuses the template and one saved at 10:10
    // rebuilds it; equal times count as up to date.
    if (fs::exists(p) && fs::exists(ok) && fs::last_write_time(ok) >= fs::last_write_time(schema))
      return p;
    // Removed before the build, so a script that fails midway leaves no old marker vouching for
    // its output.
    fs::remove(ok);
    const std::string cmd = std::string("FB_USER='") + FirebirdUser() + "' FB_PASSWORD='" +
                            FirebirdPassword() + "' '" REP_SCRIPTS_DIR "/make-fdb.sh' '" +
                            FirebirdRoot().string() + "' " + std::to_string(FirebirdPort()) + " '" +
                            p.string() + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0)
      throw std::runtime_error("make-fdb.sh failed for " + p.string());
    WriteFile(ok, "");
    return p;
  }();
  return path;
}

// The text may hold several statements, as the schema script does. SQLite allocates the error
// message, so it is copied before being freed.
void Sqlite(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(message + " in: " + sql);
  }
}

// Owns the connection to a new file: an old one is deleted first, because the schema script has to
// run on an empty database.
struct SqliteFile {
  sqlite3* db = nullptr;
  explicit SqliteFile(const fs::path& path) {
    fs::remove(path);
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
      throw std::runtime_error("cannot create " + path.string());
    Sqlite(db, ReadFile(fs::path(REP_SCHEMA_DIR) / "directory.sql"));
  }
  ~SqliteFile() { sqlite3_close(db); }
  // A copy would close the same handle a second time.
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;
};

// Data sources of this process: the ones of the ODBCINI we started with,
// then the ones created here, by name.
std::map<std::string, std::string>& Sources() {
  // Filled on the first call, which Declare makes before it redirects ODBCINI; read later, the
  // variable would name this process's own file and not the one it started with.
  static std::map<std::string, std::string> sources = [] {
    std::map<std::string, std::string> found;
    const char* ini = std::getenv("ODBCINI");
    if (!ini || !fs::exists(ini)) return found;
    std::istringstream in(ReadFile(ini));
    std::string line, name;
    while (std::getline(in, line)) {
      if (!line.empty() && line.front() == '[') {
        // For "[Dir1]" the bracket is found at 5, so 4 characters are taken from position 1:
        // "Dir1".
        name = line.substr(1, line.find(']') - 1);
        // Creates the entry at once, so a section without lines is kept as well.
        found[name];
      } else if (!name.empty()) {
        found[name] += line + "\n";
      }
    }
    return found;
  }();
  return sources;
}

// Call with Lock() held: it changes the shared map and rewrites both files and the environment.
DirectorySource Declare(std::string_view dsn, const fs::path& file) {
  const fs::path dir = DataDir() / "odbc";
  fs::create_directories(dir);
  WriteFile(dir / "odbcinst.ini",
            "[SQLite3]\nDescription = SQLite3 ODBC driver\n"
            "Driver = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
            // Kept loaded: its code stays mapped for the leak checker.
            "DontDLClose = 1\n");
  auto& sources = Sources();
  // Assignment, not insertion: declaring a known name again points it at the new file.
  sources[std::string(dsn)] = "Driver = SQLite3\nDatabase = " + file.string() + "\n";
  std::string ini;
  // The file is written whole from the map each time, which is how the sources declared before
  // remain available.
  for (const auto& [name, body] : sources) ini += "[" + name + "]\n" + body + "\n";
  WriteFile(dir / "odbc.ini", ini);
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  return DirectorySource{std::string(dsn), file};
}

}  // namespace

fs::path FirebirdRoot() { return Env("REP_FB_ROOT"); }

int FirebirdPort() {
  const fs::path file = FirebirdRoot() / "port";
  std::ifstream in(file);
  int port = 0;
  // A missing file, a text that is no number, and zero or less all end in this error.
  if (!(in >> port) || port <= 0)
    throw std::runtime_error("no port in " + file.string() + ": is the test server running?");
  return port;
}

std::string FirebirdUser() {
  const char* v = std::getenv("FB_USER");
  return v && *v ? v : "SYSDBA";
}

std::string FirebirdPassword() {
  const char* v = std::getenv("FB_PASSWORD");
  return v && *v ? v : "masterkey";
}

namespace {
// Each test runs in a process of its own, so without this every run of the
// suite would leave some 300 folders of databases behind and fill the disk.
// Only the process that made the folder removes it: a forked child that
// exits normally must not take its parent's databases away.
struct RemovedAtExit {
  fs::path dir;
  pid_t owner = getpid();
  ~RemovedAtExit() {
    if (getpid() != owner) return;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};
}  // namespace

fs::path DataDir() {
  static const RemovedAtExit made = [] {
    const fs::path d = fs::path(Env("REP_TEST_DATA")) / ("p" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return RemovedAtExit{d};
  }();
  return made.dir;
}

int UnusedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one; getsockname then tells which.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (s >= 0) close(s);
    throw std::runtime_error("no free port");
  }
  close(s);  // bound but never listening, and now closed
  // The address holds the port in network byte order.
  return ntohs(addr.sin_port);
}

TestDatabase CreateDatabase(std::string_view name, const std::vector<std::string>& statements) {
  TestDatabase db;
  {
    // Held for the template and the copy only; the statements below run outside it.
    std::lock_guard lock(Lock());
    db.path = DataDir() / (std::string(name) + ".fdb");
    fs::copy_file(TemplateDatabase(), db.path, fs::copy_options::overwrite_existing);
  }
  db.connection = "127.0.0.1/" + std::to_string(FirebirdPort()) + ":" + db.path.string();
  RunStatements(db.connection, statements);
  return db;
}

TestDatabase CreateEmptyDatabase(std::string_view name) {
  TestDatabase db;
  db.path = DataDir() / (std::string(name) + ".fdb");
  fs::remove(db.path);
  db.connection = "127.0.0.1/" + std::to_string(FirebirdPort()) + ":" + db.path.string();
  const fs::path script = DataDir() / (std::string(name) + ".create.sql");
  WriteFile(script, "SET SQL DIALECT 3;\nCREATE DATABASE '" + db.connection +
                        "' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\nCOMMIT;\n");
  const std::string cmd = "isql-fb -q -b -user '" + FirebirdUser() + "' -password '" +
                          FirebirdPassword() + "' -i '" + script.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    throw std::runtime_error("isql-fb could not create " + db.path.string());
  }
  fs::remove(script);
  return db;
}

void RunStatements(const std::string& connection, const std::vector<std::string>& statements,
                   const std::string& charset) {
  // With nothing to run, no connection is made, so a wrong connection text goes unnoticed here.
  if (statements.empty()) return;
  db::FbDatabase base;
  base.SetDatabaseName(connection);
  base.SetCharset(charset);
  base.SetUserName(FirebirdUser());
  base.SetPassword(FirebirdPassword());
  base.Open();
  db::FbTransaction tr(base);
  db::FbQuery q(base, tr);
  for (const std::string& sql : statements) {
    try {
      q.ClearSql();
      q.AddSql(sql);
      q.ExecSql();
      // Committed one by one so that a statement can use a table made by the one before, which
      // Firebird requires. Being inside the try, an error that only shows at commit also gets the
      // statement's text. Statements before a failing one stay committed.
      tr.Commit();
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(e.what()) + "\nin: " + sql);
    }
  }
}

// Doubles each single quote and adds the outer pair: a'b becomes 'a''b', and an empty text becomes
// ''.
std::string SqlText(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string CustomerNumberComment(std::string_view scrambled) {
  return "comment on column AGENTE.NUM_EMPR is " + SqlText(scrambled);
}

std::string AliasSettingsText(const std::string& sistema, const std::string& directory_dsn) {
  std::string text = "[alias:SISTEMA]\ndriver = firebird\ndatabase = " + sistema +
                     "\nuser = " + FirebirdUser() + "\npassword = " + FirebirdPassword() +
                     "\ncharset = WIN1252\n";
  if (!directory_dsn.empty())
    text +=
        "\n[alias:QuorinNet]\ndriver = odbc\ndatabase = " + directory_dsn + "\ncharset = UTF8\n";
  return text;
}

std::string RunSettingsText(const std::string& sistema, const std::string& directory_dsn) {
  return AliasSettingsText(sistema, directory_dsn) + "\n[database]\nuser = " + FirebirdUser() +
         "\npassword = " + FirebirdPassword() + "\n";
}

env::Settings AliasSettings(const std::string& sistema, const std::string& directory_dsn) {
  env::Settings settings =
      env::Settings::FromText(AliasSettingsText(sistema, directory_dsn), "(testes)");
  // Settings of no file have no folder of their own for the journal.
  settings.Set("journal", "file", (DataDir() / "historico_orcamentos.sqlite").string());
  return settings;
}

env::Settings RunSettings(const std::string& sistema, const std::string& directory_dsn) {
  env::Settings settings = AliasSettings(sistema, directory_dsn);
  settings.Set("database", "user", FirebirdUser());
  settings.Set("database", "password", FirebirdPassword());
  return settings;
}

// Call only while a test is running, since the name comes from the current test. The suite's name
// is not part of the path: tests of equal name in two suites need a different under to keep
// separate folders.
fs::path FreshTestFolder(const fs::path& under) {
  const fs::path dir =
      DataDir() / under / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void WriteSettingsFile(const fs::path& path, std::string_view utf8_text) {
  WriteFile(path, env::Utf8ToCp1252(utf8_text));
}

DirectorySource CreateDirectory(std::string_view dsn, const std::vector<std::string>& statements) {
  std::lock_guard lock(Lock());
  const fs::path file = DataDir() / (std::string(dsn) + ".sqlite");
  {
    // The inner block closes the database before it is declared as a data source.
    SqliteFile db(file);
    for (const std::string& sql : statements) Sqlite(db.db, sql);
  }
  return Declare(dsn, file);
}

DirectorySource CreateBranchDirectory(std::string_view dsn, const std::vector<BranchRow>& rows) {
  std::lock_guard lock(Lock());
  const fs::path file = DataDir() / (std::string(dsn) + ".sqlite");
  {
    SqliteFile db(file);
    for (const BranchRow& r : rows) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db.db,
                         "insert into ips_filiais (empresa, filial, ip, porta, arquivo) "
                         "values (?, ?, ?, ?, ?)",
                         -1, &st, nullptr);
      sqlite3_bind_int64(st, 1, r.empresa);
      sqlite3_bind_int64(st, 2, r.filial);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text; -1 means up to the
      // terminating zero.
      sqlite3_bind_text(st, 3, r.ip.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 4, r.porta.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 5, r.arquivo.c_str(), -1, SQLITE_TRANSIENT);
      const int rc1 = sqlite3_step(st);
      // Finalised before the results are checked, so the throw below leaves no statement open that
      // would keep the database from closing.
      sqlite3_finalize(st);
      sqlite3_prepare_v2(db.db,
                         "insert into export_produtos_notas_filiais (empresa, filial, nome) "
                         "values (?, ?, ?)",
                         -1, &st, nullptr);
      sqlite3_bind_int64(st, 1, r.empresa);
      sqlite3_bind_int64(st, 2, r.filial);
      sqlite3_bind_text(st, 3, r.nome.c_str(), -1, SQLITE_TRANSIENT);
      const int rc2 = sqlite3_step(st);
      sqlite3_finalize(st);
      // An insert returns no rows, so success is SQLITE_DONE and not SQLITE_OK.
      if (rc1 != SQLITE_DONE || rc2 != SQLITE_DONE)
        throw std::runtime_error(std::string("sqlite insert failed: ") + sqlite3_errmsg(db.db));
    }
  }
  return Declare(dsn, file);
}

}  // namespace testsupport

// Under the sanitizer build: the client libraries' allocations are only
// recognised by the suppressions in tests/lsan.supp with full stacks (the
// fast unwinder stops at their first frame). The leak checker does not
// follow __tls_get_addr: GCC 12's runtime guesses the bounds of a dlopen'd
// library's thread-local block (the Firebird engine's) from a glibc layout
// older than 2.36, may guess wrong depending on the binary's layout, and
// then dies at exit scanning an unmapped address ("Tracer caught signal
// 11") after the test passed. ASAN_OPTIONS still overrides.
extern "C" const char* __asan_default_options() {
  // The sanitizer's runtime finds this function by its exact name, hence the C linkage; in a build
  // without it nothing here calls it.
  return "fast_unwind_on_malloc=0:intercept_tls_get_addr=0";
}
