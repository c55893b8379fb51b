// The window "Várias filiais…". Its run follows the main screen's: the work
// on a thread of its own while the window answers, followed by polling (no
// signal crosses the threads), "Processar" turned "Cancelar" (Esc does the
// same), the statements stopped on a cancel and the connections' client
// side closed when a server does not answer.
#include "replenishment/screen/UDistribuicao.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "data_module/UDatabase.h"
#include "directory/uquorin_param.h"
#include "platform/db/cancel.h"
#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/handler.h"
#include "replenishment/handoff/branch_folders.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/reports/distribution_workbook.h"
#include "replenishment/rules/rules.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/waits.h"
#include "replenishment/screen/UReposicao.h"
#include "replenishment/screen/distribution_keys.h"

namespace replenishment {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kPollEvery{40};
// A cancel first asks the statements to stop; if the run still goes half a second later the
// connections are cut. With a poll each 40 ms, that happens some 500 to 540 ms after the click.
constexpr milliseconds kAbortAfter{500};

constexpr const char* kCancelled = "Processamento cancelado.";
constexpr const char* kNoBranch = "Marque ao menos uma filial.";
constexpr const char* kBadReserve =
    "Reserva inválida: informe unidades (0 ou mais) ou uma porcentagem de 0% a 100% (por "
    "exemplo 5 ou 10%).";
constexpr const char* kBadMinimum =
    "Mínimo inválido: informe um número inteiro de unidades, 0 ou mais.";
constexpr const char* kAskHandOff = "Deseja gerar os orçamentos das filiais agora?";

// The criteria in the order of the list.
constexpr AllocationRule kRules[] = {AllocationRule::Proportional, AllocationRule::Priority,
                                     AllocationRule::Cover};

QString Quantity(double value) {
  return QString::fromStdString(ui::FormatFloat(kQuantityPicture, value));
}

std::string BranchLabel(const DistributedBranch& b) {
  std::string label = "Filial " + BranchFolderName(b.number);
  if (!b.name.empty()) label += " (" + b.name + ")";
  return label;
}

void CopyRows(const memtable::Table& from, memtable::Table& to) {
  if (from.Active()) {
    memtable::CopyStoredRows(from, to);
  } else {
    to.CreateDataSet();
  }
}

}  // namespace

// The branches being computed and split, on a thread of their own; the
// window's thread reads `ended` and `done` only, and the rest after the
// join.
struct TDistribuicao::Run {
  // The list, the choices and the rules are copied in, so that the thread reads none of the
  // window's own members while the window goes on answering.
  Run(const memtable::Table& list, const ProcessChoices& c, SplitRules r)
      : cds1("cds1", directory::BranchListFields()), choices(c), rules(r) {
    CopyRows(list, cds1);
  }
  ~Run() {
    if (thread.joinable()) {
      // The window goes while the run still goes: nothing may wait on a
      // server that does not answer.
      stop = true;
      db::CancelAll();
      db::AbortAll();
      thread.join();
      // Cleared after the join, not before: a statement still going on the thread must keep seeing
      // the request.
      db::ClearCancel();
    }
  }

  // Nothing may leave a thread's function, so a failure is kept in error for RunEnded to take up
  // after the join.
  void Work() noexcept {
    try {
      DistributionContext context{cds1, store, working_folder, 4};
      context.stop = [this] { return stop.load(); };
      // The context points into this Run, which therefore has to stay at one address until the
      // thread has ended; the window holds it by unique_ptr.
      context.ended = &ended;
      context.waits = &waits;
      ComputeBranches(branches, choices, context);
      if (!stop) {
        // The cover criterion alone can be refused once the branches are computed. A refusal
        // leaves them unsplit, and RunEnded then shows its text in place of a result.
        if (rules.rule == AllocationRule::Cover) refusal = CoverRefusal(branches);
        if (refusal.empty()) SplitBranches(branches, rules);
      }
    } catch (...) {
      error = std::current_exception();
    }
    // Stored last, after the branches, the refusal and the error: the window takes it as the sign
    // that it can join without a long wait.
    done = true;
  }

