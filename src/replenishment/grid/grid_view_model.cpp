/*
 * Presents the rows a GridView selects as a Qt table, turning each shown position into a cds3 row
 * before fetching a cell. The leading columns are delegated to the cell model under the same
 * column numbers, while the shortfall, branch and pending columns are made here. Signals of the
 * cell model and the user's sorts and filters all end in a model reset around a change of the
 * view, so attached views never see it half changed. Typed quantities are passed to the edit
 * handler by cds3 row, not by shown position.
 */
#include "replenishment/grid/grid_view_model.h"

#include <QColor>
#include <QFont>

#include "platform/format/format.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/rules/tables.h"

namespace replenishment {

GridViewModel::GridViewModel(GridModel& cells, const memtable::Table& grid,
                             const std::vector<BranchFigures>* branch, const GridEdits* edits,
                             QObject* parent)
    : QAbstractTableModel(parent), cells_(cells), grid_(grid), view_(grid, branch, edits) {
  // The view's own constructor reads every stored row. This cuts it back to the rows the cell
  // model has announced, because data() later asks that model for cells by row.
  view_.Reset(static_cast<std::size_t>(cells_.rowCount()));
  // cds3 emptied or re-created: the sort goes, search and filters stay.
  connect(&cells_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    // From here on the view's row numbers refer to a filling that is going away, so rowCount
    // reports 0 and IndexOfGridRow finds nothing while this is set.
    source_resetting_ = true;
    keeps_rows_ = false;
    beginResetModel();
  });
  connect(&cells_, &QAbstractItemModel::modelReset, this, [this] {
    view_.Reset(static_cast<std::size_t>(cells_.rowCount()));
    endResetModel();
    source_resetting_ = false;
    // Set back only after endResetModel, so that listeners to modelReset can still read that the
    // rows were not kept.
    keeps_rows_ = true;
  });
  // Rows announced or changed: read again in the same sort and filters.
  const auto refresh = [this] {
    // The limit is again the announced row count, not the stored one. A single changed cell also
    // takes this path, since it may alter the sort, the filters and the totals.
    Change(true, [this] { view_.Refresh(static_cast<std::size_t>(cells_.rowCount())); });
  };
  connect(&cells_, &QAbstractItemModel::rowsInserted, this, refresh);
  connect(&cells_, &QAbstractItemModel::dataChanged, this, refresh);
}

// The one way to change the view outside a source reset. keeps_rows_ is set before beginResetModel
// so that listeners to both reset signals can read it, and the change runs between the two calls
// because row numbers and counts shift in it.
template <typename Fn>
void GridViewModel::Change(bool keeps_rows, Fn&& change) {
  keeps_rows_ = keeps_rows;
  beginResetModel();
  change();
  endResetModel();
  keeps_rows_ = true;
}

// A valid parent has no rows because a table's cells have no children.
int GridViewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || source_resetting_ ? 0 : static_cast<int>(view_.ShownCount());
}

// The pending column lies just past the view's own columns, so GridView knows nothing of it, and
// columnCount adds 1 for it.
int GridViewModel::PendingColumn() { return GridView::ColumnCount(); }

int GridViewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : GridView::ColumnCount() + 1;
}

QVariant GridViewModel::data(const QModelIndex& index, int role) const {
  // GridRow indexes without a check, so this bound is what protects it. It also covers a source
  // reset, when rowCount is 0 and an index from before may still be asked for.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const std::size_t row = view_.GridRow(static_cast<std::size_t>(index.row()));
  if (index.column() == PendingColumn()) {
    if (role != Qt::DisplayRole) return FigureData(row, role);
    const memtable::Value v = grid_.ValueAt(row, grid_.FieldIndex(PendingGridColumn().field));
    // A cell that holds no double, an empty one included, shows as an empty text and not as 0.
    const auto* pending = std::get_if<double>(&v);
    return pending ? QString::fromStdString(ui::FormatFloat(kQuantityPicture, *pending))
                   : QString();
  }
  if (index.column() < GridView::ShortfallColumn()) {
    // The row is the cds3 row and the column is passed on unchanged, which holds because the
    // view's first columns are the grid's, in the same order.
    return cells_.data(cells_.index(static_cast<int>(row), index.column()), role);
  }
  if (index.column() > GridView::ShortfallColumn()) return BranchData(row, index.column(), role);
  const double shortfall = view_.ShortfallOf(row);
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(ui::FormatFloat(kQuantityPicture, shortfall));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    case Qt::ForegroundRole:
      return shortfall > 0 ? QColor(Qt::red) : QColor(Qt::black);
    case Qt::FontRole: {
      // The font is borrowed from the row's first cell, which the colouring rule may have made
      // bold. setBold therefore sets the weight both ways: bold above 0, regular otherwise.
      QFont font = cells_.data(cells_.index(static_cast<int>(row), 0), Qt::FontRole).value<QFont>();
      font.setBold(shortfall > 0);
      return font;
    }
    default:
      return {};
  }
}

// Only the text differs between the three branch columns; the other roles go to FigureData. A row
// without figures gives an empty text.
QVariant GridViewModel::BranchData(std::size_t row, int column, int role) const {
  if (role != Qt::DisplayRole) return FigureData(row, role);
  const BranchFigures* f = view_.FiguresOf(row);
  if (f == nullptr) return QString();
  return QString::fromStdString(column == GridView::BranchStockColumn() ? StockText(*f)
                                : column == GridView::SpeedColumn()     ? SpeedText(*f)
                                                                        : CoverText(*f));
}

