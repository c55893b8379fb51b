/*
 * Presents the distribution of stock over several branches as a flat table, one line per product
 * key, with a pair of columns for what each branch needs and gets. Filling it groups the rows of
 * the computed branches into keys_ and prepares a folded search text for each. Sorting and
 * searching never touch keys_: Apply rebuilds shown_, a list of indexes into it, and the cells are
 * read through that list. Whatever changes keys_ must therefore rebuild or empty shown_ within the
 * same model reset.
 */
#include "replenishment/screen/distribution_keys.h"

#include <algorithm>
#include <numeric>

#include "platform/env/collation.h"
#include "platform/format/format.h"
#include "replenishment/handoff/branch_folders.h"
#include "replenishment/rules/tables.h"
#include "replenishment/stock/allocation.h"

namespace replenishment {

// Texts and sums are copied into the keys, so the branches are read only during this call. The
// search in force stays and is applied to the new keys.
void DistributionKeysModel::Fill(const std::vector<DistributedBranch>& branches) {
  beginResetModel();
  branch_titles_.clear();
  keys_.clear();
  std::vector<const memtable::Table*> grids;
  std::vector<const DistributedBranch*> shown;
  for (const DistributedBranch& b : branches) {
    // Skipping here keeps grids, shown and branch_titles_ in step: a place's grid number indexes
    // all three, and is not the position in branches.
    if (!b.computed) continue;
    grids.push_back(b.grid.get());
    shown.push_back(&b);
    branch_titles_.push_back(BranchFolderName(b.number));
  }
  const GroupedRows grouped = GroupGridRows(grids);
  for (std::size_t k = 0; k < grouped.KeyCount(); ++k) {
    Key key;
    // The texts shown for a key are those of the first row in its group.
    const GroupedRows::Place& first = grouped.places[grouped.start[k]];
    const memtable::Table& grid = *grids[first.grid];
    key.code = TextAt(grid, first.row, "CODIGO");
    key.name = TextAt(grid, first.row, "NOME");
    key.colour = TextAt(grid, first.row, "NOME_COR");
    key.size = TextAt(grid, first.row, "TAMANHO");
    key.stock = grouped.stock[k];
    key.need.assign(grids.size(), 0);
    key.given.assign(grids.size(), 0);
    double needed = 0, given = 0;
    // The rows of key k run from start[k] up to, but not including, start[k + 1].
    for (std::size_t i = grouped.start[k]; i < grouped.start[k + 1]; ++i) {
      const GroupedRows::Place& p = grouped.places[i];
      // A negative need counts as zero, so one branch's surplus does not hide what another lacks:
      // needs of 5 and -2 with 3 given leave a shortfall of 2.
      const double need = std::max(grouped.claims[i].need, 0.0);
      const double got = shown[p.grid]->allocated.at(p.row);
      // Added rather than assigned, since a branch may have several rows of the same key.
      key.need[p.grid] += need;
      key.given[p.grid] += got;
      needed += need;
      given += got;
    }
    key.shortfall = std::max(needed - given, 0.0);
    keys_.push_back(std::move(key));
  }
  search_text_.clear();
  for (const Key& k : keys_) {
    // The line break keeps a match from running over from one field into the next: code "AB" and
    // name "CD" are not found by "BC". The size is not searched.
    search_text_.push_back(env::SearchFold(k.code) + '\n' + env::SearchFold(k.name) + '\n' +
                           env::SearchFold(k.colour));
  }
  // The columns depend on the number of branches, so a sort column kept from the last fill could
  // now mean something else.
  sort_column_ = -1;
  order_ = SortOrder::Computed;
  Apply();
  endResetModel();
}

void DistributionKeysModel::Clear() {
  beginResetModel();
  branch_titles_.clear();
  keys_.clear();
  search_text_.clear();
  // Its indexes point into keys_ and must go with them.
  shown_.clear();
  endResetModel();
}

int DistributionKeysModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int DistributionKeysModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // With the five fixed titles and 2 branches this gives 5 + 4 + 1 = 10 columns, the last being
  // the shortfall.
  return kFixedColumns + 2 * static_cast<int>(branch_titles_.size()) + 1;
}

