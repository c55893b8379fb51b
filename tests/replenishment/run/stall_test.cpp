// A server whose replies stop coming at each step of a "Processar" run, on
// the store and on the branch: a relay between the run and the server stops
// passing the server's bytes at that step, and the run ends within its bound
// with the words of the timeout, naming the server, its address and the
// moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "directory/uquorin_param.h"
#include "platform/db/firebird.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "relay.h"
#include "replenishment/run/computation.h"
#include "replenishment/run/computation_steps.h"
#include "replenishment/rules/tables.h"
#include "replenishment_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using replenishment::steps::Step;
using testing::HasSubstr;

double SecondsSince(steady_clock::time_point start) {
  return duration<double>(steady_clock::now() - start).count();
}

// Stalls a relay when the run reaches a step, and notes when.
class StallAt final : public replenishment::steps::StepObserver {
 public:
  StallAt(std::optional<Step> at, test_relay::Relay& relay) : at_(at), relay_(relay) {}
  void Reached(Step step) override {
    if (!at_ || step != *at_ || stalled_.exchange(true)) return;
    relay_.StallNow();
    const std::lock_guard lock(mutex_);
    when_ = steady_clock::now();
  }
  std::optional<steady_clock::time_point> When() {
    const std::lock_guard lock(mutex_);
    return when_;
  }

 private:
  const std::optional<Step> at_;
  test_relay::Relay& relay_;
  std::atomic<bool> stalled_{false};
  std::mutex mutex_;
  std::optional<steady_clock::time_point> when_;
};

// The bytes a server sends for an attach: a stall one byte short of them
// holds the attach after the server's first answer, where the client's own
// connect timeout no longer watches.
std::uint64_t AttachBytes(const std::string& path) {
  test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort());
  db::FbDatabase base;
  base.SetDatabaseName("127.0.0.1/" + std::to_string(relay.Port()) + ":" + path);
  base.SetUserName(testsupport::FirebirdUser());
  base.SetPassword(testsupport::FirebirdPassword());
  // Compressed, the random parts of the authentication vary the count.
  base.SetWireCompression(false);
  base.Open();
  return relay.Count().bytes_to_client;
}

