// The replenishment grid cds3 as a Qt table model: it reads the table in
// place, follows it as it is emptied and filled, and gives every cell its
// text, colours and weight by the grid's colouring rule.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <string_view>

#include "platform/memtable/memtable.h"

namespace replenishment {

// The screen's colour numbers (bytes red, green, blue from low to high).
QColor ColourNumber(unsigned number);
inline constexpr unsigned kPossibleColour = 12582911;    // POSSIV column, legend
inline constexpr unsigned kShortStockColour = 12895487;  // ENVIAR above the stock
inline constexpr unsigned kNothingToSendColour = 12632256;

// How the grid's colouring rule draws a cell of a field's column (empty
// numbers count as 0).
struct CellLook {
  QColor text = Qt::black;
  bool bold = false;
  bool short_stock = false;  // background replaced by the short-stock colour
};
CellLook LookOf(std::string_view column_field, double enviar, double estoque);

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

  // Rows appended to the table are shown in one step once the event loop
  // runs; this shows them at once.
  void ShowAppendedRows();

 private:
  void TableReset(const memtable::Table& table) override;
  void RowAppended(const memtable::Table& table, std::size_t row) override;
  void RowChanged(const memtable::Table& table, std::size_t row) override;

  memtable::Table& grid_;
  std::vector<std::size_t> fields_;  // table field of each column
  std::size_t enviar_ = 0;
  std::size_t estoque_ = 0;
  QFont cell_font_;
  QFont title_font_;
  int shown_rows_ = 0;
  bool update_queued_ = false;
};

}  // namespace replenishment
