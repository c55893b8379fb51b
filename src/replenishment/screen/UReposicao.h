// TSimulaVenda, the screen "Reposição de Estoque": its widgets, its tables
// and its handlers. The widgets are laid out in the form UReposicao.ui and
// finished in UReposicao.cpp with what a form cannot hold; the handlers
// live in files named after what they do (UReposicao_preparation.cpp,
// UReposicao_computation.cpp, ...), each reading the widgets and calling the
// function of its step.
#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memtable/memtable.h"
#include "platform/spreadsheet/automation.h"
#include "replenishment/drilldown/documents.h"
#include "replenishment/grid/grid_edits.h"
#include "replenishment/run/computation.h"
#include "ui_UReposicao.h"

class QShortcut;
class QTimer;

namespace directory {
class Tquorin_param;
}
namespace shell {
class TDados;
}
namespace ui {
class Dialogs;
class QtDialogs;
class QtProgress;
}  // namespace ui

namespace replenishment {

class FormAnchors;
class GridModel;
class GridViewModel;
struct QuotationTables;

struct ScreenFolders {
  std::filesystem::path working;  // the saved choices and the override file
  std::filesystem::path windows;  // its "temp" receives the hand-off files
};

class TSimulaVenda : public QDialog, public Ui::TSimulaVenda {
 public:
  // dialogs: where messages go; nullptr shows them in message boxes over the
  // screen.
  TSimulaVenda(shell::TDados& dados, ScreenFolders folders, ui::Dialogs* dialogs = nullptr,
               QWidget* parent = nullptr);
  ~TSimulaVenda() override;
  // The first showing opens at a size the display holds (PlaceOnDisplay).
  void setVisible(bool visible) override;

  // The widgets, by the names the handlers use, come from the form
  // (UReposicao.ui); the timer is no widget.
  QTimer* Timer1;

  // ---- tables
  memtable::Table cds1;    // branch list
  memtable::Table cds2;    // the choices record, one row never posted
  memtable::Table Table1;  // sale types of the store
  memtable::Table cds3;    // the replenishment grid
  memtable::Table cds4;    // the short report
  GridModel& GridModelOf() { return *grid_model_; }
  // The picked branch's attachment made ahead of its run; none before a pick.
  const BranchLink* WarmLinkOf() const { return branch_link_.get(); }
  // The model DBGrid1 shows: the grid sorted and narrowed as the user asked.
  GridViewModel& GridViewOf() { return *grid_view_; }
  // The cds3 row an index of DBGrid1 shows; -1 for none.
  int GridRowOf(const QModelIndex& index) const;

  // What the last run kept besides the grid.
  const GridSummary& Summary() const { return summary_; }
  const std::string& CustomerNumber() const { return customer_number_; }

  // ---- handlers (each entered through the one error wrapper)
  void FormShow();
  void FormClose();
  void BitBtn1Click();  // Processar, or Cancelar while it runs
  void BitBtn2Click();  // Sair
  void BitBtn3Click();  // Excel Resumido
  void BitBtn4Click();  // Excel Completo
  void Button1Click();  // Gerar Orçamento
  void BitBtn5Click();  // Várias filiais… (UDistribuicao.cpp)
  void BitBtn6Click();  // Histórico (UReposicao_history.cpp)
  void Timer1Timer();
  void DBEdit1Change();  // a choice changed
  void DBEdit2Change();  // the sale-type code shown changed
  void Edit1Change();    // the search or a filter changed
  void DBGrid1TitleClick(int column);

  // The choices as the widgets show them.
  ProcessChoices ChoicesShown() const;
  // Shows the choices record in the bound widgets.
  void ShowChoices();
  // The display the window opens on (its free area); by default the
  // screen's. Set it before the screen is shown.
  void SetDisplayArea(const QRect& area) { display_area_ = area; }
  // Each grid column as wide as what it shows now (the least widths kept).
  void FitGridColumns();

  // "Repor para N dias" (CheckBox4, SpinEdit1) as ticked: the deduct box
  // off and disabled, saying why, and the days enabled; or back.
  void ShowCoverMode();
  // The commands a running step must not let start under it.
  void SetCommandsEnabled(bool enabled);
  // Where the reports go; by default the workbook backend of the settings.
  void SetSpreadsheetFactory(spreadsheet::ApplicationFactory factory) {
    spreadsheet_factory_ = std::move(factory);
  }
  // ITEM_PED and COR_PED, filled and closed by each hand-off.
  QuotationTables& Quotation() { return *quotation_; }

  // A "Processar" started and not yet ended: its database work runs on a
  // thread of its own while the screen answers (UReposicao_run.cpp).
  bool RunGoing() const { return run_ != nullptr; }
  // "Cancelar" (and Esc) while a run is going: stops its statements and
  // gives the screen back empty within 2 seconds.
  void CancelRun();
  // Stops a run still going at once and waits for its thread, showing
  // nothing: for a showing that ended without the screen's closing (the
  // host's event loop quit), before the data module goes.
  void EndRunNow();
  // Where the runs started from now on tell their steps (computation_steps.h),
  // for holding one side of a run; nullptr for nobody. Set it while no run
  // is going.
  void ObserveRunSteps(steps::StepObserver* observer) { run_steps_ = observer; }

  // ---- quantities a person decides before the grid goes on
  // (UReposicao_edits.cpp): a row's "Saldo à Enviar" typed over (0 up to the
  // store's stock; a message otherwise, and false) or the row left out.
  const GridEdits& Edits() const { return edits_; }
  bool EditSendable(std::size_t grid_row, const QString& typed);
  void ExcludeRow(std::size_t grid_row);
  void RestoreRow(std::size_t grid_row);
  // The grid as it goes on: cds3 with the changes applied.
  void EditedCopy(memtable::Table& out) const;
  // Before a new run or a choice change drops changes: asks; true to go on.
  bool MayDropEdits();

