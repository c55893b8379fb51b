// "Processar" off the window's thread, on real servers: the screen answers
// while a run waits on a branch, shows its phase, cancels within 2 seconds
// whatever the servers do, and asks before closing under a run.
#include <gmock/gmock.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "db_fixtures.h"
#include "hanging_servers.h"
#include "relay.h"
#include "platform/env/settings.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/computation_steps.h"
#include "replenishment_fixtures.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

namespace fs = std::filesystem;
using replenishment::steps::Step;
using Kind = ui::RecordingDialogs::Entry::Kind;

constexpr const char* kCancelled = "Processamento cancelado.";
// Bounds that tell a screen that answers from one that waits for the run
// (held, or on a server that answers in a minute or never); the figures
// themselves (200 ms, 2 s) are measured by bench_screen.
constexpr int kAnswersWithinMs = 1000;
constexpr int kGivenBackWithinMs = 5000;

// Holds the thread of the screen's runs at one step until released. Made
// while no run goes, and the run it holds ended before it goes.
class StepHold final : public replenishment::steps::StepObserver {
 public:
  StepHold(replenishment::TSimulaVenda& screen, Step at) : screen_(screen), at_(at) {
    screen_.ObserveRunSteps(this);
  }
  ~StepHold() {
    Release();
    screen_.ObserveRunSteps(nullptr);
  }
  StepHold(const StepHold&) = delete;
  StepHold& operator=(const StepHold&) = delete;
  void Reached(Step step) override {
    if (step != at_) return;
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  bool Reached() {
    const std::lock_guard lock(mutex_);
    return reached_;
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  replenishment::TSimulaVenda& screen_;
  const Step at_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

class ScreenRunTest : public ScreenTest {
 protected:
  // A paint and a timer event both handled while the run waits.
  bool Answers() {
    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    screen_->installEventFilter(&counter);
    bool ticked = false;
    QTimer::singleShot(10, screen_.get(), [&] { ticked = true; });
    screen_->update();
    const bool answered =
        QTest::qWaitFor([&] { return ticked && counter.paints > 0; }, kAnswersWithinMs);
    screen_->removeEventFilter(&counter);
    return answered;
  }

  // The screen as a cancelled run leaves it.
  void ExpectCancelled() {
    auto& s = *screen_;
    EXPECT_TRUE(s.cds3.Active());
    EXPECT_EQ(s.cds3.RecordCount(), 0u);
    EXPECT_EQ(s.GridModelOf().rowCount(), 0);
    EXPECT_EQ(s.qtd->text().toStdString(), "0");
    EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{kCancelled});
  }

  // Once the run's thread has ended: everything back and closed.
  void ExpectEnded() {
    auto& s = *screen_;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.RunGoing(); }, 30000));
    EXPECT_FALSE(dados_->IBDatabase1.Connected());
    EXPECT_EQ(s.BitBtn1->text().toStdString(), "&Processar");
    for (QWidget* w : {static_cast<QWidget*>(s.BitBtn1), static_cast<QWidget*>(s.BitBtn2),
                       static_cast<QWidget*>(s.Button1), static_cast<QWidget*>(s.DBEdit1)}) {
      EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_FALSE(s.Label8->isVisible());
  }

  void Cancel(bool with_escape) {
    if (with_escape) {
      QTest::keyClick(screen_.get(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(screen_->BitBtn1, Qt::LeftButton);
    }
  }

  // Milliseconds from now until the screen shows the cancel.
  qint64 CancelAndTime(bool with_escape) {
    QElapsedTimer clock;
    clock.start();
    Cancel(with_escape);
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] { return !dialogs_.entries.empty() && screen_->qtd->text() == QStringLiteral("0"); },
        2 * kGivenBackWithinMs);
    return clock.elapsed();
  }
};

