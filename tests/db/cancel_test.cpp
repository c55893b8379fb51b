// Connection timeouts and the process-wide cancel against servers that stop
// answering: a listener that accepts and never answers, the run's server
// with a statement that runs for a minute, and a server process of its own
// that is frozen mid-statement.
#include "platform/db/cancel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ibase.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "db_fixtures.h"
#include "hanging_servers.h"
#include "platform/db/alias.h"
#include "platform/db/error.h"
#include "platform/db/firebird.h"
#include "platform/db/odbc.h"

namespace {

using namespace std::chrono;
using testing::HasSubstr;
namespace fs = std::filesystem;

// An aggregate gives its one row only after reading all of CORES, so the long wait falls in Open
// and not in a later Next.
constexpr const char* kSlowQuery = "select count(*) v from CORES";

// Colours behind a procedure that counts for a minute (see
// SlowColourStatements): kSlowQuery runs that long unless cancelled.
std::vector<std::string> SlowColours() {
  std::vector<std::string> statements = {"insert into CORES values (3, 'AZ', 'Azul')"};
  for (const std::string& s : testsupport::SlowColourStatements()) statements.push_back(s);
  return statements;
}

// Sets neither timeout nor server label, so a test that needs them must set them before this call.
// Errors from Open pass through to the caller.
void Connect(db::FbDatabase& base, const std::string& connection) {
  base.SetDatabaseName(connection);
  base.SetUserName(testsupport::FirebirdUser());
  base.SetPassword(testsupport::FirebirdPassword());
  base.Open();
}

double SecondsSince(steady_clock::time_point start) {
  return duration<double>(steady_clock::now() - start).count();
}

class Cancel : public testing::Test {
 protected:
  // The cancel is process-wide and lasts until cleared. TearDown also runs after a failed test, so
  // a cancel left set cannot make the next test's opens fail.
  void TearDown() override { db::ClearCancel(); }
};

// The listener accepts the TCP connection, so the timeout has to cover the wait for the server's
// first answer and not just the connect.
TEST_F(Cancel, ServerThatNeverAnswersFailsTheAttachAfterTheTimeout) {
  testsupport::SilentServer silent;
  db::FbDatabase base;
  base.SetConnectTimeout(2);
  base.SetServerLabel("da filial");
  const std::string address = "127.0.0.1/" + std::to_string(silent.Port());
  const auto start = steady_clock::now();
  try {
    Connect(base, address + ":/dados/filial.fdb");
    FAIL() << "attached to a server that never answers";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Connection);
    EXPECT_TRUE(e.TimedOut());
    EXPECT_EQ(e.what(), "O servidor da filial (" + address +
                            ") não respondeu ao conectar: tempo esgotado (2 s, configuração "
                            "[database] connect_timeout).\nDetalhe: connection rejected by "
                            "remote interface");
  }
  // Loosely: not before the setting, well before the client's own 180 s.
  EXPECT_GE(SecondsSince(start), 1.5);
  // The limit of 7 s also lies below the default timeout of 15 s, so a setting that was ignored
  // would show here.
  EXPECT_LT(SecondsSince(start), 2 + 5.0);
  // Shows that the wait was on an accepted connection: a refused one would fail the attach too.
  EXPECT_GE(silent.Accepted(), 1u);
  EXPECT_FALSE(base.Connected());
}