  // ---- windows a grid cell opens, open only while the grid holds the run
  // they were read from (UReposicao_drilldown.cpp)
  // "Grade do produto" of the cell's row: double click, Enter.
  void OpenProductMatrix(const QModelIndex& view_index);
  // "Documentos" behind an "Orç.Venda", "Devolução" or "Já Enviado" cell:
  // the context menu, Ctrl+Enter.
  void OpenDocuments(const QModelIndex& view_index);
  // Whether a cell has documents to show.
  bool HasDocuments(const QModelIndex& view_index) const;
  // Closes every such window; a new run or a change of choice does.
  void CloseDrillDowns();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Enter moves on from a box and presses a focused button. Esc outside an
  // open list or calendar (those close themselves) does nothing: the screen
  // closes only by "&Sair", the close box, the timer and a hand-off.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildWidgets();
  void ConnectHandlers();
  void BuildViewWidgets();
  void ConnectViewHandlers();
  void ShowViewLegend();
  // "Em orçamento" shown while the grid holds a run whose branch has open
  // proposals in the journal.
  void ShowPendingColumn();
  // The legend's captions packed from the band's right edge; again after
  // each caption change and resize.
  void LayOutLegend();
  // First showing: the opening size on the display, centred.
  void PlaceOnDisplay();
  void Handle(void (TSimulaVenda::*handler)());
  // The control Tab goes to from a widget.
  QWidget* NextTabStop(QWidget* from) const;
  // qtd while the grid has no rows: the run's total in the grid's quantity
  // picture (ShowViewLegend shows the grid's own once it has rows).
  void SetTotalCaption(double total);
  void ConnectDrillDowns();
  bool GridKeyPressed(QEvent* event);
  void ShowGridMenu(const QPoint& pos);
  void Keep(QDialog* window);
  void FillBranchLookup();
  void FillSaleTypeLookup();
  void ChoiceEdited(const char* field, const QString& text);
  // The workbook backend of the settings, saving under name.
  spreadsheet::ApplicationFactory SpreadsheetFactory(const std::string& name);
  // "Excel Resumido" or, full, "Excel Completo".
  void ExportReport(bool full);

  // While a step lets the event loop run (hand-off, reports), no command can
  // start and the screen cannot close under it; all comes back however the
  // step ends.
  class BusyGuard {
   public:
    explicit BusyGuard(TSimulaVenda& screen) : screen_(screen) { screen_.SetBusy(true); }
    ~BusyGuard() { screen_.SetBusy(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

   private:
    TSimulaVenda& screen_;
  };
  void SetBusy(bool busy);
  void EditsChanged(std::size_t grid_row);
  // Puts the choices the grid was computed with back into the widgets.
  void ShowRunChoices();
  // Period shortcuts beside the dates.
  void BuildPeriodMenu();
  void SetPeriod(const QDate& first, const QDate& last);

  class ProcessRun;
  void SetUpRun();
  void StartRun();
  void FollowRun();
  void RunEnded();
  void GiveBackCancelled();
  void ShowRunResult(ProcessRun& run);
  void EmptyGrid();
  void ShowCancelled(bool tell);
  void RestoreAfterRun();
  // Closing while a run is going; false while the close has to wait.
  bool MayCloseDuringRun();

  shell::TDados& dados_;
  ScreenFolders folders_;
  std::unique_ptr<ui::QtDialogs> own_dialogs_;
  ui::Dialogs& dialogs_;
  std::unique_ptr<ui::QtProgress> progress_;
  std::unique_ptr<QuotationTables> quotation_;
  spreadsheet::ApplicationFactory spreadsheet_factory_;
  bool busy_ = false;
  GridEdits edits_;
  bool showing_run_choices_ = false;  // a choice put back is no change
  std::string total_caption_ = "0";   // qtd while the grid has no rows
  std::unique_ptr<GridModel> grid_model_;
  std::unique_ptr<GridViewModel> grid_view_;
  int kept_grid_row_ = -1;  // the selected row, kept across sorts and filters
  int kept_column_ = 0;
  std::unique_ptr<FormAnchors> anchors_;
  std::vector<int> least_widths_;  // of each grid column
  std::optional<QRect> display_area_;
  std::unique_ptr<directory::Tquorin_param> holder_;
  std::string customer_number_;
  GridSummary summary_;
  // What the grid holds was computed from this; empty when it holds no run.
  std::optional<RunOrigin> run_origin_;
  // The open matrix and document windows.
  std::vector<QPointer<QDialog>> drilldowns_;
  bool shown_ = false;          // FormShow ran
  bool placed_ = false;         // sized for the display
  bool choices_ready_ = false;  // the choices record exists, so closing saves it
  bool closed_ = false;         // the close step went through
  bool cover_shown_ = false;           // ShowCoverMode showed the cover mode
  bool deduct_before_cover_ = false;   // the deduct box's tick when the cover began
  std::unique_ptr<ProcessRun> run_;
  // The picked branch's attachment, made while the person sets the rest.
  std::unique_ptr<BranchLink> branch_link_;
  // Starts it for the branch the choices name, once the list is loaded.
  void WarmBranch();
  QShortcut* escape_cancels_ = nullptr;  // Esc during a run; a child of the screen
  steps::StepObserver* run_steps_ = nullptr;
};

}  // namespace replenishment
