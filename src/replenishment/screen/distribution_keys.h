// The keys of a distribution as the window "Várias filiais…" shows them:
// per product, size and colour the store's stock, each branch's need and
// what it gets, and the shortfall; sorted by a click on a title (ascending,
// descending, back to the order computed) and searched by code, product or
// colour as the grid view is, in the one Brazilian collation.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <string>
#include <vector>

#include "replenishment/grid/grid_view.h"
#include "replenishment/run/distribution.h"

namespace replenishment {

class DistributionKeysModel : public QAbstractTableModel {
 public:
  struct Key {
    std::string code, name, colour, size;
    double stock = 0;
    std::vector<double> need, given;  // per branch shown, in their order
    double shortfall = 0;
  };

  using QAbstractTableModel::QAbstractTableModel;

  // The computed branches of a split run; nothing for none.
  void Fill(const std::vector<DistributedBranch>& branches);
  void Clear();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void ClickTitle(int column);
  void SetSearch(const std::string& text);
  int SortColumn() const { return sort_column_; }
  SortOrder Order() const { return order_; }

  std::size_t KeyCount() const { return keys_.size(); }
  // The key shown at a position.
  const Key& Shown(std::size_t position) const { return keys_[shown_[position]]; }
  std::size_t ShownCount() const { return shown_.size(); }

 private:
  static constexpr int kFixedColumns = 5;  // code, product, colour, size, stock
  bool IsText(int column) const { return column < 4; }
  double NumberOf(const Key& key, int column) const;
  void Apply();

  std::vector<std::string> branch_titles_;
  std::vector<Key> keys_;
  std::vector<std::string> search_text_;  // folded code, product and colour
  std::vector<std::size_t> shown_;
  int sort_column_ = -1;
  SortOrder order_ = SortOrder::Computed;
  std::string search_;
};

}  // namespace replenishment