TEST_F(Cancel, StatementTimeoutComesFromTheSettings) {
  EXPECT_EQ(db::StatementTimeoutSeconds(env::Settings{}), 300);
  struct Case {
    const char* text;
    int seconds;  // -1: refused
  };
  // Both ends of the range, 0 and 86400 (a day in seconds), are taken and 86401 is not. Zero is
  // valid here, which is why refusal is marked by -1.
  const Case cases[] = {{"2", 2},   {"0", 0},    {"86400", 86400}, {"-1", -1},
                        {"5m", -1}, {"", -1},    {"86401", -1}};
  for (const Case& c : cases) {
    env::Settings s;
    s.Set("database", "statement_timeout", c.text);
    if (c.seconds >= 0) {
      EXPECT_EQ(db::StatementTimeoutSeconds(s), c.seconds) << c.text;
      continue;
    }
    try {
      db::StatementTimeoutSeconds(s);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.text;
    } catch (const db::Error& e) {
      EXPECT_EQ(e.GetKind(), db::Error::Kind::Configuration);
      EXPECT_THAT(e.what(), HasSubstr("[database] statement_timeout inválida")) << c.text;
    }
  }
  env::Settings s = testsupport::AliasSettings("127.0.0.1/1:/x.fdb", "QuorinNet");
  s.Set("database", "statement_timeout", "9");
  // The alias takes its statement timeout from the [database] section, not from a key in a section
  // of its own.
  EXPECT_EQ(db::ResolveAlias(s, "SISTEMA").statement_timeout, 9);
}

TEST_F(Cancel, ConnectTimeoutComesFromTheSettings) {
  EXPECT_EQ(db::ConnectTimeoutSeconds(env::Settings{}), 15);
  struct Case {
    const char* text;
    int seconds;  // 0: refused
  };
  // Zero is refused here, unlike for statement_timeout, so it can double as the mark for refusal.
  // "030" is read as decimal 30, where an octal reading would give 24.
  const Case cases[] = {{"7", 7},  {"030", 30}, {"86400", 86400}, {"0", 0},
                        {"-1", 0}, {"15s", 0},  {"", 0},          {"86401", 0}};
  for (const Case& c : cases) {
    env::Settings s;
    s.Set("database", "connect_timeout", c.text);
    if (c.seconds > 0) {
      EXPECT_EQ(db::ConnectTimeoutSeconds(s), c.seconds) << c.text;
      continue;
    }
    try {
      db::ConnectTimeoutSeconds(s);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("connect_timeout")) << c.text;
    }
  }
  // An alias takes it; the directory's ODBC driver accepts it too.
  env::Settings s = testsupport::AliasSettings("127.0.0.1/1:/x.fdb", "QuorinNet");
  s.Set("database", "connect_timeout", "3");
  EXPECT_EQ(db::ResolveAlias(s, "SISTEMA").connect_timeout, 3);
  db::AliasDatabase directory("Sistema_my");
  directory.SetSettings(s);
  directory.SetAliasName("QuorinNet");
  // A real connection, so a driver that rejected the 3 s timeout would fail here, which resolving
  // the alias alone cannot show.
  directory.Open();
  EXPECT_TRUE(directory.Connected());
}

TEST_F(Cancel, StoreAliasOnASilentServerFailsWithinItsTimeout) {
  testsupport::SilentServer silent;
  env::Settings s =
      testsupport::AliasSettings("127.0.0.1/" + std::to_string(silent.Port()) + ":/loja.fdb");
  s.Set("database", "connect_timeout", "1");
  db::AliasDatabase store("dllsistema");
  store.SetSettings(s);
  store.SetAliasName("SISTEMA");
  const auto start = steady_clock::now();
  EXPECT_THROW(store.Open(), std::runtime_error);
  // With the setting at 1 s the limit is 6 s. If the alias lost the setting, the default of 15 s
  // would overrun it.
  EXPECT_LT(SecondsSince(start), 1 + 5.0);
}