  memtable::Table cds1;
  ProcessChoices choices;
  SplitRules rules;
  std::filesystem::path working_folder;
  shell::TDados store;
  std::vector<DistributedBranch> branches;
  std::string refusal;
  std::exception_ptr error;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> ended{0};
  WaitBoard waits;  // whom the branches' runs wait on
  std::atomic<bool> done{false};
  // From here to cancelled_at the fields belong to the window's thread alone and need no atomics;
  // the worker learns of a cancel through stop and the database calls.
  bool cancelled = false;
  bool aborted = false;
  steady_clock::time_point cancelled_at{};
  std::thread thread;
};

TDistribuicao::TDistribuicao(const memtable::Table& cds1, ProcessChoices choices,
                             std::filesystem::path working_folder,
                             std::filesystem::path windows_folder, ui::Dialogs& dialogs,
                             QWidget* parent)
    : QDialog(parent),
      cds1_("cds1", directory::BranchListFields()),
      choices_(std::move(choices)),
      working_folder_(std::move(working_folder)),
      dialogs_(dialogs) {
  CopyRows(cds1, cds1_);
  setWindowTitle(QStringLiteral("Reposição de Estoque — Várias filiais"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);
  resize(1000, 600);

  CheckListBox1 = new QListWidget(this);
  for (std::size_t row = 0; row < cds1_.StoredRowCount(); ++row) {
    const memtable::Value number = cds1_.ValueAt(row, cds1_.FieldIndex("NUMERO"));
    // A row whose number is not a 32-bit integer, a null one for instance, gets no line in the
    // list and so cannot be run.
    if (!std::holds_alternative<std::int32_t>(number)) continue;
    const std::int32_t n = std::get<std::int32_t>(number);
    auto* item = new QListWidgetItem(
        QString::fromStdString(BranchFolderName(n) + " - " + TextAt(cds1_, row, "nome")),
        CheckListBox1);
    item->setData(Qt::UserRole, n);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  CheckListBox1->setFixedWidth(220);

  ComboBox1 = new QComboBox(this);
  // The position chosen here indexes kRules in StartRun: the two orders must stay the same.
  ComboBox1->addItems({QStringLiteral("Proporcional à necessidade"),
                       QStringLiteral("Prioridade (na ordem da lista)"),
                       QStringLiteral("Cobertura (dias de venda iguais)")});
  Edit1 = new QLineEdit(this);
  Edit1->setPlaceholderText(QStringLiteral("0 ou 10%"));
  Edit2 = new QLineEdit(this);
  Edit2->setPlaceholderText(QStringLiteral("0"));
  BitBtn1 = new QPushButton(QStringLiteral("Processar"), this);
  QFont bold = font;
  bold.setBold(true);
  bold.setPixelSize(14);
  BitBtn1->setFont(bold);
  BitBtn1->setMinimumHeight(30);
  pb1 = new QProgressBar(this);
  pb1->setTextVisible(false);
  // A range of 0 to 1 at value 0 shows an empty bar; a range of 0 to 0 would make Qt show it as
  // busy.
  pb1->setRange(0, 1);
  pb1->setValue(0);
  Label1 = new QLabel(this);
  const QString period = QString::fromStdString(
      "Período: " + ui::FormatDate(choices_.start) + " a " + ui::FormatDate(choices_.end) +
      (choices_.deduct_shipped ? ", descontando envios já efetivados" : ""));
  auto* period_label = new QLabel(period, this);

  auto* options = new QGridLayout;
  options->addWidget(period_label, 0, 0, 1, 2);
  options->addWidget(new QLabel(QStringLiteral("Critério:"), this), 1, 0);
  options->addWidget(ComboBox1, 1, 1);
  options->addWidget(new QLabel(QStringLiteral("Reserva na loja:"), this), 2, 0);
  options->addWidget(Edit1, 2, 1);
  options->addWidget(new QLabel(QStringLiteral("Mínimo por filial:"), this), 3, 0);
  options->addWidget(Edit2, 3, 1);
  options->addWidget(BitBtn1, 4, 0, 1, 2);
  options->addWidget(pb1, 5, 0, 1, 2);
  options->addWidget(Label1, 6, 0, 1, 2);
  options->setRowStretch(7, 1);

  StringGrid1 = new QTableWidget(0, 5, this);
  StringGrid1->setHorizontalHeaderLabels({QStringLiteral("Filial"), QStringLiteral("Nome"),
                                          QStringLiteral("Necessidade"), QStringLiteral("Alocado"),
                                          QStringLiteral("Falta")});
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The figures as wide as they need, the name taking what is left: at the
  // window's first size fixed widths left the name as "..." and cut "Falta".
  for (const int figure : {0, 2, 3, 4}) {
    StringGrid1->horizontalHeader()->setSectionResizeMode(figure, QHeaderView::ResizeToContents);
  }
  StringGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  StringGrid1->verticalHeader()->setDefaultSectionSize(18);

  auto* top = new QHBoxLayout;
  top->addWidget(CheckListBox1);
  top->addLayout(options);
  top->addWidget(StringGrid1, 1);

  Edit3 = new QLineEdit(this);
  Edit3->setPlaceholderText(QStringLiteral("código, produto ou cor"));
  auto* search = new QHBoxLayout;
  search->addWidget(new QLabel(QStringLiteral("Pesquisar:"), this));
  search->addWidget(Edit3, 1);

  keys_ = new DistributionKeysModel(this);
  DBGrid1 = new QTableView(this);
  DBGrid1->setModel(keys_);
  DBGrid1->verticalHeader()->hide();
  DBGrid1->verticalHeader()->setDefaultSectionSize(18);
  DBGrid1->horizontalHeader()->setSectionsClickable(true);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);

  Edit4 = new QLineEdit(
      QString::fromStdString((HandoffFolder(windows_folder) / "filiais").string()), this);
  BitBtn2 = new QPushButton(QStringLiteral("Gerar Orçamentos"), this);
  BitBtn2->setEnabled(false);
  BitBtn3 = new QPushButton(QStringLiteral("Fechar"), this);
  BitBtn4 = new QPushButton(QStringLiteral("Excel"), this);
  BitBtn4->setEnabled(false);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Pasta dos orçamentos:"), this));
  bottom->addWidget(Edit4, 1);
  bottom->addWidget(BitBtn2);
  bottom->addWidget(BitBtn4);
  bottom->addWidget(BitBtn3);

  auto* whole = new QVBoxLayout(this);
  whole->addLayout(top, 2);
  whole->addLayout(search);
  whole->addWidget(DBGrid1, 5);
  whole->addLayout(bottom);

  poll_ = new QTimer(this);
  poll_->setInterval(static_cast<int>(kPollEvery.count()));
  connect(poll_, &QTimer::timeout, this, [this] { FollowRun(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Handle(&TDistribuicao::BitBtn1Click); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { Handle(&TDistribuicao::BitBtn2Click); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { close(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { Handle(&TDistribuicao::BitBtn4Click); });
  connect(Edit3, &QLineEdit::textChanged, this, [this] { Handle(&TDistribuicao::Edit3Change); });
  connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { ui::RunHandler(dialogs_, [&] { DBGrid1TitleClick(column); }); });
}

// Defaulted here, where Run is complete, as the unique_ptr needs to delete it. Destroying the
// window with a run still going cancels, aborts and joins it in ~Run.
TDistribuicao::~TDistribuicao() = default;

void TDistribuicao::Handle(void (TDistribuicao::*handler)()) {
  ui::RunHandler(dialogs_, [&] { (this->*handler)(); });
}

void TDistribuicao::BitBtn1Click() {
  // One button does both: run_ is set from StartRun until RunEnded takes it, and a click in
  // between means cancel.
  if (run_) {
    CancelRun();
    return;
  }
  StartRun();
}

// Checks all the inputs before changing anything, so a refusal leaves the last result on the
// screen. Past the checks the old result is cleared, the Run is filled, and its thread is started
// last, when it has all it reads.
void TDistribuicao::StartRun() {
  SplitRules rules;
  // Qt gives -1 when nothing is selected; the clamp turns it into 0, the proportional criterion.
  rules.rule = kRules[std::clamp(ComboBox1->currentIndex(), 0, 2)];
  const std::string reserve = Edit1->text().trimmed().toStdString();
  // An empty field keeps the reserve that SplitRules starts with; the minimum below is treated
  // alike.
  if (!reserve.empty()) {
    const auto read = ParseReserve(reserve);
    if (!read) {
      dialogs_.ShowMessage(kBadReserve);
      return;
    }
    rules.reserve = *read;
  }
  const std::string minimum = Edit2->text().trimmed().toStdString();
  if (!minimum.empty()) {
    const auto read = ParseMinimum(minimum);
    if (!read) {
      dialogs_.ShowMessage(kBadMinimum);
      return;
    }
    rules.minimum = *read;
  }
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < CheckListBox1->count(); ++i) {
    const QListWidgetItem* item = CheckListBox1->item(i);
    // Taken from top to bottom, and kept in that order in the run's branches, as the priority
    // criterion goes by the list. With 1, 2 and 5 listed and 2 unchecked, the run gets 1 and 5.
    if (item->checkState() == Qt::Checked) numbers.push_back(item->data(Qt::UserRole).toInt());
  }
  if (numbers.empty()) {
    dialogs_.ShowMessage(kNoBranch);
    return;
  }
  // The period is the same for every branch: refused once, here.
  ProcessChoices check = choices_;
  // A throwaway copy: the first number and a dash fill the fields that belong to a single branch,
  // and choices_ stays as it was.
  check.branch_number = numbers.front();
  check.branch_name_shown = "-";
  if (const std::string refusal = rules::CheckChoices(check).refusal; !refusal.empty()) {
    dialogs_.ShowMessage(refusal);
    return;
  }

  ClearResult();
  run_ = std::make_unique<Run>(cds1_, choices_, rules);
  run_->working_folder = working_folder_;
  run_->branches.resize(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) run_->branches[i].number = numbers[i];
  SetBusy(true);
  BitBtn1->setText(QStringLiteral("Cancelar"));
  pb1->setRange(0, static_cast<int>(numbers.size()));
  pb1->setValue(0);
  Label1->setText(QStringLiteral("Calculando as filiais: 0 de %1…").arg(numbers.size()));
  // A request left from an earlier cancel would stop this run's first statements, so it is cleared
  // before the thread starts.
  db::ClearCancel();
  poll_->start();
  Run& run = *run_;
  try {
    run.thread = std::thread([&run] { run.Work(); });
  } catch (const std::system_error&) {
    // The window does not answer meanwhile. done is set on return, so the next poll ends the run
    // as it would a threaded one, with no thread to join.
    run.Work();  // no thread to be had: the run here
  }
}

// Called by the timer, and sees the run in one of three states: ended, which hands over to
// RunEnded; going, which renews the count or names the wait; or cancelled, which waits for the end
// and cuts the connections if it is late.
void TDistribuicao::FollowRun() {
  if (!run_) return;
  Run& run = *run_;
  if (run.done) {
    RunEnded();
    return;
  }
  if (!run.cancelled) {
    const auto ended = static_cast<int>(run.ended.load());
    pb1->setValue(ended);
    QString text =
        QStringLiteral("Calculando as filiais: %1 de %2…").arg(ended).arg(run.branches.size());
    // A branch that has told nothing for a while: whom it waits on, in place
    // of the count (the bar still shows it), as the main screen does; a long
    // address on the narrow label gives up its middle, not its end, and the
    // whole text is in the tooltip.
    if (const std::string waiting = run.waits.Longest(steady_clock::now()); !waiting.empty())
      text = QString::fromStdString(waiting);
    const QString shown = Label1->fontMetrics().elidedText(text, Qt::ElideMiddle, Label1->width());
    Label1->setText(shown);
    Label1->setToolTip(text);
    return;
  }
  // aborted lets AbortAll be called once per run from here. Cancelled at 0 ms, a poll at 480
  // leaves the connections alone and the one at 520 closes them.
  if (!run.aborted && steady_clock::now() - run.cancelled_at >= kAbortAfter) {
    run.aborted = true;
    db::AbortAll();
  }
}

// Asks for the end without waiting for it: run_ stays until a poll finds it done. The button, Esc
// and the closing of the window all come here, and a repeated call returns at once, so
// cancelled_at is not moved and the abort is not put off.
void TDistribuicao::CancelRun() {
  if (!run_ || run_->cancelled) return;
  run_->cancelled = true;
  run_->cancelled_at = steady_clock::now();
  // Set before the statements are stopped, so that the run, thrown out of one, already finds it is
  // to go no further.
  run_->stop = true;
  BitBtn1->setEnabled(false);
  Label1->setText(QStringLiteral("Cancelando…"));
  Label1->setToolTip(QString());
  db::CancelAll();
}

void TDistribuicao::RunEnded() {
  poll_->stop();
  // Taken out first: with the timer stopped and run_ empty, nothing shown below can find a run
  // going, and the Run is freed whichever way the method is left.
  std::unique_ptr<Run> run = std::move(run_);
  if (run->thread.joinable()) run->thread.join();
  db::ClearCancel();
  // branches_ was emptied by StartRun, so the hand-off and Excel buttons stay disabled here until
  // ShowResult has rows.
  SetBusy(false);
  BitBtn1->setText(QStringLiteral("Processar"));
  BitBtn1->setEnabled(true);
  pb1->setValue(0);
  Label1->clear();
  Label1->setToolTip(QString());
  // Comes before the error: statements cut off by a cancel may well have thrown, and that is not
  // told as a failure. A result finished just before the cancel is dropped as well.
  if (run->cancelled) {
    dialogs_.ShowMessage(kCancelled);
    return;
  }
  if (run->error) std::rethrow_exception(run->error);
  // The branches left out, each with its messages, in one box.
  std::string told;
  for (const DistributedBranch& b : run->branches) {
    for (const std::string& m : b.messages) told += BranchLabel(b) + ": " + m + "\n";
  }
  if (!run->refusal.empty()) {
    dialogs_.ShowMessage(run->refusal);
    return;
  }
  branches_ = std::move(run->branches);
  ShowResult();
  if (!told.empty()) dialogs_.ShowMessage(told.substr(0, told.size() - 1));
}

void TDistribuicao::ShowResult() {
  keys_->Fill(branches_);
  // The search field stays enabled during a run, so what it holds now is applied to the new rows.
  keys_->SetSearch(Edit3->text().toStdString());
  double need = 0, given = 0;
  int rows = 0;
  // Branches left out get no row, and one more is added for the total: of four branches with one
  // left out, rows is 3 and the table has 4.
  for (const DistributedBranch& b : branches_) rows += b.computed ? 1 : 0;
  StringGrid1->setRowCount(rows + 1);
  int row = 0;
  const auto put = [&](int column, const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StringGrid1->setItem(row, column, item);
  };
  for (const DistributedBranch& b : branches_) {
    if (!b.computed) continue;
    put(0, QString::fromStdString(BranchFolderName(b.number)), false);
    put(1, QString::fromStdString(b.name), false);
    put(2, Quantity(b.need), true);
    put(3, Quantity(b.given), true);
    // The shortage stops at zero: need 12 with 9 given shows 3, need 5 with 8 given shows 0.
    put(4, Quantity(std::max(b.need - b.given, 0.0)), true);
    need += b.need;
    given += b.given;
    ++row;
  }
  put(0, QString(), false);
  put(1, QStringLiteral("Total"), false);
  put(2, Quantity(need), true);
  put(3, Quantity(given), true);
  put(4, Quantity(std::max(need - given, 0.0)), true);
  DBGrid1->resizeColumnsToContents();
  BitBtn2->setEnabled(rows > 0);
  BitBtn4->setEnabled(rows > 0);
}

void TDistribuicao::ClearResult() {
  branches_.clear();
  keys_->Clear();
  StringGrid1->setRowCount(0);
  BitBtn2->setEnabled(false);
  BitBtn4->setEnabled(false);
}

// BitBtn1 is not touched here, as it has to stay clickable as the cancel button; CancelRun and
// RunEnded see to it.
void TDistribuicao::SetBusy(bool busy) {
  CheckListBox1->setEnabled(!busy);
  ComboBox1->setEnabled(!busy);
  Edit1->setEnabled(!busy);
  Edit2->setEnabled(!busy);
  Edit4->setEnabled(!busy);
  BitBtn2->setEnabled(!busy && !branches_.empty());
  BitBtn4->setEnabled(!busy && !branches_.empty());
  BitBtn3->setEnabled(!busy);
}

void TDistribuicao::BitBtn2Click() {
  if (run_ || branches_.empty()) return;
  if (dialogs_.AskYesNo("ATENÇÃO", kAskHandOff) != ui::Answer::Yes) return;
  const std::filesystem::path output = Edit4->text().trimmed().toStdString();
  // Outside the try below: a failure to prepare the output folder ends the hand-off before a
  // branch is written.
  PrepareBranchFolders(output);
  std::string report = "Orçamentos gravados em " + output.string() + ":";
  std::string failed;
  for (DistributedBranch& b : branches_) {
    if (!b.computed) continue;
    if (b.grid->RecordCount() == 0) {
      report += "\n" + BranchLabel(b) + ": nenhuma venda no período; nenhum orçamento gravado.";
      continue;
    }
    try {
      // Puts the allocated quantities into the branch's own grid, which WriteBranchFolder is given
      // next, so the order matters.
      PutAllocatedInGrid(b);
      const HandoffResult written =
          WriteBranchFolder(output, b.number, *b.grid, b.cnpj, choices_.sale_type_code);
      report += "\n" + BranchLabel(b) + ": pasta " + BranchFolderName(b.number) +
                " (itens: " + std::to_string(written.items) +
                ", cores: " + std::to_string(written.colour_rows) + ")";
    } catch (const std::exception& e) {
      // One branch's failure does not stop the others: it is gathered here and listed at the end
      // of the report.
      failed += "\n" + BranchLabel(b) + ": " + e.what();
    }
  }
  if (!failed.empty()) report += "\n\nNão gravados:" + failed;
  dialogs_.ShowMessage(report);
}

void TDistribuicao::BitBtn4Click() {
  if (run_ || branches_.empty()) return;
  spreadsheet::WorkbookOptions options =
      spreadsheet::WorkbookOptions::FromSettings(env::CurrentSettings());
  options.dialogs = &dialogs_;
  // With no viewer the workbook opens nowhere: the user is told where it is.
  if (options.viewer.empty() || options.viewer == "none") {
    options.saved = [this](const std::filesystem::path& path) {
      dialogs_.ShowMessage("A planilha foi gravada em \"" + path.string() + "\".");
    };
  }
  DistributionWorkbook(branches_, choices_, options);
}

void TDistribuicao::DBGrid1TitleClick(int column) { keys_->ClickTitle(column); }

void TDistribuicao::Edit3Change() { keys_->SetSearch(Edit3->text().toStdString()); }

void TDistribuicao::closeEvent(QCloseEvent* event) {
  // A run going is cancelled first; the window closes once it has ended.
  if (run_) {
    CancelRun();
    // The window has to outlive its run; once RunEnded has emptied run_, a close goes through to
    // QDialog.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TDistribuicao::reject() {
  if (run_) {
    CancelRun();  // Esc while a run goes cancels it
    return;
  }
  QDialog::reject();
}

// The main screen's button: the window over it, with the screen's branch
// list and choices; it goes when closed.
void TSimulaVenda::BitBtn5Click() {
  if (RunGoing()) return;
  auto* window =
      new TDistribuicao(cds1, ChoicesShown(), folders_.working, folders_.windows, dialogs_, this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  // Set before show, since a change of modality on a visible window takes effect only once it is
  // hidden and shown again.
  window->setWindowModality(Qt::WindowModal);
  window->show();
}

}  // namespace replenishment