// The columns outside cds3's own (pending, branch figures) are black
// right-aligned figures in the row's font.
QVariant GridViewModel::FigureData(std::size_t row, int role) const {
  switch (role) {
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    case Qt::ForegroundRole:
      return QColor(Qt::black);
    case Qt::FontRole:
      // Unlike the shortfall, these cells keep the weight of the row's first cell as it is.
      return cells_.data(cells_.index(static_cast<int>(row), 0), Qt::FontRole);
    default:
      return {};
  }
}

QVariant GridViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section == PendingColumn()) {
    if (role == Qt::DisplayRole) return QString::fromUtf8(PendingGridColumn().title);
    if (role == Qt::FontRole) return cells_.headerData(0, orientation, role);
    return {};
  }
  // Row headings and the leading column titles come from the cell model; a vertical section is
  // passed on as the shown position.
  if (orientation != Qt::Horizontal || section < GridView::ShortfallColumn()) {
    return cells_.headerData(section, orientation, role);
  }
  if (section > GridView::ShortfallColumn()) {
    if (role == Qt::DisplayRole) {
      return QString::fromUtf8(section == GridView::BranchStockColumn() ? kBranchStockTitle
                               : section == GridView::SpeedColumn()     ? kSpeedTitle
                                                                        : kCoverTitle);
    }
    // Titles of the added columns take the font of the first title, so they follow
    // GridModel::SetFonts.
    if (role == Qt::FontRole) return cells_.headerData(0, orientation, role);
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
      return QStringLiteral("Falta");
    case Qt::FontRole: {
      QFont font = cells_.headerData(0, orientation, role).value<QFont>();
      font.setBold(true);
      return font;
    }
    default:
      return {};
  }
}

void GridViewModel::ClickTitle(int column) {
  // The view would take this column as out of range and do nothing, but Change would still reset
  // the model, so the click is dropped before that.
  if (column == PendingColumn()) return;
  Change(true, [&] { view_.ClickTitle(column); });
}

void GridViewModel::SetFilter(GridFilter filter) {
  Change(true, [&] { view_.SetFilter(std::move(filter)); });
}

// An index of another model, such as the cell model, is refused: its row would be a different kind
// of number and would be mapped to the wrong cds3 row.
int GridViewModel::GridRowOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() >= rowCount()) return -1;
  return static_cast<int>(view_.GridRow(static_cast<std::size_t>(index.row())));
}

// The opposite of GridRowOf. Callers can use it after a reset to find a row again by its cds3
// number, since the shown position may have changed or the row may be hidden.
QModelIndex GridViewModel::IndexOfGridRow(int grid_row, int column) const {
  if (grid_row < 0 || source_resetting_) return {};
  const auto shown = view_.ShownPosition(static_cast<std::size_t>(grid_row));
  return shown ? index(static_cast<int>(*shown), column) : QModelIndex();
}

QString GridViewModel::CountCaption() const {
  const auto count = [](std::size_t n) {
    return QString::fromStdString(ui::FormatFloat("#,##0", static_cast<double>(n)));
  };
  const std::size_t total = view_.TotalCount();
  // Singular or plural goes by the whole count, not the shown one: with one row in the grid and
  // none shown the text is "0 de 1 item".
  const QString all =
      count(total) + (total == 1 ? QStringLiteral(" item") : QStringLiteral(" itens"));
  return view_.Narrowed() ? count(view_.ShownCount()) + QStringLiteral(" de ") + all : all;
}

namespace {

// The long form depends on a search or filter being on, not on rows being hidden, so a filter that
// every row passes gives "435 de 435".
QString PartOfWhole(bool narrowed, double shown, double whole) {
  const auto text = [](double v) {
    return QString::fromStdString(ui::FormatFloat(kQuantityPicture, v));
  };
  return narrowed ? text(shown) + QStringLiteral(" de ") + text(whole) : text(whole);
}

}  // namespace

QString GridViewModel::ShortfallCaption() const {
  return PartOfWhole(view_.Narrowed(), view_.ShownShortfall(), view_.WholeShortfall());
}

QString GridViewModel::TotalCaption() const {
  return PartOfWhole(view_.Narrowed(), view_.ShownSendable(), view_.WholeSendable());
}

QString GridViewModel::NeedCaption() const {
  return PartOfWhole(view_.Narrowed(), view_.ShownNeed(), view_.WholeNeed());
}

Qt::ItemFlags GridViewModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // The cell model's column number can be compared directly because the leading columns have the
  // same numbers here. Without an edit handler no cell is editable.
  if (edit_ && index.isValid() && index.column() == cells_.SendableColumn()) {
    flags |= Qt::ItemIsEditable;
  }
  return flags;
}

// The result is the handler's own answer, so a refused text returns false. An invalid index has
// column -1, which would equal SendableColumn when that is unset; GridRowOf then turns it away. It
// also turns away rows no longer shown.
bool GridViewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !edit_ || index.column() != cells_.SendableColumn()) return false;
  const int row = GridRowOf(index);
  if (row < 0) return false;
  return edit_(static_cast<std::size_t>(row), value.toString());
}

}  // namespace replenishment
