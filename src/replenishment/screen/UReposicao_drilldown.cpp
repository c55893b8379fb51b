// The windows a grid cell opens: "Grade do produto" (double click, Enter)
// and "Documentos" (the context menu, Ctrl+Enter). They belong to the run the
// grid holds: a new run or a change of choice closes them.
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>

#include "platform/ui/handler.h"
#include "replenishment/drilldown/documents.h"
#include "replenishment/drilldown/product_matrix.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/rules/tables.h"
#include "replenishment/screen/UReposicao.h"
#include "replenishment/screen/drilldown_windows.h"
#include "replenishment/screen/wait_cursor.h"

namespace replenishment {
namespace {

// A grid cell: its cds3 row, and the field its column shows (empty for a
// column of the view's own, such as "Falta").
struct GridCell {
  std::size_t row = 0;
  std::string_view field;
};

std::optional<GridCell> CellOf(const memtable::Table& cds3, int grid_row, int column) {
  if (grid_row < 0 || !cds3.Active() || static_cast<std::size_t>(grid_row) >= cds3.StoredRowCount())
    return std::nullopt;
  GridCell cell{static_cast<std::size_t>(grid_row), {}};
  const auto& columns = GridColumns();
  if (column >= 0 && static_cast<std::size_t>(column) < columns.size()) {
    cell.field = columns[static_cast<std::size_t>(column)].field;
  }
  return cell;
}

}  // namespace

void TSimulaVenda::ConnectDrillDowns() {
  connect(DBGrid1, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenProductMatrix(index); });
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DBGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowGridMenu(pos); });
  DBGrid1->installEventFilter(this);
}

bool TSimulaVenda::GridKeyPressed(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
    // Del leaves the row out of the sending; again, puts it back.
    const int row = GridRowOf(DBGrid1->currentIndex());
    if (row < 0) return true;
    const auto r = static_cast<std::size_t>(row);
    if (edits_.Excluded(r)) {
      RestoreRow(r);
    } else {
      ExcludeRow(r);
    }
    return true;
  }
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  const QModelIndex current = DBGrid1->currentIndex();
  if (key->modifiers() & Qt::ControlModifier) {
    OpenDocuments(current);
  } else {
    OpenProductMatrix(current);
  }
  return true;
}

void TSimulaVenda::ShowGridMenu(const QPoint& pos) {
  const QModelIndex index = DBGrid1->indexAt(pos);
  if (!index.isValid() || !run_origin_ || busy_) return;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The keys that do the same from the grid, after a tab as a menu shows
  // them (the shortcut's own text would be Qt's English key names).
  const QPersistentModelIndex cell(index);
  QAction* matrix = menu->addAction(QStringLiteral("Grade do produto\tEnter"));
  connect(matrix, &QAction::triggered, this, [this, cell] { OpenProductMatrix(cell); });
  QAction* documents = menu->addAction(QStringLiteral("Documentos\tCtrl+Enter"));
  documents->setEnabled(HasDocuments(index));
  connect(documents, &QAction::triggered, this, [this, cell] { OpenDocuments(cell); });
  // What goes: the row's quantity typed over, the row left out, undone.
  menu->addSeparator();
  const int grid_row = GridRowOf(index);
  const auto row = static_cast<std::size_t>(std::max(grid_row, 0));
  QAction* change = menu->addAction(QStringLiteral("Alterar Saldo à Enviar\tF2"));
  connect(change, &QAction::triggered, this, [this, cell] {
    const QModelIndex sendable = cell.sibling(cell.row(), grid_model_->SendableColumn());
    DBGrid1->setCurrentIndex(sendable);
    DBGrid1->edit(sendable);
  });
  const bool excluded = edits_.Excluded(row);
  QAction* leave = menu->addAction(excluded ? QStringLiteral("Incluir de novo no envio\tDel")
                                            : QStringLiteral("Excluir do envio\tDel"));
  connect(leave, &QAction::triggered, this,
          [this, row, excluded] { excluded ? RestoreRow(row) : ExcludeRow(row); });
  QAction* undo = menu->addAction(QStringLiteral("Desfazer a alteração da linha"));
  undo->setEnabled(edits_.Of(row) != nullptr);
  connect(undo, &QAction::triggered, this, [this, row] { RestoreRow(row); });
  menu->popup(DBGrid1->viewport()->mapToGlobal(pos));
}

void TSimulaVenda::Keep(QDialog* window) {
  std::erase_if(drilldowns_, [](const QPointer<QDialog>& w) { return w.isNull(); });
  drilldowns_.emplace_back(window);
  window->show();
  window->raise();
  window->activateWindow();
}

void TSimulaVenda::CloseDrillDowns() {
  for (const QPointer<QDialog>& window : drilldowns_) {
    if (window) window->close();
  }
  drilldowns_.clear();
}

bool TSimulaVenda::HasDocuments(const QModelIndex& view_index) const {
  const auto cell = CellOf(cds3, GridRowOf(view_index), view_index.column());
  // "Já Enviado" is empty when the run did not read the shipments.
  return run_origin_ && cell && DocumentColumnOf(cell->field) &&
         !std::holds_alternative<std::monostate>(
             cds3.ValueAt(cell->row, cds3.FieldIndex(cell->field)));
}

void TSimulaVenda::OpenProductMatrix(const QModelIndex& view_index) {
  ui::RunHandler(dialogs_, [&] {
    const auto cell = CellOf(cds3, GridRowOf(view_index), view_index.column());
    // Nothing starts under a step that lets the event loop run.
    if (!run_origin_ || !cell || busy_) return;
    const ProductMatrix matrix =
        BuildProductMatrix(cds3, TextAt(cds3, cell->row, "CODIGO"), &summary_.branch);
    Keep(new ProductMatrixWindow(matrix, CaptionOf(run_origin_->choices), this));
  });
}

void TSimulaVenda::OpenDocuments(const QModelIndex& view_index) {
  ui::RunHandler(dialogs_, [&] {
    if (!HasDocuments(view_index) || busy_) return;
    const GridCell cell = *CellOf(cds3, GridRowOf(view_index), view_index.column());
    const DocumentColumn column = *DocumentColumnOf(cell.field);
    DocumentKey key{TextAt(cds3, cell.row, "CODIGO"), TextAt(cds3, cell.row, "TAMANHO"), 0};
    const memtable::Value colour = cds3.ValueAt(cell.row, cds3.FieldIndex("COR"));
    if (const auto* number = std::get_if<std::int32_t>(&colour)) key.colour = *number;
    const memtable::Value value = cds3.ValueAt(cell.row, cds3.FieldIndex(cell.field));
    std::optional<double> figure;
    if (const auto* number = std::get_if<double>(&value)) figure = *number;
    const RunOrigin origin = *run_origin_;
    DocumentList list;
    {
      WaitCursor wait;
      list = ReadDocuments(dados_, dialogs_, origin, column, key, figure);
    }
    if (!list.read) return;
    Keep(new DocumentsWindow(list, TitleOf(column), key, TextAt(cds3, cell.row, "NOME"),
                             TextAt(cds3, cell.row, "NOME_COR"), CaptionOf(origin.choices), this));
  });
}

}  // namespace replenishment
