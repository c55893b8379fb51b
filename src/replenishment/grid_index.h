// The grid's own index (a cds3 row and a GridModel column) of an index of the
// grid's view, through any proxy model (sorting, filtering) set between them.
#pragma once

#include <QModelIndex>

namespace replenishment {

QModelIndex GridSourceIndex(const QModelIndex& view_index);

}  // namespace replenishment
