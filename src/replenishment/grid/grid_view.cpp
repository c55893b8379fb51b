/*
 * Keeps a sorted, filtered and searched list of row numbers over a table that it only reads.
 * Refresh copies the figures behind the totals, drops the cached sort keys and search text, then
 * runs Sort, which fills order_, and Apply, which fills shown_ and its inverse position_. Sort and
 * filter changes skip the reading and rerun only the later steps. Text keys, numeric keys and
 * search text are built on first need and count as current while their size matches total_, so new
 * cell contents become visible only through Refresh or Reset.
 */
#include "replenishment/grid/grid_view.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "platform/env/collation.h"
#include "replenishment/rules/rules.h"
#include "replenishment/rules/size_order.h"
#include "replenishment/rules/tables.h"

namespace replenishment {
namespace {

double NumberOf(const memtable::Value& v, double empty) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  return empty;
}

// An empty number sorts before every number.
constexpr double kEmptyFirst = -std::numeric_limits<double>::infinity();

}  // namespace

double Shortfall(const memtable::Value& enviar, const memtable::Value& possiv) {
  return rules::Shortfall(NumberOrZero(enviar), NumberOrZero(possiv));
}

// The four extra columns are the shortfall, stock, speed and cover. With 10 grid columns the
// shortfall is column 10, the branch columns are 11 to 13 and the count is 14.
int GridView::ColumnCount() { return static_cast<int>(GridColumns().size()) + 4; }

int GridView::ShortfallColumn() { return static_cast<int>(GridColumns().size()); }

// A view column's number is its index in fields_, which maps it to the table field. POSSIV is
// noted before the push and TAMANHO after it, hence the -1 there; both give the same kind of
// index, so a third column gets 2 either way. Reset comes last because Refresh sizes the caches by
// fields_. The table, edits and branch figures are held by reference or pointer and must outlive
// the view.
GridView::GridView(const memtable::Table& grid, const std::vector<BranchFigures>* branch,
                   const GridEdits* edits)
    : grid_(grid), edits_(edits), branch_(branch) {
  for (const GridColumn& c : GridColumns()) {
    if (std::string_view(c.field) == "POSSIV") possiv_column_ = static_cast<int>(fields_.size());
    fields_.push_back(grid_.FieldIndex(c.field));
    if (std::string_view(c.field) == "TAMANHO") size_column_ = static_cast<int>(fields_.size()) - 1;
  }
  Reset();
}

void GridView::Reset(std::size_t rows) {
  sort_column_ = -1;
  order_kind_ = SortOrder::Computed;
  Refresh(rows);
}

// The row limit is capped at what the table stores: 80 asked of 100 stored gives 80, and kAllRows
// gives 100. An inactive table counts as empty, and its fields are then not looked up.
void GridView::Refresh(std::size_t rows) {
  total_ = grid_.Active() ? std::min(rows, grid_.StoredRowCount()) : 0;
  // The caches must be emptied here even when the row count stays the same. Their readers compare
  // sizes only, so a changed cell in a grid of equal length would otherwise keep its old key.
  text_keys_.assign(fields_.size(), {});
  numbers_.assign(fields_.size(), {});
  for (auto& numbers : branch_numbers_) numbers.clear();
  search_text_.clear();
  search_start_.clear();
  shortfall_.resize(total_);
  need_.resize(total_);
  sendable_.resize(total_);
  if (total_ > 0) {
    const std::size_t enviar = grid_.FieldIndex("ENVIAR");
    const std::size_t possiv = grid_.FieldIndex("POSSIV");
    for (std::size_t row = 0; row < total_; ++row) {
      const memtable::Value need = grid_.ValueAt(row, enviar);
      const memtable::Value sendable = grid_.ValueAt(row, possiv);
      shortfall_[row] = Shortfall(need, sendable);
      // A negative ENVIAR counts as no need, so -3 adds 0 to the total instead of lowering it.
      need_[row] = std::max(0.0, NumberOrZero(need));
      sendable_[row] = NumberOrZero(sendable);
    }
  }
  // Sort must run before Apply, which walks order_. The full pass is needed because shown_ still
  // holds row numbers from before the reading.
  Sort();
  Apply(false);
}

