// Every wait on a Firebird server is bounded: a server of the test's own is
// frozen (SIGSTOP) at each step of a connection's life, and each step comes
// back within its bound with a text naming the server, the moment and the
// setting; an attach under way ends at once on an abort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "db_fixtures.h"
#include "hanging_servers.h"
#include "platform/db/cancel.h"
#include "platform/db/error.h"
#include "platform/db/firebird.h"
#include "relay.h"

namespace {

using namespace std::chrono;
using testing::HasSubstr;
using testing::StartsWith;
namespace fs = std::filesystem;

// Rows enough that the server still sends while the first are read.
constexpr const char* kManyRows =
    "select a.rdb$relation_id x, b.rdb$relation_id y from rdb$relations a cross join "
    "rdb$relations b cross join rdb$relations c";

double SecondsSince(steady_clock::time_point start) {
  return duration<double>(steady_clock::now() - start).count();
}

class Bounds : public testing::Test {
 protected:
  void TearDown() override { db::ClearCancel(); }

  void Connect(db::FbDatabase& base, const std::string& connection, int connect_timeout = 2) {
    base.SetDatabaseName(connection);
    base.SetUserName(testsupport::FirebirdUser());
    base.SetPassword(testsupport::FirebirdPassword());
    base.SetServerLabel("da filial");
    // Uncompressed, the rows outlast what the sockets hold.
    base.SetWireCompression(false);
    base.SetConnectTimeout(connect_timeout);
    base.SetStatementTimeout(1);
    base.Open();
  }
};

// The statement timeout is 1 s and a frozen server answers no cancel: each
// step gives up after the bound and a second's grace, never waits longer.
TEST_F(Bounds, FrozenServerAtEachStepEndsWithinTheBound) {
  testsupport::PrivateServer server("fb_bounds");
  const auto made = testsupport::CreateDatabase("bounds");
  const fs::path copy = testsupport::DataDir() / "bounds_copy.fdb";
  fs::copy_file(made.path, copy, fs::copy_options::overwrite_existing);
  const std::string connection = server.Connection(copy);
  const std::string place = "da filial (127.0.0.1/" + std::to_string(server.Port()) + ")";

  struct Case {
    const char* name;
    // What runs before the freeze, on an open cursor one row in.
    std::function<void(db::FbQuery&, db::FbTransaction&)> before;
    // The step on the frozen server; it throws, or Detach tells.
    std::function<void(db::FbDatabase&, db::FbQuery&, db::FbTransaction&)> step;
    const char* moment;
    // Closing a result waits only when rows are on their way; else the
    // rollback that follows is what waits.
    const char* or_moment = nullptr;
  };
  const auto nothing = [](db::FbQuery&, db::FbTransaction&) {};
  const Case cases[] = {
      {"reading", nothing,
       [](db::FbDatabase&, db::FbQuery& q, db::FbTransaction&) {
         while (!q.Eof()) q.Next();
       },
       "durante a leitura"},
      {"closing a result", nothing,
       [](db::FbDatabase& base, db::FbQuery& q, db::FbTransaction&) {
         q.Close();
         base.Detach();
       },
       "durante a leitura", "ao encerrar a leitura"},
      {"commit", [](db::FbQuery& q, db::FbTransaction&) { q.Close(); },
       [](db::FbDatabase&, db::FbQuery&, db::FbTransaction& tr) { tr.Commit(); },
       "ao encerrar a leitura"},
      {"rollback", [](db::FbQuery& q, db::FbTransaction&) { q.Close(); },
       [](db::FbDatabase& base, db::FbQuery&, db::FbTransaction& tr) {
         tr.Rollback();
         base.Detach();
       },
       "ao encerrar a leitura"},
      {"detach",
       [](db::FbQuery& q, db::FbTransaction& tr) {
         q.Close();
         tr.Commit();
       },
       [](db::FbDatabase& base, db::FbQuery&, db::FbTransaction&) { base.Detach(); },
       "ao encerrar a conexão"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db::FbDatabase base;
    Connect(base, connection);
    db::FbTransaction tr(base);
    db::FbQuery q(base, tr);
    q.AddSql(kManyRows);
    q.Open();
    c.before(q, tr);
    server.Freeze();
    const auto start = steady_clock::now();
    try {
      c.step(base, q, tr);
      ADD_FAILURE() << "the step passed on a frozen server";
    } catch (const db::Error& e) {
      EXPECT_TRUE(e.TimedOut()) << e.what();
      const auto words = [&](const char* moment) {
        return "O servidor " + place + " não respondeu " + moment +
               ": tempo esgotado (1 s, configuração [database] statement_timeout).\nDetalhe: ";
      };
      if (c.or_moment == nullptr) {
        EXPECT_THAT(e.what(), StartsWith(words(c.moment)));
      } else {
        EXPECT_THAT(e.what(), testing::AnyOf(StartsWith(words(c.moment)),
                                             StartsWith(words(c.or_moment))));
      }
    }
    EXPECT_LT(SecondsSince(start), 1 + 1 + 2.0);
    if (std::string_view(c.name) == "reading") {
      // Abandoned: the next call fails at once with the same words, not
      // with those of a dropped connection.
      const auto again = steady_clock::now();
      db::FbQuery other(base, tr);
      other.AddSql("select 1 v from rdb$database");
      try {
        other.Open();
        ADD_FAILURE() << "ran on an abandoned connection";
      } catch (const db::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("não respondeu durante a leitura"));
      }
      EXPECT_LT(SecondsSince(again), 1.0);
    }
    const auto closing = steady_clock::now();
    base.Close();
    EXPECT_LT(SecondsSince(closing), 1.0);
    server.Thaw();
  }
}

// What a screen's cancel does: an attach that waits on a server (here one
// that never answers, with a minute's connect timeout) ends on db::AbortAll.
TEST_F(Bounds, AbortEndsAnAttachUnderWay) {
  testsupport::SilentServer silent;
  db::FbDatabase base;
  base.SetConnectTimeout(60);
  std::thread aborter([&] {
    testsupport::WaitFor([&] { return silent.Accepted() > 0; }, seconds(20));
    std::this_thread::sleep_for(milliseconds(100));
    db::CancelAll();
    db::AbortAll();
  });
  const auto start = steady_clock::now();
  try {
    base.SetDatabaseName("127.0.0.1/" + std::to_string(silent.Port()) + ":/dados/filial.fdb");
    base.Open();
    ADD_FAILURE() << "attached to a server that never answers";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Cancelled) << e.what();
  }
  aborter.join();
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_FALSE(base.Connected());
}


