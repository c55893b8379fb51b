// The replenishment grid cds3 as a Qt table model: it reads the table in
// place, follows it as it is emptied and filled, and gives every cell its
// text, colours and weight by the grid's colouring rule (rules::LookOf).
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>

#include "platform/memtable/memtable.h"
#include "replenishment/grid/grid_edits.h"
#include "replenishment/rules/rules.h"

namespace replenishment {

// A colour number of the rules as Qt's colour.
QColor ColourNumber(unsigned number);

class GridModel : public QAbstractTableModel, private memtable::TableObserver {
 public:
  // True for a cell whose background the colouring rule replaces, the
  // selected cell included (BackgroundRole then holds that colour).
  static constexpr int kBackgroundReplacedRole = Qt::UserRole + 1;

  explicit GridModel(memtable::Table& grid, QObject* parent = nullptr);
  ~GridModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The grid's fonts: cells and titles, regular; the rule makes some bold.
  void SetFonts(const QFont& cells, const QFont& titles);
  // The person's changes: a changed "Saldo à Enviar" shows its quantity in
  // blue italics, a row left out is struck through in grey. Call
  // EditsChanged after each change.
  void SetEdits(const GridEdits* edits) { edits_ = edits; }
  void EditsChanged(std::size_t row);
  // The column of POSSIV, the one a person may change.
  int SendableColumn() const { return possiv_column_; }
  // The colour of a changed quantity.
  static QColor EditedColour() { return QColor(0, 0, 192); }

  // Rows appended to the table are shown in one step once the event loop
  // runs; this shows them at once.
  void ShowAppendedRows();

 private:
  void TableReset(const memtable::Table& table) override;
  void RowAppended(const memtable::Table& table, std::size_t row) override;
  void RowChanged(const memtable::Table& table, std::size_t row) override;

  memtable::Table& grid_;
  // Each column resolved once: its table field, whether its look follows
  // the row (ENVIAR), else the look every cell of it has.
  struct Column {
    std::size_t field;
    bool need;
    rules::CellLook look;
  };
  std::vector<Column> columns_;
  const GridEdits* edits_ = nullptr;
  int possiv_column_ = -1;
  std::size_t enviar_ = 0;
  std::size_t estoque_ = 0;
  QFont cell_font_;
  QFont title_font_;
  int shown_rows_ = 0;
  bool update_queued_ = false;
};

}  // namespace replenishment
