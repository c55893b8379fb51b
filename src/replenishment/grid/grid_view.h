// The replenishment grid as the screen shows it: the rows of cds3, read in
// place, in the order the user sorted them and narrowed by the search and
// the two filters. cds3 itself never changes, so the hand-off and the
// reports keep seeing the whole grid in its computed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/memtable/memtable.h"
#include "replenishment/grid/grid_edits.h"
#include "replenishment/rules/branch_figures.h"

namespace replenishment {

// rules::Shortfall of a row's ENVIAR and POSSIV cells, an empty cell read as 0.
double Shortfall(const memtable::Value& enviar, const memtable::Value& possiv);

enum class SortOrder { Computed, Ascending, Descending };

struct GridFilter {
  std::string search;          // code, product or colour name contains it
  bool only_sendable = false;  // "Só com saldo": POSSIV above 0
  bool only_short = false;     // "Só com falta": a shortfall above 0
};

class GridView {
 public:
  // The view's columns: those of GridColumns(), then the shortfall, then the
  // branch's stock, speed and cover (BranchFigures), in that order.
  static int ColumnCount();
  static int ShortfallColumn();
  static int BranchStockColumn() { return ShortfallColumn() + 1; }
  static int SpeedColumn() { return ShortfallColumn() + 2; }
  static int CoverColumn() { return ShortfallColumn() + 3; }

  // branch: the run's figures per cds3 row (GridSummary::branch), owned by
  // the caller; none shows those columns empty. edits: the person's changes
  // the totals follow; none for none.
  explicit GridView(const memtable::Table& grid,
                    const std::vector<BranchFigures>* branch = nullptr,
                    const GridEdits* edits = nullptr);
  // The figures of a cds3 row; none when there are none for it.
  const BranchFigures* FiguresOf(std::size_t grid_row) const;

  // The grid was emptied or filled anew: back to the computed order; the
  // search and the filters stay. rows: how many of cds3's first rows to
  // show (a model may not have announced the last ones yet).
  static constexpr std::size_t kAllRows = static_cast<std::size_t>(-1);
  void Reset(std::size_t rows = kAllRows);
  // Rows were added or changed: read again, keeping sort and filters.
  void Refresh(std::size_t rows = kAllRows);

  // A click on a column's title: ascending, then descending, then back to
  // the computed order; another column starts again at ascending.
  void ClickTitle(int column);
  void SortBy(int column, SortOrder order);
  int SortColumn() const { return sort_column_; }  // -1 in the computed order
  SortOrder Order() const { return order_kind_; }

  void SetFilter(GridFilter filter);
  const GridFilter& Filter() const { return filter_; }
  // A search or a filter hides rows (or could).
  bool Narrowed() const;

  std::size_t ShownCount() const { return shown_.size(); }
  std::size_t TotalCount() const { return total_; }
  // The cds3 row shown at a position.
  std::size_t GridRow(std::size_t shown) const { return shown_[shown]; }
  // The position of a cds3 row, none when hidden.
  std::optional<std::size_t> ShownPosition(std::size_t grid_row) const;
  double ShortfallOf(std::size_t grid_row) const;
  // The sum of the shown rows' shortfalls, and of every row's.
  double ShownShortfall() const;
  double WholeShortfall() const;
  // "Saldo à Enviar" with the person's changes, of the shown rows and of
  // every row (in grid order, as the run sums its total).
  double SendableOf(std::size_t grid_row) const;
  double ShownSendable() const;
  double WholeSendable() const;
  // The need: ENVIAR where it is above 0.
  double ShownNeed() const;
  double WholeNeed() const;

 private:
  const std::vector<std::string>& TextKeys(int column);
  const std::vector<double>& Numbers(int column);
  void BuildSearchText();
  void Sort();
  void Apply(bool narrowing);
  bool Passes(std::uint32_t row, const std::string& needle) const;

  template <typename Fn>
  double SumShown(Fn&& of) const;
  template <typename Fn>
  double SumWhole(Fn&& of) const;

  const memtable::Table& grid_;
  const GridEdits* edits_;
  const std::vector<BranchFigures>* branch_;
  std::vector<std::size_t> fields_;  // cds3 field of each column but the last
  int possiv_column_ = 0;
  int size_column_ = -1;  // sorted by the sizes' order, not as text
  std::size_t total_ = 0;
  int sort_column_ = -1;
  SortOrder order_kind_ = SortOrder::Computed;
  GridFilter filter_;
  std::string needle_;  // the search, folded

  std::vector<std::uint32_t> order_;  // every row in the sort; empty: computed
  std::vector<std::uint32_t> shown_;
  std::vector<std::int32_t> position_;  // shown position of each row, -1 hidden

  // Read once per filling of the grid, on first need.
  std::vector<std::vector<std::string>> text_keys_;
  std::vector<std::vector<double>> numbers_;
  std::vector<double> shortfall_;
  std::vector<double> need_;      // ENVIAR above 0, else 0
  std::vector<double> sendable_;  // POSSIV as computed
  std::vector<double> branch_numbers_[3];  // stock, speed, cover; empty first
  std::string search_text_;  // the folded searched fields, row after row
  std::vector<std::uint32_t> search_start_;
};

}  // namespace replenishment