TEST_F(Cancel, CancelAllStopsTheRunningStatementOfAnotherThread) {
  const auto slow = testsupport::CreateDatabase("cancel_slow", SlowColours());
  db::FbDatabase base;
  Connect(base, slow.connection);
  db::FbTransaction tr(base);
  db::FbQuery q(base, tr);
  q.AddSql(kSlowQuery);

  std::thread canceller([&] {
    // Waits until the server reports the select as running. A cancel sent sooner would have Open
    // refused with Kind::Cancelled instead of interrupting a statement.
    testsupport::WaitFor([&] { return testsupport::StatementRunning(slow.connection, "select"); },
                         seconds(20));
    db::CancelAll();
  });
  const auto start = steady_clock::now();
  try {
    q.Open();
    // FAIL would return from the test here and destroy a thread not yet joined, which ends the
    // process through std::terminate.
    ADD_FAILURE() << "the statement ran to its end";
  } catch (const db::Error& e) {
    // The server's own words, on a statement.
    EXPECT_THAT(e.what(), HasSubstr("operation was cancelled"));
    // A statement already running fails with the server's error and Kind::Statement;
    // Kind::Cancelled is for work refused before it starts, as checked further down.
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Statement);
    EXPECT_EQ(e.NativeCode(), isc_cancelled);
  }
  canceller.join();
  EXPECT_LT(SecondsSince(start), 20.0);
  // The request outlasts the statement it stopped and holds until ClearCancel.
  EXPECT_TRUE(db::CancelRequested());

  // New work is refused; what the clean-up does still works.
  q.ClearSql();
  q.AddSql("select 1 v from rdb$database");
  try {
    q.Open();
    FAIL() << "opened after the cancel";
  } catch (const db::Error& e) {
    EXPECT_STREQ(e.what(), db::kCancelled);
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Cancelled);
  }
  // Rolling back must work while the cancel is still set, or a cancelled run could not undo its
  // work.
  tr.Rollback();
  db::FbDatabase other;
  EXPECT_THROW(Connect(other, slow.connection), std::runtime_error);
  EXPECT_FALSE(other.Connected());

  // Cleared, the same connection serves again.
  db::ClearCancel();
  // Runs the SQL set before the refusal: the refused Open left the query, its transaction and the
  // connection usable.
  q.Open();
  EXPECT_EQ(q.FieldByName("v").AsInteger(), 1);
  q.Close();
  tr.Commit();
  base.Close();
  EXPECT_FALSE(base.Connected());
}

TEST_F(Cancel, AbortAllEndsACallWaitingOnAFrozenServer) {
  const auto slow = testsupport::CreateDatabase("abort_slow", SlowColours());
  testsupport::PrivateServer server("fb_frozen");
  // A server of the test's own can be frozen without stopping the one that the other tests use. It
  // gets a copy of the file because the original is served by the run's server.
  const fs::path copy = testsupport::DataDir() / "abort_slow_copy.fdb";
  fs::copy_file(slow.path, copy, fs::copy_options::overwrite_existing);
  const std::string connection = server.Connection(copy);

  db::FbDatabase base;
  Connect(base, connection);
  db::FbTransaction tr(base);
  db::FbQuery q(base, tr);
  q.AddSql(kSlowQuery);

  std::thread canceller([&] {
    // Has to come before the freeze, since a frozen server could not answer the question whether
    // the statement runs.
    testsupport::WaitFor([&] { return testsupport::StatementRunning(connection, "select"); },
                         seconds(20));
    server.Freeze();
    // The server cannot take a cancel any more; only closing our side helps.
    db::CancelAll();
    // Gives the cancel half a second in which it has no effect, so that AbortAll finds Open still
    // waiting.
    std::this_thread::sleep_for(milliseconds(500));
    db::AbortAll();
  });
  const auto start = steady_clock::now();
  try {
    q.Open();
    ADD_FAILURE() << "the statement ran to its end";
  } catch (const std::runtime_error& e) {
    // The client sees its own side closed, so the text speaks of the connection and not of a
    // cancelled operation.
    EXPECT_THAT(e.what(), HasSubstr("connection"));
  }
  canceller.join();
  EXPECT_LT(SecondsSince(start), 20.0);
  // Closing after the abort does not wait for the frozen server either.
  const auto closing = steady_clock::now();
  base.Close();
  EXPECT_LT(SecondsSince(closing), 5.0);
  EXPECT_FALSE(base.Connected());
  // Thawed only after the timed Close. Any earlier, a Close that waits for the server's answer
  // would pass unnoticed.
  server.Thaw();
}

}  // namespace