// The third click sets sort_column_ back to -1, so a fourth click on the same title counts as a
// new column and starts at ascending again.
void GridView::ClickTitle(int column) {
  if (column < 0 || column >= ColumnCount()) return;
  if (column != sort_column_) {
    SortBy(column, SortOrder::Ascending);
  } else {
    SortBy(column,
           order_kind_ == SortOrder::Ascending ? SortOrder::Descending : SortOrder::Computed);
  }
}

// A column out of range is treated as a request for the computed order, which keeps sort_column_
// at either -1 or a valid column for Sort.
void GridView::SortBy(int column, SortOrder order) {
  if (column < 0 || column >= ColumnCount() || order == SortOrder::Computed) {
    sort_column_ = -1;
    order_kind_ = SortOrder::Computed;
  } else {
    sort_column_ = column;
    order_kind_ = order;
  }
  Sort();
  Apply(false);
}

void GridView::SetFilter(GridFilter filter) {
  // The search is folded the same way as the text in BuildSearchText; the two must stay alike or
  // matches are lost.
  std::string needle = env::SearchFold(filter.search);
  // Only rows shown now can pass a filter that asks for more.
  const bool narrowing = needle.find(needle_) != std::string::npos &&
                         filter.only_sendable >= filter_.only_sendable &&
                         filter.only_short >= filter_.only_short;
  filter_ = std::move(filter);
  needle_ = std::move(needle);
  Apply(narrowing);
}

bool GridView::Narrowed() const {
  return !needle_.empty() || filter_.only_sendable || filter_.only_short;
}

// A row beyond those read gives none, just like a hidden one.
std::optional<std::size_t> GridView::ShownPosition(std::size_t grid_row) const {
  if (grid_row >= position_.size() || position_[grid_row] < 0) return std::nullopt;
  return static_cast<std::size_t>(position_[grid_row]);
}

double GridView::ShortfallOf(std::size_t grid_row) const { return shortfall_.at(grid_row); }

// The branch vector may be absent or shorter than the grid; such rows have no figures. The pointer
// leads into the caller's vector, so it lasts only until that vector changes.
const BranchFigures* GridView::FiguresOf(std::size_t grid_row) const {
  if (branch_ == nullptr || grid_row >= branch_->size()) return nullptr;
  return &(*branch_)[grid_row];
}

double GridView::ShownShortfall() const {
  double total = 0;
  for (const std::uint32_t row : shown_) total += shortfall_[row];
  return total;
}

double GridView::WholeShortfall() const {
  return SumWhole([&](std::size_t r) { return shortfall_[r]; });
}

// The edits are asked on each call and not cached, so the sendable totals follow a change without
// a Refresh. The filter on POSSIV and the sort still go by the computed value. A row beyond those
// read throws from at().
double GridView::SendableOf(std::size_t grid_row) const {
  const double computed = sendable_.at(grid_row);
  return edits_ != nullptr ? edits_->SendableOf(grid_row, computed) : computed;
}

double GridView::ShownSendable() const {
  return SumShown([&](std::size_t r) { return SendableOf(r); });
}

double GridView::WholeSendable() const {
  return SumWhole([&](std::size_t r) { return SendableOf(r); });
}

double GridView::ShownNeed() const {
  return SumShown([&](std::size_t r) { return need_[r]; });
}

double GridView::WholeNeed() const {
  return SumWhole([&](std::size_t r) { return need_[r]; });
}

template <typename Fn>
double GridView::SumShown(Fn&& of) const {
  // In grid order, whatever the sort, so that the shown total of an
  // unfiltered grid is the run's own sum.
  double total = 0;
  for (std::size_t row = 0; row < total_; ++row) {
    if (position_[row] >= 0) total += of(row);
  }
  return total;
}

