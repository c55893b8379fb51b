/*
 * Unwraps a view's index through each proxy model in turn until its model is no proxy; an invalid
 * index stays invalid.
 */
#include "replenishment/grid_index.h"

#include <QAbstractProxyModel>

namespace replenishment {

QModelIndex GridSourceIndex(const QModelIndex& view_index) {
  QModelIndex index = view_index;
  while (index.isValid()) {
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
    if (!proxy) break;
    index = proxy->mapToSource(index);
  }
  return index;
}

}  // namespace replenishment