// Meant for the numeric columns only. After five fixed columns, column 7 gives (7 - 5) / 2 = 1
// with no remainder, the need of the second branch; column 8 is what it gets.
double DistributionKeysModel::NumberOf(const Key& key, int column) const {
  if (column == 4) return key.stock;
  const int last = columnCount() - 1;
  // Tested before the branch arithmetic, which would turn the last column into a branch index one
  // past the end.
  if (column == last) return key.shortfall;
  const auto branch = static_cast<std::size_t>((column - kFixedColumns) / 2);
  return (column - kFixedColumns) % 2 == 0 ? key.need[branch] : key.given[branch];
}

QVariant DistributionKeysModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= shown_.size()) return {};
  const Key& key = keys_[shown_[static_cast<std::size_t>(index.row())]];
  const int column = index.column();
  if (role == Qt::TextAlignmentRole) {
    return IsText(column) ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                          : QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  switch (column) {
    case 0:
      return QString::fromStdString(key.code);
    case 1:
      return QString::fromStdString(key.name);
    case 2:
      return QString::fromStdString(key.colour);
    case 3:
      return QString::fromStdString(key.size);
    default:
      return QString::fromStdString(ui::FormatFloat(kQuantityPicture, NumberOf(key, column)));
  }
}

QVariant DistributionKeysModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kFixed[] = {"Código", "Produto", "Cor", "Tamanho", "Estoque"};
  if (section < kFixedColumns) return QString::fromUtf8(kFixed[section]);
  if (section == columnCount() - 1) return QStringLiteral("Falta");
  const auto branch = static_cast<std::size_t>((section - kFixedColumns) / 2);
  const QString number = QString::fromStdString(branch_titles_.at(branch));
  return (section - kFixedColumns) % 2 == 0 ? number + QStringLiteral(" Nec.")
                                            : number + QStringLiteral(" Recebe");
}

// Clicks on the same title go from ascending to descending and back to the computed order; another
// title starts at ascending.
void DistributionKeysModel::ClickTitle(int column) {
  beginResetModel();
  if (column != sort_column_) {
    sort_column_ = column;
    order_ = SortOrder::Ascending;
  } else if (order_ == SortOrder::Ascending) {
    order_ = SortOrder::Descending;
  } else {
    sort_column_ = -1;
    order_ = SortOrder::Computed;
  }
  Apply();
  endResetModel();
}

void DistributionKeysModel::SetSearch(const std::string& text) {
  beginResetModel();
  // Folded the same way as the keys' search texts, so a plain substring search can compare the
  // two.
  search_ = env::SearchFold(text);
  Apply();
  endResetModel();
}

// Call it only between the begin and end of a model reset, because it replaces the rows. It starts
// from the order of keys_ each time, so earlier sorts leave no trace.
void DistributionKeysModel::Apply() {
  std::vector<std::size_t> order(keys_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (sort_column_ >= 0) {
    const int column = sort_column_;
    const bool down = order_ == SortOrder::Descending;
    if (IsText(column)) {
      // Made once per key instead of at each comparison, and indexed by the position in keys_, as
      // the values in order are.
      std::vector<std::string> collated(keys_.size());
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        const Key& k = keys_[i];
        const std::string& text = column == 0   ? k.code
                                  : column == 1 ? k.name
                                  : column == 2 ? k.colour
                                                : k.size;
        collated[i] = env::CollationKey(text);
      }
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Descending swaps the operands instead of reversing the result, so equal texts keep their
        // computed order in both directions.
        return down ? collated[b] < collated[a] : collated[a] < collated[b];
      });
    } else {
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double x = NumberOf(keys_[a], column), y = NumberOf(keys_[b], column);
        return down ? y < x : x < y;
      });
    }
  }
  shown_.clear();
  for (const std::size_t i : order) {
    // An empty search lets every key through; the sorted order carries over to the rows that
    // remain.
    if (search_.empty() || search_text_[i].find(search_) != std::string::npos) shown_.push_back(i);
  }
}

}  // namespace replenishment
