// "Processar" off the window's thread: the computation runs on a thread of
// its own while the screen repaints and answers; pb1 and Label8 show its
// phase; "Processar" becomes "Cancelar" (Esc does the same) and the commands,
// the choices and the closing are held as during a hand-off. The grid, the
// total and the messages are shown here, on the window's thread, once the
// computation's thread has ended.
//
// The window's thread follows the run by polling (no signal crosses the
// threads), so every value the two share is under the run's lock, an atomic,
// or handed over by the thread's join.
#include "replenishment/screen/UReposicao_run.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <system_error>

#include "data_module/UDatabase.h"
#include "platform/db/cancel.h"
#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/handler.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/handoff/handoff_record.h"
#include "replenishment/rules/tables.h"
#include "replenishment/screen/screen_look.h"

namespace replenishment {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kCancelled = "Processamento cancelado.";
constexpr const char* kCancelAndLeave = "Cancelar o processamento e sair?";

// How often the window's thread looks at the run.
constexpr milliseconds kPollEvery{40};
// After a cancel: the servers that still answer have stopped the statements
// by then; the connections' client side is closed for those that do not.
constexpr milliseconds kAbortAfter{500};
// After a cancel the screen is given back by then, whatever the thread does.
constexpr milliseconds kGiveBackAfter{1500};

// The rows of one table in another of the same fields, created anew (left
// closed when the source is); the copy's current row is the source's.
void CopyTable(const memtable::Table& from, memtable::Table& to) {
  if (!from.Active()) {
    to.Close();
    return;
  }
  memtable::CopyStoredRows(from, to);
  to.First();
  for (std::size_t i = 1; i < from.RecNo() && !to.Eof(); ++i) to.Next();
}

}  // namespace

// ------------------------------------------------------------- the run

TSimulaVenda::ProcessRun::ProcessRun(const ProcessChoices& chosen, const memtable::Table& branches,
                                     shell::TDados& dados, std::filesystem::path working_folder,
                                     const GridSummary& before, steps::StepObserver* steps,
                                     BranchLink* branch_link)
    : choices(chosen),
      cds1("cds1", branches.FieldDefs()),
      cds3("cds3", GridFields()),
      summary(before),
      dados_(dados),
      working_folder_(std::move(working_folder)),
      steps_(steps),
      branch_link_(branch_link),
      pending_(JournalPending(env::CurrentSettings())) {
  CopyTable(branches, cds1);
}

TSimulaVenda::ProcessRun::~ProcessRun() {
  if (thread_.joinable()) {
    // The screen goes while the run still goes: nothing may wait on a
    // server that does not answer.
    db::CancelAll();
    db::AbortAll();
    thread_.join();
    dados_.Database1.Close();
    db::ClearCancel();
  }
}

void TSimulaVenda::ProcessRun::Start() {
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    Work();  // no thread to be had: the run as it ran before, here
  }
}

void TSimulaVenda::ProcessRun::Join() {
  if (thread_.joinable()) thread_.join();
}

TSimulaVenda::ProcessRun::Position TSimulaVenda::ProcessRun::Where() const {
  const std::lock_guard lock(mutex_);
  return position_;
}

void TSimulaVenda::ProcessRun::Reached(Phase phase, std::size_t rows) {
  const std::lock_guard lock(mutex_);
  position_.phase = phase;
  position_.rows = rows;
  position_.since = steady_clock::now();
}

void TSimulaVenda::ProcessRun::WaitsOn(const std::string& server) {
  const std::lock_guard lock(mutex_);
  position_.server = server;
  position_.since = steady_clock::now();
}

void TSimulaVenda::ProcessRun::Work() noexcept {
  try {
    ProcessContext context{cds1, cds3, dados_, messages, working_folder_};
    context.progress = this;
    context.steps = steps_;
    context.pending = pending_;
    context.branch_link = branch_link_;
    outcome = Processar(choices, context, summary);
  } catch (...) {
    error = std::current_exception();
  }
  ended_ = true;
}

// ------------------------------------------------------------- the screen

void TSimulaVenda::SetUpRun() {
  // Esc while a run goes cancels it; otherwise the shortcut is off and Esc
  // does what the dialog makes of it.
  escape_cancels_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_cancels_->setContext(Qt::WindowShortcut);
  escape_cancels_->setEnabled(false);
  connect(escape_cancels_, &QShortcut::activated, this, [this] { CancelRun(); });
}

void TSimulaVenda::StartRun() {
  // Changes a person made go only when they say so.
  if (!MayDropEdits()) return;
  // The windows of the last grid go with it; the grid is emptied before
  // anything else, as the run itself does first.
  CloseDrillDowns();
  run_origin_.reset();
  EmptyGrid();

  run_ = std::make_unique<ProcessRun>(ChoicesShown(), cds1, dados_, folders_.working, summary_,
                                      run_steps_, branch_link_.get());
  SetBusy(true);
  BitBtn1->setText(QStringLiteral("&Cancelar"));
  BitBtn1->setIcon(StopImage());
  BitBtn1->setEnabled(true);
  escape_cancels_->setEnabled(true);
  // Busy while connecting: an attach tells nothing until it ends.
  pb1->setRange(0, 0);
  pb1->setValue(0);
  Label8->setText(QString::fromUtf8(PhaseText(Phase::Connecting)));
  CheckBox5->hide();  // the phase takes its place
  Label8->show();

  db::ClearCancel();
  run_->poll.setInterval(static_cast<int>(kPollEvery.count()));
  connect(&run_->poll, &QTimer::timeout, this, [this] { FollowRun(); });
  run_->poll.start();
  run_->Start();
}

