// A hand-off of the batch command recorded in the journal of hand-offs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "replenishment/handoff/handoff_record.h"

namespace memtable {
class Table;
}
namespace replenishment {
struct HandoffResult;
}

namespace cli {

// Records the hand-off just written from grid; its number, or nullopt when
// it could not be recorded, told on standard error after prefix.
std::optional<std::int64_t> RecordHandoff(const memtable::Table& grid,
                                          const replenishment::HandoffResult& written,
                                          const replenishment::HandoffSource& source,
                                          const std::string& prefix = "");

}  // namespace cli