// Attaches under way at once to one server that stops answering mid-attach
// (the run's attachments side by side, a store and its branches on one
// server): each ends at its own bound with the timeout's words, none cut
// short by another's bound shutting its socket.
TEST_F(Bounds, AttachesAtOnceToAStoppedServerEachEndAtTheirOwnBound) {
  const auto made = testsupport::CreateDatabase("bounds_many");
  // The bytes of a whole attach: one short of them stops each attach after
  // the server's first answer, where only this layer's bound watches.
  std::uint64_t attach_bytes = 0;
  {
    test_relay::Relay counting("127.0.0.1", testsupport::FirebirdPort());
    db::FbDatabase base;
    Connect(base, "127.0.0.1/" + std::to_string(counting.Port()) + ":" + made.path.string());
    attach_bytes = counting.Count().bytes_to_client;
  }
  test_relay::Options stalled;
  stalled.fault = test_relay::Fault::kStall;
  stalled.fault_after = attach_bytes - 1;
  test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort(), stalled);
  const std::string connection =
      "127.0.0.1/" + std::to_string(relay.Port()) + ":" + made.path.string();
  // The second begins before the first's bound, when the first's socket is
  // shut, and ends half a second after it.
  const milliseconds starts[] = {0ms, 500ms};
  struct Ended {
    std::optional<std::string> error;
    bool timed_out = false;
    double seconds = 0;
  };
  Ended ended[2];
  std::thread attaching[2];
  const auto began = steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    attaching[i] = std::thread([&, i] {
      std::this_thread::sleep_until(began + starts[i]);
      const auto start = steady_clock::now();
      db::FbDatabase base;
      try {
        Connect(base, connection, 1);
      } catch (const db::Error& e) {
        ended[i].error = e.what();
        ended[i].timed_out = e.TimedOut();
      }
      ended[i].seconds = SecondsSince(start);
    });
  }
  for (std::thread& t : attaching) t.join();
  const std::string place = "da filial (127.0.0.1/" + std::to_string(relay.Port()) + ")";
  for (const Ended& e : ended) {
    ASSERT_TRUE(e.error.has_value()) << "attached to a stopped server";
    EXPECT_TRUE(e.timed_out) << *e.error;
    EXPECT_THAT(*e.error, StartsWith("O servidor " + place +
                                     " não respondeu ao conectar: tempo esgotado (1 s, "
                                     "configuração [database] connect_timeout)."));
    EXPECT_GE(e.seconds, 0.9);
    EXPECT_LT(e.seconds, 1 + 1 + 2.0);
  }
}

}  // namespace