template <typename Fn>
double GridView::SumWhole(Fn&& of) const {
  double total = 0;
  for (std::size_t row = 0; row < total_; ++row) total += of(row);
  return total;
}

// Collation keys are made once per filling, so that sorting compares ready strings instead of
// collating at each comparison. The reference points into the cache and must not be kept across a
// Refresh.
const std::vector<std::string>& GridView::TextKeys(int column) {
  auto& keys = text_keys_[static_cast<std::size_t>(column)];
  if (keys.size() != total_) {
    keys.resize(total_);
    const std::size_t field = fields_[static_cast<std::size_t>(column)];
    for (std::size_t row = 0; row < total_; ++row) {
      keys[row] = env::CollationKey(TextOrEmpty(grid_.ValueAt(row, field)));
    }
  }
  return keys;
}

// Gives one sort number per row, from four sources: the shortfalls already read, the branch
// figures, the size ranks, or the cell itself. The last three are cached until the next Refresh.
const std::vector<double>& GridView::Numbers(int column) {
  if (column == ShortfallColumn()) return shortfall_;
  if (column > ShortfallColumn()) {
    const int which = column - BranchStockColumn();
    auto& numbers = branch_numbers_[static_cast<std::size_t>(which)];
    if (numbers.size() != total_) {
      // Each row starts as empty, so rows without figures need no further handling below.
      numbers.assign(total_, kEmptyFirst);
      for (std::size_t row = 0; row < total_; ++row) {
        const BranchFigures* f = FiguresOf(row);
        if (f == nullptr) continue;
        // Speed is a plain number and is taken whenever the row has figures. Stock and cover both
        // depend on the stock being known.
        if (which == 1) {
          numbers[row] = f->speed;
        } else if (f->stock) {
          // No cover (no speed) sorts with the empty ones.
          const std::optional<double> value = which == 0 ? f->stock : f->cover;
          if (value) numbers[row] = *value;
        }
      }
    }
    return numbers;
  }
  auto& numbers = numbers_[static_cast<std::size_t>(column)];
  if (numbers.size() != total_ && column == size_column_) {
    // Sizes in the matrix's order: each distinct size ranked once.
    const std::size_t field = fields_[static_cast<std::size_t>(column)];
    std::vector<std::string> sizes;
    for (std::size_t row = 0; row < total_; ++row)
      sizes.push_back(TextOrEmpty(grid_.ValueAt(row, field)));
    // With rows M, P, M the distinct sizes are M and P. If SortSizes puts P first, P ranks 0 and M
    // ranks 1, and the rows get 1, 0, 1. SortSizes has to keep each distinct text unaltered,
    // because rank.at throws for a size it can't find.
    std::vector<std::string> distinct = sizes;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    SortSizes(distinct);
    std::unordered_map<std::string, double> rank;
    for (std::size_t i = 0; i < distinct.size(); ++i)
      rank.emplace(distinct[i], static_cast<double>(i));
    numbers.resize(total_);
    for (std::size_t row = 0; row < total_; ++row) numbers[row] = rank.at(sizes[row]);
  }
  // The size column has its full length by now and skips this block.
  if (numbers.size() != total_) {
    numbers.resize(total_);
    const std::size_t field = fields_[static_cast<std::size_t>(column)];
    for (std::size_t row = 0; row < total_; ++row) {
      numbers[row] = NumberOf(grid_.ValueAt(row, field), kEmptyFirst);
    }
  }
  return numbers;
}