TEST(Stall, AtEachStepOnTheStoreAndTheBranchTheRunEndsWithinItsBound) {
  const auto store = testsupport::CreateDatabase("stall_store", fixtures::StoreData());
  const auto branch = testsupport::CreateDatabase("stall_branch", fixtures::BranchData());
  const fs::path work = testsupport::FreshTestFolder();
  const std::uint64_t attach = AttachBytes(store.path.string());
  ASSERT_GT(attach, 1u);

  struct Case {
    const char* name;
    bool store;              // which side's relay stops
    std::optional<Step> at;  // the step; none: the attach of the connection below
    const char* moment;
    int connection = 0;  // on the store: 0 the data module's, 1 the store side's
    std::uint64_t after = 0;  // stalled once that many bytes of it passed
    bool deduct = true;  // without the shipments the store side reads the stock first
  };
  const Case cases[] = {
      {"branch connect", false, std::nullopt, "ao conectar", 0, attach - 1},
      {"store connect", true, std::nullopt, "ao conectar", 0, attach - 1},
      {"sales", false, Step::BranchBegins, "durante a leitura"},
      // The returns' attachment beside the first may still be attaching: its
      // attach is part of the reading.
      {"returns", false, Step::BranchSalesOpen, "durante a leitura"},
      // The store side's own connection, once attached: its shipments.
      {"shipments", true, std::nullopt, "durante a leitura", 1, attach + 1},
      {"stock", true, std::nullopt, "durante a leitura", 1, attach + 1, false},
      {"branch close", false, Step::BranchEnds, "ao encerrar"},
      {"store close", true, Step::StoreEnds, "ao encerrar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_relay::Options stalled;
    stalled.fault = test_relay::Fault::kStall;
    stalled.fault_after = c.after;
    stalled.fault_connection = c.connection;
    const bool by_bytes = !c.at.has_value();
    const bool connect = by_bytes && c.after < attach;
    test_relay::Relay store_relay("127.0.0.1", testsupport::FirebirdPort(),
                                  by_bytes && c.store ? stalled : test_relay::Options{});
    test_relay::Relay branch_relay("127.0.0.1", testsupport::FirebirdPort(),
                                   by_bytes && !c.store ? stalled : test_relay::Options{});
    const std::string store_address = "127.0.0.1/" + std::to_string(store_relay.Port());
    const std::string branch_address = "127.0.0.1/" + std::to_string(branch_relay.Port());

    env::Settings settings = testsupport::RunSettings(store_address + ":" + store.path.string());
    // 2 s: the side that does not stall shares the test run's server, whose
    // answers may take a second on a loaded machine.
    settings.Set("database", "statement_timeout", "2");
    settings.Set("database", "connect_timeout", "2");
    // Stalls placed by bytes count them uncompressed (AttachBytes).
    settings.Set("database", "wire_compression", "false");
    env::SetCurrentSettings(settings);
    auto dados = std::make_unique<shell::TDados>();
    memtable::Table cds1("cds1", directory::BranchListFields());
    memtable::Table cds3("cds3", replenishment::GridFields());
    cds1.CreateDataSet();
    fixtures::AddBranch(cds1, 3, "Filial Centro", "127.0.0.1",
                        std::to_string(branch_relay.Port()), branch.path.string());
    ui::RecordingDialogs dialogs;
    replenishment::GridSummary summary;
    StallAt stall(c.at, c.store ? store_relay : branch_relay);
    replenishment::ProcessContext context{cds1, cds3, *dados, dialogs, work};
    context.steps = &stall;

    const auto start = steady_clock::now();
    std::string told;
    try {
      replenishment::Processar(fixtures::March(c.deduct), context, summary);
      for (const std::string& text : dialogs.Texts()) told += text;
    } catch (const std::exception& e) {
      told = e.what();
    }
    const steady_clock::time_point from = stall.When().value_or(start);
    // The bound, the second a stopped server gets to answer the cancel, and
    // two for a loaded machine.
    EXPECT_LT(SecondsSince(from), (connect ? 2 : 2 + 1) + 2.0 + (by_bytes ? 0.5 : 0.0));
    const std::string server = std::string(c.store ? "da loja (" + store_address
                                                   : "da filial (" + branch_address) +
                               ")";
    EXPECT_THAT(told, HasSubstr("O servidor " + server + " não respondeu " + c.moment));
    EXPECT_THAT(told, HasSubstr(connect ? "tempo esgotado (2 s, configuração [database] "
                                          "connect_timeout)"
                                        : "tempo esgotado (2 s, configuração [database] "
                                          "statement_timeout)"));
    EXPECT_EQ(cds3.RecordCount(), 0u);
    EXPECT_FALSE(dados->IBDatabase1.Connected());
    // Nothing of the run waits on the stalled relay any more.
    const auto closing = steady_clock::now();
    dados.reset();
    EXPECT_LT(SecondsSince(closing), 2.0);
  }
  EXPECT_EQ(db::TakeUntoldBoundFailure(), std::nullopt);
}

// The branch's reading runs on several attachments at once: a reply that
// stops, or a link that drops, on any one of those beside the first (on a
// near link the returns' alone; on a distant one the parts', some still
// attaching) ends the run within its bound with the words of what happened,
// the grid empty and every attachment closed.
TEST(Stall, AFaultOnAnAttachmentBesideTheFirstEndsTheRunWithItsMessage) {
  const auto store = testsupport::CreateDatabase("side_store", fixtures::StoreData());
  const auto branch = testsupport::CreateDatabase("side_branch", fixtures::BranchData());
  const fs::path work = testsupport::FreshTestFolder();
  const std::uint64_t attach = AttachBytes(branch.path.string());
  const std::string stalled =
      "não respondeu durante a leitura: tempo esgotado (2 s, configuração [database] "
      "statement_timeout)";
  struct Case {
    const char* name;
    test_relay::Fault fault;
    int connection;  // 0 the run's own attachment, then those beside it
    std::uint64_t after;
    milliseconds delay;  // one way; 10 ms makes a link distant
    std::string told;
    std::uint64_t connections;  // at least
  };
  const Case cases[] = {
      {"stall on the second", test_relay::Fault::kStall, 1, attach + 1, 0ms, stalled, 2},
      {"drop on the second", test_relay::Fault::kDrop, 1, attach + 1, 0ms,
       "caiu durante a leitura", 2},
      {"distant, stall in a part's attach", test_relay::Fault::kStall, 2, attach - 1, 10ms,
       stalled, 4},
      {"distant, stall on a part", test_relay::Fault::kStall, 3, attach + 1, 10ms, stalled, 4},
      {"distant, drop on a part", test_relay::Fault::kDrop, 4, attach + 1, 10ms,
       "caiu durante a leitura", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_relay::Options faulty;
    faulty.fault = c.fault;
    faulty.fault_after = c.after;
    faulty.fault_connection = c.connection;
    faulty.delay = c.delay;
    test_relay::Relay branch_relay("127.0.0.1", testsupport::FirebirdPort(), faulty);
    env::Settings settings = testsupport::RunSettings(store.connection);
    settings.Set("database", "statement_timeout", "2");
    settings.Set("database", "connect_timeout", "2");
    settings.Set("database", "wire_compression", "false");
    env::SetCurrentSettings(settings);
    auto dados = std::make_unique<shell::TDados>();
    memtable::Table cds1("cds1", directory::BranchListFields());
    memtable::Table cds3("cds3", replenishment::GridFields());
    cds1.CreateDataSet();
    fixtures::AddBranch(cds1, 3, "Filial Centro", "127.0.0.1",
                        std::to_string(branch_relay.Port()), branch.path.string());
    ui::RecordingDialogs dialogs;
    replenishment::GridSummary summary;
    replenishment::ProcessContext context{cds1, cds3, *dados, dialogs, work};
    const auto start = steady_clock::now();
    std::string told;
    try {
      replenishment::Processar(fixtures::March(true), context, summary);
      for (const std::string& text : dialogs.Texts()) told += text;
    } catch (const std::exception& e) {
      told = e.what();
    }
    // The bound, the second a stopped server gets to answer the cancel, and
    // two for a loaded machine.
    EXPECT_LT(SecondsSince(start), 2 + 1 + 2.0);
    const std::string address = "127.0.0.1/" + std::to_string(branch_relay.Port());
    EXPECT_THAT(told, HasSubstr("servidor da filial (" + address + ") " + c.told));
    EXPECT_EQ(cds3.RecordCount(), 0u);
    EXPECT_FALSE(dados->IBDatabase1.Connected());
    EXPECT_GE(branch_relay.Count().connections, c.connections);
  }
  EXPECT_EQ(db::TakeUntoldBoundFailure(), std::nullopt);
}

}  // namespace
