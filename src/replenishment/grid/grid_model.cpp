/*
 * Shows the computed grid to Qt views, with the manual changes laid over it. The constructor
 * resolves each shown column once to its table field and fixed look; data then combines stored
 * value, look and change for each role. The model observes the table and turns its notices into
 * model signals. shown_rows_ is the number of rows the views have been told about, and it may lag
 * behind the table until the queued ShowAppendedRows runs, so bounds are checked against it.
 */
#include "replenishment/grid/grid_model.h"

#include <QFont>
#include <QMetaObject>
#include <string_view>

#include "platform/format/format.h"
#include "replenishment/rules/tables.h"

namespace replenishment {
namespace {

QFont Weight(QFont font, bool bold) {
  font.setBold(bold);
  return font;
}

}  // namespace

// The lowest byte is red and the third is blue, the reverse of the usual web order: 0x0000FF gives
// pure red and 0xFF0000 pure blue.
QColor ColourNumber(unsigned number) {
  return QColor(static_cast<int>(number & 0xFF), static_cast<int>((number >> 8) & 0xFF),
                static_cast<int>((number >> 16) & 0xFF));
}

GridModel::GridModel(memtable::Table& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {
  // columns_ follows the order of GridColumns, and headerData relies on that when it looks up a
  // title by section.
  for (const GridColumn& c : GridColumns()) {
    const std::string_view field = c.field;
    if (field == "POSSIV") possiv_column_ = static_cast<int>(columns_.size());
    // The look stored for ENVIAR is not used: that column is marked as need, and data works its
    // look out from the figures of each row.
    columns_.push_back({grid_.FieldIndex(c.field), field == "ENVIAR", rules::LookOf(field, 0, 0)});
  }
  enviar_ = grid_.FieldIndex("ENVIAR");
  estoque_ = grid_.FieldIndex("ESTOQUE");
  // Rows stored before the model starts observing bring no notice, so they are counted here.
  shown_rows_ = grid_.Active() ? static_cast<int>(grid_.StoredRowCount()) : 0;
  grid_.AddObserver(this);
}

// The model holds the table by reference, so the table must outlive it.
GridModel::~GridModel() { grid_.RemoveObserver(this); }

int GridModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : shown_rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_rows_ || index.column() >= columnCount()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const Column& column = columns_[static_cast<std::size_t>(index.column())];
  const std::size_t field = column.field;
  const memtable::FieldDef& def = grid_.FieldDefs()[field];
  const GridEdits::Change* change = edits_ != nullptr ? edits_->Of(row) : nullptr;
  // Also true for the POSSIV cell of an excluded row, which therefore shows 0.
  const bool changed_cell = change != nullptr && index.column() == possiv_column_;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      if (changed_cell) {
        // The fallback of 0 is not reached for changes made by Set or Exclude: the first carries a
        // quantity and the second counts as 0.
        const double value = edits_->SendableOf(row, 0);
        return QString::fromStdString(
            ui::FormatFloat(role == Qt::EditRole ? "0.###" : def.display_format, value));
      }
      const memtable::Value v = grid_.ValueAt(row, field);
      if (role == Qt::EditRole) {
        // The edit text shows up to three decimals whatever the column's display format, so that
        // opening an editor does not hide part of a quantity such as 2.125.
        return QString::fromStdString(ui::FormatFloat("0.###", NumberOrZero(v)));
      }
      if (const auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
      if (const auto* d = std::get_if<double>(&v)) {
        return QString::fromStdString(ui::FormatFloat(def.display_format, *d));
      }
      if (const auto* i = std::get_if<std::int32_t>(&v)) return QString::number(*i);
      // A value of no type handled above, such as a null, shows as a blank cell.
      return QString();
    }
    case Qt::TextAlignmentRole:
      return def.type == memtable::FieldType::String
                 ? QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter))
                 : QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    case Qt::ForegroundRole:
    case Qt::FontRole:
    case Qt::BackgroundRole:
    case kBackgroundReplacedRole: {
      // The need look follows the computed ENVIAR and stock, not the manual quantity, so an edit
      // leaves its colour as it was.
      const rules::CellLook look =
          column.need ? rules::NeedLook(NumberOrZero(grid_.ValueAt(row, enviar_)),
                                        NumberOrZero(grid_.ValueAt(row, estoque_)))
                      : column.look;
      // Exclusion is tested first because changed_cell holds for such a row too. Only text colour
      // and font differ; both background roles fall through to the ordinary look.
      if (change != nullptr && change->excluded) {
        if (role == Qt::ForegroundRole) return QColor(128, 128, 128);
        if (role == Qt::FontRole) {
          QFont struck = Weight(cell_font_, look.bold);
          struck.setStrikeOut(true);
          return struck;
        }
      } else if (changed_cell) {
        if (role == Qt::ForegroundRole) return EditedColour();
        if (role == Qt::FontRole) {
          QFont marked = Weight(cell_font_, true);
          marked.setItalic(true);
          return marked;
        }
      }
      if (role == Qt::ForegroundRole) return ColourNumber(look.text);
      if (role == Qt::FontRole) return Weight(cell_font_, look.bold);
      if (role == kBackgroundReplacedRole) return look.short_stock;
      if (look.background) return ColourNumber(*look.background);
      // An invalid value leaves the background to the view.
      return {};
    }
    case Qt::ToolTipRole:
      if (change == nullptr) return {};
      if (change->excluded) return QStringLiteral("Linha excluída do envio");
      if (changed_cell) {
        // The cell shows the manual quantity, so the tip reads the computed one straight from the
        // table.
        return QStringLiteral("Alterado; calculado: %1")
            .arg(QString::fromStdString(
                ui::FormatFloat(def.display_format, NumberOrZero(grid_.ValueAt(row, field)))));
      }
      return {};
    default:
      return {};
  }
}