TEST_F(ScreenRunTest, AFrozenBranchServerNeitherFreezesTheScreenNorKeepsItFromCancelling) {
  const auto slow = testsupport::CreateDatabase(
      "screen_branch_slow",
      fixtures::With(fixtures::BranchData(), testsupport::SlowColourStatements()));
  testsupport::PrivateServer server("fb_screen_frozen");
  const fs::path copy = dir_ / "frozen_branch.fdb";
  fs::copy_file(slow.path, copy);
  const auto directory = testsupport::CreateBranchDirectory(
      "ScreenFrozenDir",
      {{4217, 3, "127.0.0.1", std::to_string(server.Port()), copy.string(), "Filial Centro"}});
  UseSettings(Shared().store_connection, directory.dsn);

  auto& s = Show();
  StartMarch();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return testsupport::StatementRunning(server.Connection(copy), "select c.cod_prod"); },
      30000));
  // The sales' statement keeps the server busy: the wait names the branch.
  const QString waiting = QString::fromStdString("Aguardando a filial 03 – 127.0.0.1/" +
                                                 std::to_string(server.Port()) + "…");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.Label8->text() == waiting; }, 3000))
      << s.Label8->text().toStdString();
  EXPECT_EQ(s.BitBtn1->text().toStdString(), "&Cancelar");
  EXPECT_TRUE(s.BitBtn1->isEnabled());
  for (QWidget* w : {static_cast<QWidget*>(s.BitBtn2), static_cast<QWidget*>(s.Button1),
                     static_cast<QWidget*>(s.BitBtn3), static_cast<QWidget*>(s.DBEdit1),
                     static_cast<QWidget*>(s.CheckBox1), static_cast<QWidget*>(s.dt1)}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  // Busy while the server has given no row yet, not a bar that stands still.
  EXPECT_EQ(s.pb1->maximum(), 0);
  SaveShot("running");

  server.Freeze();
  EXPECT_TRUE(Answers());
  EXPECT_LT(CancelAndTime(false), kGivenBackWithinMs);
  ExpectCancelled();
  ExpectEnded();
  server.Thaw();

  // The abort closed the store connection's client side too: the next
  // query opens it anew.
  dados_->QueCon.ClearSql();
  dados_->QueCon.AddSql("select count(*) n from CLIENTES");
  dados_->QueCon.Open();
  EXPECT_GT(dados_->QueCon.FieldByName("n").AsInteger(), 0);
  dados_->QueCon.Close();
}

TEST_F(ScreenRunTest, EachPhaseAnswersAndCancels) {
  struct Case {
    Step hold;
    const char* phase;  // nullptr: the other side may be anywhere
    bool escape;
  };
  const Case cases[] = {
      {Step::BranchBegins, "Conectando à filial…", false},
      {Step::BranchSalesOpen, "Lendo vendas…", true},
      {Step::StoreBegins, nullptr, false},
      {Step::StoreAwaitsKeys, "Lendo envios e estoque…", true},
      {Step::BranchEnds, "Lendo vendas…", false},
  };
  auto& s = Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.hold));
    dialogs_.entries.clear();
    {
      StepHold hold(s, c.hold);
      StartMarch();
      ASSERT_TRUE(QTest::qWaitFor([&] { return hold.Reached(); }, 20000));
      // The phase, or once it has told nothing for a while, whom it waits on.
      if (c.phase) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
              return s.Label8->text() == c.phase ||
                     s.Label8->text().startsWith(QStringLiteral("Aguardando a "));
            },
            2000))
            << s.Label8->text().toStdString();
      }
      EXPECT_TRUE(Answers());
      EXPECT_LT(CancelAndTime(c.escape), kGivenBackWithinMs);
      ExpectCancelled();
      EXPECT_TRUE(s.isVisible());  // Esc cancels the run, not the screen
      EXPECT_TRUE(s.RunGoing());   // the thread is still held
      EXPECT_FALSE(s.BitBtn1->isEnabled());
      hold.Release();
      ExpectEnded();
      ExpectCancelled();  // nothing of the run comes after
    }
  }
  // The next run is a whole one.
  dialogs_.entries.clear();
  ProcessMarch(true);
  EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
  EXPECT_GT(s.cds3.RecordCount(), 0u);
  EXPECT_NE(s.qtd->text().toStdString(), "0");
}

TEST_F(ScreenRunTest, CancelAtTheMomentTheRunEnds) {
  auto& s = Show();
  // The thread may have ended or not when the click comes; the screen has
  // not taken its result over yet (no event was handled in between).
  for (const int ms : {0, 2, 5, 10, 20, 50, 100}) {
    SCOPED_TRACE(ms);
    dialogs_.entries.clear();
    StartMarch();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ASSERT_TRUE(s.RunGoing());
    s.CancelRun();
    ExpectEnded();
    ExpectCancelled();
  }
  ProcessMarch(true);
  EXPECT_GT(s.cds3.RecordCount(), 0u);
}

