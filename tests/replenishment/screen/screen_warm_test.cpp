// The picked branch attached ahead of "Processar", on real servers behind a
// relay: the run takes that attachment (no attach of its own) and gives the
// grid a run of its own gives; another pick drops the first, even one still
// attaching to a server that does not answer; a warm attachment whose link
// went is not used; the screen closes and cancels within its bounds.
#include <gmock/gmock.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <variant>

#include "db_fixtures.h"
#include "hanging_servers.h"
#include "platform/env/settings.h"
#include "relay.h"
#include "replenishment_fixtures.h"
#include "replenishment/rules/rules.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/branch_link.h"
#include "replenishment/run/computation_steps.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;

// Every value of every row, in order, as text.
std::vector<std::string> Rows(const memtable::Table& t) {
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < t.StoredRowCount(); ++r) {
    std::ostringstream line;
    for (std::size_t f = 0; f < t.FieldDefs().size(); ++f) {
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) line << v;
          },
          t.ValueAt(r, f));
      line << '|';
    }
    rows.push_back(line.str());
  }
  return rows;
}

// The relay's connections made from the click on, counted once the run has
// its branch connections (its statements about to begin): the run's own
// attaches, if it made any, and not the next pick's made after the run.
class AttachesOfTheRun final : public replenishment::steps::StepObserver {
 public:
  explicit AttachesOfTheRun(test_relay::Relay& relay) : relay_(relay) {}
  void Reached(replenishment::steps::Step step) override {
    if (step == replenishment::steps::Step::BranchBegins) seen_ = relay_.Count().connections;
  }
  std::uint64_t Seen() const { return seen_; }

 private:
  test_relay::Relay& relay_;
  std::atomic<std::uint64_t> seen_{99};
};

class ScreenWarmTest : public ScreenTest {
 protected:
  void ChooseMarch() {
    auto& s = *screen_;
    s.dt1->setDate(QDate(2024, 3, 1));
    s.dt2->setDate(QDate(2024, 3, 31));
  }
  void Pick(int branch) {
    screen_->cds2.Set("empresa", branch);
    screen_->ShowChoices();
  }
  bool WarmFor(const std::string& connection_text, int within_ms = 10000) {
    return QTest::qWaitFor(
        [&] {
          const replenishment::BranchLink* link = screen_->WarmLinkOf();
          return link != nullptr && link->ReadyFor(connection_text);
        },
        within_ms);
  }
  // The grid a run of its own (no warm attachment) gives for what the
  // screen shows.
  std::vector<std::string> GridOfItsOwn() {
    memtable::Table grid("cds3", replenishment::GridFields());
    ui::RecordingDialogs own;
    replenishment::ProcessContext context{screen_->cds1, grid, *dados_, own, dir_};
    replenishment::GridSummary summary;
    EXPECT_EQ(replenishment::Processar(screen_->ChoicesShown(), context, summary),
              replenishment::ProcessOutcome::Computed);
    return Rows(grid);
  }
  // "Processar", waited for: the relay's connections the run made itself.
  std::uint64_t ProcessarCountingAttaches(test_relay::Relay& relay) {
    AttachesOfTheRun attaches(relay);
    screen_->ObserveRunSteps(&attaches);
    relay.ResetCounters();
    QTest::mouseClick(screen_->BitBtn1, Qt::LeftButton);
    WaitForRunEnd();
    screen_->ObserveRunSteps(nullptr);
    return attaches.Seen();
  }
  static std::string Through(const test_relay::Relay& relay) {
    return "127.0.0.1/" + std::to_string(relay.Port());
  }
  void BranchThrough(const test_relay::Relay& relay) {
    std::ofstream(dir_ / "reposicao_ip_local.cfg") << Through(relay) << "\r\n";
  }
  std::string ConnectionThrough(const test_relay::Relay& relay) {
    return Through(relay) + ":" + Shared().branch_path;
  }
};

TEST_F(ScreenWarmTest, ProcessarAfterAPickTakesItsAttachmentAndGivesTheSameGrid) {
  test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort());
  BranchThrough(relay);
  auto& s = Show();
  ChooseMarch();
  Pick(3);
  ASSERT_TRUE(WarmFor(ConnectionThrough(relay)));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::uint64_t attaches = ProcessarCountingAttaches(relay);
    EXPECT_EQ(attaches, 0u) << "the run attached on its own";
    EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{});
    EXPECT_FALSE(dados_->IBDatabase1.Connected());
    ASSERT_GT(s.cds3.RecordCount(), 0u);
    EXPECT_EQ(Rows(s.cds3), GridOfItsOwn());
    // A change of choice after the run makes one anew for the next.
    QTest::mouseClick(s.CheckBox1, Qt::LeftButton);
    ASSERT_TRUE(WarmFor(ConnectionThrough(relay)));
  }
  fs::remove(dir_ / "reposicao_ip_local.cfg");
}