// Whoever alters the edits calls this, as the table itself has not changed and sends no notice.
void GridModel::EditsChanged(std::size_t row) { RowChanged(grid_, row); }

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
    // Row headers get Qt's default, the row number counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  const GridColumn& c = GridColumns()[static_cast<std::size_t>(section)];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromUtf8(c.title);
    case Qt::FontRole:
      return Weight(title_font_, c.bold_title);
    case Qt::ForegroundRole:
      return c.maroon_title ? QVariant(QColor(128, 0, 0)) : QVariant();
    default:
      return {};
  }
}

// Sends no signal, so cells already painted keep the old fonts until the view repaints.
void GridModel::SetFonts(const QFont& cells, const QFont& titles) {
  cell_font_ = cells;
  title_font_ = titles;
}

void GridModel::ShowAppendedRows() {
  // Cleared before any return, or later rows would never queue another update.
  update_queued_ = false;
  if (!grid_.Active()) return;
  const int stored = static_cast<int>(grid_.StoredRowCount());
  // A reset between the queueing and this call has already counted the rows, which leaves nothing
  // to announce.
  if (stored <= shown_rows_) return;
  // Qt wants the range announced before rowCount grows, and its last row is inclusive: going from
  // 10 to 13 rows announces 10 to 12.
  beginInsertRows({}, shown_rows_, stored - 1);
  shown_rows_ = stored;
  endInsertRows();
}

void GridModel::TableReset(const memtable::Table&) {
  beginResetModel();
  shown_rows_ = grid_.Active() ? static_cast<int>(grid_.StoredRowCount()) : 0;
  endResetModel();
}

void GridModel::RowAppended(const memtable::Table&, std::size_t) {
  // A run appends its rows one by one without returning to the event loop;
  // they are announced together when it does.
  if (update_queued_) return;
  update_queued_ = true;
  // The call waits for the event loop, and Qt drops it if the model is destroyed first.
  QMetaObject::invokeMethod(this, &GridModel::ShowAppendedRows, Qt::QueuedConnection);
}

void GridModel::RowChanged(const memtable::Table&, std::size_t row) {
  // A row not yet announced is unknown to the views; they will read its current values once it is
  // inserted.
  if (static_cast<int>(row) >= shown_rows_) return;
  const int r = static_cast<int>(row);
  // The whole row is refreshed because a stock change can recolour ENVIAR and an exclusion strikes
  // out each cell.
  emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

}  // namespace replenishment