void TSimulaVenda::FollowRun() {
  if (!run_) return;
  ProcessRun& run = *run_;
  if (run.Ended()) {
    RunEnded();
    return;
  }
  if (run.state == ProcessRun::State::Running) {
    const ProcessRun::Position at = run.Where();
    // Busy while connecting and while a phase waits for its first row from
    // the server; the phases' steps once rows come.
    if (at.phase == Phase::Connecting || at.rows == 0) {
      if (pb1->maximum() != 0) pb1->setRange(0, 0);
    } else {
      if (pb1->maximum() == 0) pb1->setRange(0, kPhaseCount);
      pb1->setValue(std::max(pb1->value(), static_cast<int>(at.phase)));
    }
    QString text = QString::fromUtf8(PhaseText(at.phase));
    if (!at.server.empty() && steady_clock::now() - at.since >= milliseconds(kWaitNamedAfterMs)) {
      // Nothing has come for a while: the person sees whom the run waits on.
      text = QString::fromStdString(WaitingText(at.server));
    } else if (at.rows > 0) {
      text += QStringLiteral(" %1 linhas").arg(QString::fromStdString(
                  ui::FormatFloat("#,##0", static_cast<double>(at.rows))));
    }
    // A long address on a narrow screen gives up its middle, not its end.
    Label8->setText(Label8->fontMetrics().elidedText(text, Qt::ElideMiddle, Label8->width()));
    Label8->setToolTip(text);
    return;
  }
  const auto since = steady_clock::now() - run.cancelled_at;
  if (!run.aborted && since >= kAbortAfter) {
    run.aborted = true;
    db::AbortAll();
  }
  if (run.state == ProcessRun::State::Cancelling && since >= kGiveBackAfter) GiveBackCancelled();
}

void TSimulaVenda::CancelRun() {
  if (!run_ || run_->state != ProcessRun::State::Running) return;
  run_->state = ProcessRun::State::Cancelling;
  run_->cancelled_at = steady_clock::now();
  BitBtn1->setEnabled(false);
  Label8->setText(QStringLiteral("Cancelando…"));
  db::CancelAll();
}

void TSimulaVenda::GiveBackCancelled() {
  // The thread is still inside a call (an attach to a server that does not
  // answer ends only at the connection timeout): the screen shows the
  // cancel now and takes the commands back once the thread has ended.
  run_->state = ProcessRun::State::GivenBack;
  BitBtn1->setText(QStringLiteral("&Processar"));
  BitBtn1->setIcon(ProcessImage());
  Label8->setText(QStringLiteral("Aguardando a filial encerrar a conexão…"));
  ShowCancelled(!run_->close_after);
}

void TSimulaVenda::EmptyGrid() {
  edits_.Clear();
  cds3.CreateDataSet();  // empties an open grid as well
  grid_model_->ShowAppendedRows();
}

void TSimulaVenda::ShowCancelled(bool tell) {
  EmptyGrid();
  summary_.total = 0;
  SetTotalCaption(summary_.total);
  if (tell) dialogs_.ShowMessage(kCancelled);
}

void TSimulaVenda::RunEnded() {
  std::unique_ptr<ProcessRun> run = std::move(run_);
  run->poll.stop();
  run->Join();
  if (run->aborted) {
    // The abort closed the store connection's client side as well: it is
    // opened anew by the next query.
    dados_.Database1.Close();
  }
  db::ClearCancel();
  RestoreAfterRun();

  switch (run->state) {
    case ProcessRun::State::Running:
      ui::RunHandler(dialogs_, [&] { ShowRunResult(*run); });
      break;
    case ProcessRun::State::Cancelling:
      ShowCancelled(!run->close_after);
      break;
    case ProcessRun::State::GivenBack:
      break;  // shown when given back
  }
  if (run->close_after) close();
}

void TSimulaVenda::ShowRunResult(ProcessRun& run) {
  for (const auto& entry : run.messages.entries) {
    if (entry.details.empty()) {
      dialogs_.ShowMessage(entry.text);
    } else {
      dialogs_.ShowDetails(entry.text, entry.details);
    }
  }
  // The run made the chosen branch current in its copy of the list.
  if (run.cds1.Active() && run.cds1.RecordCount() > 0 && cds1.Active() &&
      run.cds1.RecNo() != cds1.RecNo()) {
    cds1.Locate({"NUMERO"}, {run.cds1.Get("NUMERO")});
  }
  summary_ = run.summary;
  if (run.error) std::rethrow_exception(run.error);
  CopyTable(run.cds3, cds3);
  if (run.outcome == ProcessOutcome::Computed) run_origin_ = RunOrigin{run.choices, summary_};
  SetTotalCaption(summary_.total);
  grid_model_->ShowAppendedRows();
  FitGridColumns();
}

void TSimulaVenda::EndRunNow() {
  if (!run_) return;
  run_.reset();  // cancels, aborts and joins
  RestoreAfterRun();
}

void TSimulaVenda::RestoreAfterRun() {
  escape_cancels_->setEnabled(false);
  BitBtn1->setText(QStringLiteral("&Processar"));
  BitBtn1->setIcon(ProcessImage());
  Label8->hide();
  Label8->clear();
  Label8->setToolTip({});
  CheckBox5->show();
  pb1->setRange(0, 100);
  pb1->setValue(0);
  SetBusy(false);
}

bool TSimulaVenda::MayCloseDuringRun() {
  if (run_->state == ProcessRun::State::Running) {
    if (dialogs_.AskYesNo("ATENÇÃO", kCancelAndLeave) != ui::Answer::Yes) return false;
    // The run may have ended while the question was open.
    if (!run_) return true;
    run_->close_after = true;
    CancelRun();
    return false;
  }
  run_->close_after = true;  // already cancelling: the close follows the end
  return false;
}

}  // namespace replenishment