TEST_F(ScreenRunTest, AnAttachThatNeverAnswersEndsOnCancelAndGivesTheCommandsBack) {
  testsupport::SilentServer silent;
  std::ofstream(dir_ / "reposicao_ip_local.cfg") << "127.0.0.1/" << silent.Port() << "\r\n";
  env::Settings settings = env::CurrentSettings();
  settings.Set("database", "connect_timeout", "60");  // far past the test
  env::SetCurrentSettings(settings);

  auto& s = Show();
  StartMarch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Accepted() > 0; }, 5000));
  EXPECT_EQ(s.Label8->text().toStdString(), "Conectando à filial…");
  EXPECT_TRUE(Answers());
  // The abort shuts the attach's socket: the thread ends with the cancel,
  // and the commands come back with it.
  QElapsedTimer clock;
  clock.start();
  Cancel(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.RunGoing(); }, kGivenBackWithinMs));
  EXPECT_LT(clock.elapsed(), kGivenBackWithinMs);
  ExpectEnded();
  ExpectCancelled();
  SaveShot("given_back");
}

// A server whose replies stop coming in the middle of a run: the screen tells
// the timeout of the server that stalled within the bound, and is whole
// again, its next run a whole one once the replies flow.
TEST_F(ScreenRunTest, AStalledServerGivesItsTimeoutWithinTheBoundAndTheScreenBack) {
  auto& s = Show();
  struct Case {
    const char* name;
    bool store;
    Step at;
    const char* server;
    const char* moment;
  };
  const Case cases[] = {
      {"branch returns", false, Step::BranchSalesOpen, "da filial", "durante a leitura"},
      // The stock was read in one pass by then: its close stalls.
      {"store close", true, Step::StoreAwaitsKeys, "da loja", "ao encerrar a leitura"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort());
    const std::string address = "127.0.0.1/" + std::to_string(relay.Port());
    const std::string& store = Shared().store_connection;
    env::Settings settings = env::CurrentSettings();
    // 2 s: the side that does not stall shares the test run's server.
    settings.Set("database", "statement_timeout", "2");
    if (c.store) settings.Set("alias:SISTEMA", "database", address + store.substr(store.find(':')));
    env::SetCurrentSettings(settings);
    dados_->Database1.Close();
    dados_->IBDatabase1.SetStatementTimeout(2);
    if (!c.store) std::ofstream(dir_ / "reposicao_ip_local.cfg") << address << "\r\n";
    dialogs_.entries.clear();
    struct StallAt final : replenishment::steps::StepObserver {
      StallAt(Step step, test_relay::Relay& r) : at(step), relay(r) {}
      void Reached(Step step) override {
        if (step == at) relay.StallNow();
      }
      Step at;
      test_relay::Relay& relay;
    } stall(c.at, relay);
    s.ObserveRunSteps(&stall);
    QElapsedTimer clock;
    clock.start();
    StartMarch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.RunGoing(); }, 10000));
    EXPECT_LT(clock.elapsed(), (2 + 1 + 2) * 1000);
    s.ObserveRunSteps(nullptr);
    ASSERT_EQ(dialogs_.entries.size(), 1u);
    EXPECT_THAT(dialogs_.entries[0].text,
                testing::StartsWith(std::string("O servidor ") + c.server + " (" + address +
                                    ") não respondeu " + c.moment +
                                    ": tempo esgotado (2 s, configuração [database] "
                                    "statement_timeout)."));
    EXPECT_EQ(s.BitBtn1->text().toStdString(), "&Processar");
    EXPECT_TRUE(s.BitBtn1->isEnabled());
    EXPECT_EQ(s.cds3.RecordCount(), 0u);
    SaveShot(std::string("stalled_") + (c.store ? "store" : "branch"));

    relay.Resume();
    dialogs_.entries.clear();
    ProcessMarch(true);
    EXPECT_TRUE(dialogs_.entries.empty()) << dialogs_.Texts()[0];
    EXPECT_GT(s.cds3.RecordCount(), 0u);
    fs::remove(dir_ / "reposicao_ip_local.cfg");
  }
}

TEST_F(ScreenRunTest, AWaitOnTheBranchNamesItsNumberAndAddressAndStillCancels) {
  auto& s = Show();
  test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort());
  const std::string address = "127.0.0.1/" + std::to_string(relay.Port());
  std::ofstream(dir_ / "reposicao_ip_local.cfg") << address << "\r\n";
  // The branch's link stops answering once the sales are asked for.
  struct StallAt final : replenishment::steps::StepObserver {
    explicit StallAt(test_relay::Relay& r) : relay(r) {}
    void Reached(Step step) override {
      if (step == Step::BranchSalesOpen) relay.StallNow();
    }
    test_relay::Relay& relay;
  } stall(relay);
  s.ObserveRunSteps(&stall);
  StartMarch();
  const QString waiting = QString::fromStdString("Aguardando a filial 03 – " + address + "…");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.Label8->text() == waiting; }, 10000))
      << s.Label8->text().toStdString();
  EXPECT_TRUE(s.Label8->isVisible());
  SaveShot("waiting_branch");
  EXPECT_LT(CancelAndTime(false), 2000);
  ExpectCancelled();
  ExpectEnded();
  s.ObserveRunSteps(nullptr);
  relay.Resume();
  fs::remove(dir_ / "reposicao_ip_local.cfg");
}