// What the branch commits between the pick and "Processar" is in the run: the
// attachment is made ahead, but the statements' transaction begins with them.
TEST_F(ScreenWarmTest, TheRunReadsTheBranchAsOfProcessarNotAsOfThePick) {
  test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort());
  const auto branch = testsupport::CreateDatabase("screen_warm_after_pick", fixtures::BranchData());
  const auto directory = testsupport::CreateBranchDirectory(
      "ScreenWarmAfterPick", {{4217, 3, "127.0.0.1", std::to_string(relay.Port()),
                               branch.path.string(), "Filial Centro"}});
  UseSettings(Shared().store_connection, directory.dsn);
  auto& s = Show();
  ChooseMarch();
  Pick(3);
  ASSERT_TRUE(WarmFor(Through(relay) + ":" + branch.path.string()));
  const std::vector<std::string> before = GridOfItsOwn();
  testsupport::RunStatements(branch.connection,
                             {"update itens_saida_cor set quant = quant + 1000"});
  const std::vector<std::string> after = GridOfItsOwn();
  ASSERT_NE(after, before);
  const std::uint64_t attaches = ProcessarCountingAttaches(relay);
  EXPECT_EQ(attaches, 0u) << "the run attached on its own";
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{});
  EXPECT_EQ(Rows(s.cds3), after);
}

// Branch 3 on a server that never answers, branch 7 behind the relay: the
// pick of 7 cuts off the attach to 3 under way, and its own is made at once.
TEST_F(ScreenWarmTest, AnotherPickDropsTheFirstEvenWhileItAttachesToAStalledServer) {
  testsupport::SilentServer silent;
  test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort());
  const std::string path = Shared().branch_path;
  const auto directory = testsupport::CreateBranchDirectory(
      "ScreenWarmDir", {{4217, 3, "127.0.0.1", std::to_string(silent.Port()), path, "Parada"},
                        {4217, 7, "127.0.0.1", std::to_string(relay.Port()), path, "Praia"}});
  UseSettings(Shared().store_connection, directory.dsn);
  env::Settings settings = env::CurrentSettings();
  settings.Set("database", "connect_timeout", "60");  // far past the test
  env::SetCurrentSettings(settings);

  auto& s = Show();
  ChooseMarch();
  Pick(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Accepted() > 0; }, 5000));
  Pick(7);
  ASSERT_TRUE(WarmFor(ConnectionThrough(relay), 5000));
  const std::uint64_t attaches = ProcessarCountingAttaches(relay);
  EXPECT_EQ(attaches, 0u);
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{});
  EXPECT_GT(s.cds3.RecordCount(), 0u);
  EXPECT_EQ(silent.Accepted(), 1u);
}

// A warm attachment whose link went after the pick: a link that dropped (the
// server still there) costs a new attach, and the run is whole; a server
// that is gone gives the message of a connection that broke, and the screen
// is whole again.
TEST_F(ScreenWarmTest, AWarmAttachmentWhoseLinkWentIsNotUsedBlindly) {
  for (const bool server_gone : {false, true}) {
    SCOPED_TRACE(server_gone ? "server gone" : "link dropped");
    dialogs_.entries.clear();
    test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort());
    BranchThrough(relay);
    auto& s = Show();
    ChooseMarch();
    Pick(3);
    ASSERT_TRUE(WarmFor(ConnectionThrough(relay)));
    if (server_gone) {
      relay.DropNow();
    } else {
      relay.CloseOpenNow();
    }
    const std::uint64_t attaches = ProcessarCountingAttaches(relay);
    EXPECT_FALSE(s.RunGoing());
    EXPECT_FALSE(dados_->IBDatabase1.Connected());
    if (server_gone) {
      EXPECT_EQ(s.cds3.RecordCount(), 0u);
      ASSERT_EQ(dialogs_.entries.size(), 1u);
      EXPECT_THAT(dialogs_.entries[0].text,
                  ::testing::HasSubstr("servidor da filial (" + Through(relay)));
    } else {
      EXPECT_GE(attaches, 1u) << "the run took the attachment whose link went";
      EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{});
      EXPECT_EQ(Rows(s.cds3), GridOfItsOwn());
    }
    screen_.reset();
  }
  fs::remove(dir_ / "reposicao_ip_local.cfg");
}

// A server that takes the connection and never answers: the screen closes at
// once while the pick's attach waits on it, and a run that waits for that
// attach (none of its own) cancels within 2 s.
TEST_F(ScreenWarmTest, ClosingAndCancellingWhileThePicksAttachWaitsOnAStalledServer) {
  testsupport::SilentServer silent;
  std::ofstream(dir_ / "reposicao_ip_local.cfg") << "127.0.0.1/" << silent.Port() << "\r\n";
  env::Settings settings = env::CurrentSettings();
  settings.Set("database", "connect_timeout", "60");
  env::SetCurrentSettings(settings);
  {
    auto& s = Show();
    ChooseMarch();
    Pick(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Accepted() == 1; }, 5000));
    QElapsedTimer clock;
    clock.start();
    s.close();
    screen_.reset();
    EXPECT_LT(clock.elapsed(), 2000);
  }
  auto& s = Show();
  ChooseMarch();
  Pick(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Accepted() == 2; }, 5000));
  QTest::mouseClick(s.BitBtn1, Qt::LeftButton);
  QTest::qWait(300);
  EXPECT_TRUE(s.RunGoing());
  EXPECT_EQ(s.Label8->text().toStdString(), "Conectando à filial…");
  EXPECT_EQ(silent.Accepted(), 2u) << "the run attached on its own";
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(s.BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.RunGoing(); }, 5000));
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Processamento cancelado."});
  EXPECT_EQ(silent.Accepted(), 2u);
  fs::remove(dir_ / "reposicao_ip_local.cfg");
}

}  // namespace
}  // namespace screentest
