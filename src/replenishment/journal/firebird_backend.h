// The journal in a Firebird database of its own.
#pragma once

#include <memory>

#include "replenishment/journal/backend.h"

namespace journal {

struct Place;

std::unique_ptr<Backend> OpenFirebird(const Place& place);

}  // namespace journal
