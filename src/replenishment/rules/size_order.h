// The order of sizes across a product's matrix, as a clothing or shoe store
// reads them: letter sizes from the smallest up (PPP, PP, P, M, G, GG, XG,
// XGG, EG, EGG, ...; S, L, XL and the like beside their Brazilian
// counterparts), then numeric sizes ascending (33, 34, ..., 37,5, ranges
// such as 35/36 by their first number), then any other size in text order.
// Blanks at the ends and letter case do not count, except to keep two
// spellings apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace replenishment {

// True when size a comes before size b.
bool SizeBefore(std::string_view a, std::string_view b);

// Sorts sizes into that order.
void SortSizes(std::vector<std::string>& sizes);

}  // namespace replenishment