// Joins the searched fields of all rows into one string, with search_start_ marking where each row
// begins. Folded fields of 2, 4 and 5 bytes take 14 with their three NULs, so the next row starts
// 14 further on.
void GridView::BuildSearchText() {
  if (search_start_.size() == total_ + 1) return;
  search_text_.clear();
  search_start_.clear();
  search_start_.reserve(total_ + 1);
  const std::size_t searched[] = {grid_.FieldIndex("CODIGO"), grid_.FieldIndex("NOME"),
                                  grid_.FieldIndex("NOME_COR")};
  for (std::size_t row = 0; row < total_; ++row) {
    search_start_.push_back(static_cast<std::uint32_t>(search_text_.size()));
    for (const std::size_t field : searched) {
      // A folded text holds no NUL, so no search runs across two fields.
      search_text_ += env::SearchFold(TextOrEmpty(grid_.ValueAt(row, field)));
      search_text_ += '\0';
    }
  }
  // One extra start closes the last row, so Passes can read row + 1 for every row. It also makes
  // the finished size total_ + 1, which the check at the top relies on.
  search_start_.push_back(static_cast<std::uint32_t>(search_text_.size()));
}

// An empty order_ stands for the computed order, so no list is built for it.
void GridView::Sort() {
  order_.clear();
  if (sort_column_ < 0 || total_ == 0) return;
  order_.resize(total_);
  std::iota(order_.begin(), order_.end(), 0u);
  const bool descending = order_kind_ == SortOrder::Descending;
  // Ties keep the computed order, both ways.
  const auto by = [&](const auto& keys) {
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      const auto& ka = keys[a];
      const auto& kb = keys[b];
      if (ka < kb) return !descending;
      if (kb < ka) return descending;
      // Falling back to the row number makes the result definite although std::sort is not stable:
      // rows 2 and 7 with equal keys stay 2, 7 in a descending sort too.
      return a < b;
    });
  };
  // The order of these tests matters: the shortfall and branch columns have no entry in fields_,
  // so the column must be checked before fields_ is indexed. Sizes are text as well but go by
  // their rank.
  const bool text = sort_column_ < ShortfallColumn() && sort_column_ != size_column_ &&
                    grid_.FieldDefs()[fields_[static_cast<std::size_t>(sort_column_)]].type ==
                        memtable::FieldType::String;
  if (text) {
    by(TextKeys(sort_column_));
  } else {
    by(Numbers(sort_column_));
  }
}

// Reads numbers_ and search_text_ directly and does not fill them. Apply must have prepared the
// POSSIV numbers and the search text first when the filter or the needle needs them.
bool GridView::Passes(std::uint32_t row, const std::string& needle) const {
  if (filter_.only_short && !(shortfall_[row] > 0)) return false;
  if (filter_.only_sendable && !(numbers_[static_cast<std::size_t>(possiv_column_)][row] > 0))
    return false;
  if (needle.empty()) return true;
  const std::string_view text(search_text_.data() + search_start_[row],
                              search_start_[row + 1] - search_start_[row]);
  return text.find(needle) != std::string_view::npos;
}

// When narrowing, rows are only struck from shown_, which keeps the current sort without walking
// the whole grid. That is right only if order_ and the rows read are unchanged since the last
// pass.
void GridView::Apply(bool narrowing) {
  if (filter_.only_sendable) Numbers(possiv_column_);
  if (!needle_.empty()) BuildSearchText();
  if (narrowing) {
    std::erase_if(shown_, [&](std::uint32_t row) { return !Passes(row, needle_); });
  } else {
    shown_.clear();
    shown_.reserve(total_);
    const bool all = !Narrowed();
    for (std::size_t i = 0; i < total_; ++i) {
      const auto row = order_.empty() ? static_cast<std::uint32_t>(i) : order_[i];
      if (all || Passes(row, needle_)) shown_.push_back(row);
    }
  }
  // position_ is the inverse of shown_: with five rows and shown_ holding 4, 1 it becomes -1, 1,
  // -1, -1, 0. It is rebuilt after narrowing too, since each struck row moves the ones after it
  // up.
  position_.assign(total_, -1);
  for (std::size_t i = 0; i < shown_.size(); ++i)
    position_[shown_[i]] = static_cast<std::int32_t>(i);
}

}  // namespace replenishment