TEST_F(ScreenRunTest, ClosingDuringARunAsksAndOnYesCancelsAndCloses) {
  auto& s = Show();
  {
    StepHold hold(s, Step::BranchSalesOpen);
    StartMarch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.Reached(); }, 20000));

    dialogs_.answer = ui::Answer::No;
    s.close();
    ASSERT_EQ(dialogs_.entries.size(), 1u);
    EXPECT_EQ(dialogs_.entries[0].kind, Kind::Question);
    EXPECT_EQ(dialogs_.entries[0].text, "Cancelar o processamento e sair?");
    EXPECT_TRUE(s.isVisible());
    EXPECT_TRUE(s.RunGoing());
    EXPECT_EQ(s.BitBtn1->text().toStdString(), "&Cancelar");
    EXPECT_FALSE(fs::exists(SavedChoicesPath()));

    dialogs_.entries.clear();
    dialogs_.answer = ui::Answer::Yes;
    s.close();
    EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Cancelar o processamento e sair?"});
    // Released: the run ends cancelled, then the close step runs.
    hold.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isVisible(); }, 5000));
  }
  EXPECT_FALSE(s.RunGoing());
  EXPECT_FALSE(dados_->IBDatabase1.Connected());
  EXPECT_EQ(Slurp(SavedChoicesPath()), "03\r\nS\r\n2\r\n");
  EXPECT_EQ(dialogs_.entries.size(), 1u);  // no cancel message on the way out
}

// A showing that ends without the screen's closing (the host's loop quit)
// still leaves no thread behind it.
TEST_F(ScreenRunTest, EndRunNowStopsAndWaitsForTheRunsThread) {
  auto& s = Show();
  StepHold hold(s, Step::BranchSalesOpen);
  StartMarch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return hold.Reached(); }, 20000));
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hold.Release();
  });
  s.EndRunNow();
  later.join();
  ExpectEnded();
  EXPECT_TRUE(dialogs_.entries.empty());
}

// What the screen shows after a run is what the computation gives on the
// same choices, messages and total included.
TEST_F(ScreenRunTest, TheScreenShowsWhatTheComputationGives) {
  struct Case {
    const char* what;
    std::function<void(replenishment::TSimulaVenda&)> choose;
  };
  const Case cases[] = {
      {"deducting", [](auto&) {}},
      {"not deducting", [](auto& s) { s.CheckBox1->setChecked(false); }},
      {"bad period", [](auto& s) { s.dt2->setDate(QDate(2024, 2, 1)); }},
      {"unknown branch",
       [](auto& s) {
         s.cds2.Set("empresa", 44);
         s.ShowChoices();
       }},
      {"unreachable branch",
       [this](auto&) { std::ofstream(dir_ / "reposicao_ip_local.cfg") << "127.0.0.1/1\r\n"; }},
  };
  auto& s = Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "reposicao_ip_local.cfg");
    s.dt1->setDate(QDate(2024, 3, 1));
    s.dt2->setDate(QDate(2024, 3, 31));
    s.cds2.Set("empresa", 3);
    s.ShowChoices();
    s.CheckBox1->setChecked(true);
    c.choose(s);

    ui::RecordingDialogs direct_dialogs;
    memtable::Table direct_grid("cds3", replenishment::GridFields());
    shell::TDados direct_dados;
    replenishment::ProcessContext context{s.cds1, direct_grid, direct_dados, direct_dialogs,
                                          dir_};
    replenishment::GridSummary direct = s.Summary();
    replenishment::Processar(s.ChoicesShown(), context, direct);

    dialogs_.entries.clear();
    QTest::mouseClick(s.BitBtn1, Qt::LeftButton);
    WaitForRunEnd();
    EXPECT_EQ(dialogs_.Texts(), direct_dialogs.Texts());
    EXPECT_EQ(s.cds3.SaveToString(), direct_grid.SaveToString());
    EXPECT_EQ(s.Summary().total, direct.total);
    EXPECT_EQ(s.Summary().branch_cnpj, direct.branch_cnpj);
    EXPECT_EQ(s.cds3.RecNo(), direct_grid.RecNo());
  }
}

}  // namespace
}  // namespace screentest
