/*
 * Keeps the state of an open result (open, at end, row held) over the rows a client's query
 * supplies through FetchInto. The columns must be set before OpenRows or OpenEmpty, which size the
 * row to them. OpenRows reads one row ahead, so Eof is already right before the first Next.
 */
#include "platform/db/cursor.h"

#include <algorithm>

#include "platform/db/cancel_registry.h"
#include "platform/db/error.h"
#include "platform/env/encoding.h"

namespace db {

void CursorQuery::SetColumns(std::vector<std::string> names) {
  names_ = std::move(names);
  upper_names_.clear();
  for (const std::string& name : names_) upper_names_.push_back(env::Utf8Upper(name));
}

void CursorQuery::Fetch() {
  if (FetchInto(row_)) {
    has_row_ = true;
    eof_ = false;
  } else {
    // has_row_ and row_ stay as they are, so the fields still read as the last row; FetchInto must
    // therefore not touch the row when it returns false.
    eof_ = true;
  }
}

void CursorQuery::OpenRows() {
  open_ = true;
  eof_ = true;
  has_row_ = false;
  row_.assign(names_.size(), Value{});
  try {
    Fetch();
  } catch (...) {
    CloseResult();
    throw;
  }
}

void CursorQuery::OpenEmpty() {
  open_ = true;
  eof_ = true;
  has_row_ = false;
  row_.assign(names_.size(), Value{});
}

void CursorQuery::CloseResult() noexcept {
  CloseCursor();
  open_ = false;
  eof_ = true;
  has_row_ = false;
}

void CursorQuery::Next() {
  if (!open_) throw Error(Error::Kind::Misuse, "A consulta não está aberta");
  // Checked before the cancel, so Next at the end does nothing even once a cancel was asked.
  if (eof_) return;
  ThrowIfCancelled();
  Fetch();
}

std::size_t CursorQuery::FieldIndex(std::string_view name) const {
  if (!open_)
    throw Error(Error::Kind::Misuse,
                "A consulta não está aberta (campo '" + std::string(name) + "')");
  const std::string upper = env::Utf8Upper(name);
  // When two columns share a name, the first one is found.
  const auto it = std::find(upper_names_.begin(), upper_names_.end(), upper);
  if (it == upper_names_.end())
    throw Error(Error::Kind::Misuse, "Campo '" + std::string(name) + "' não encontrado");
  return static_cast<std::size_t>(it - upper_names_.begin());
}

Field CursorQuery::FieldAt(std::size_t index) const {
  if (!open_ || index >= names_.size())
    throw Error(Error::Kind::Misuse, "A consulta não está aberta (campo " +
                                         std::to_string(index + 1) + ")");
  return Field(names_[index], has_row_ ? row_[index] : Value{});
}

FieldRef CursorQuery::FieldRefAt(std::size_t index) const {
  if (!open_ || index >= names_.size())
    throw Error(Error::Kind::Misuse, "A consulta não está aberta (campo " +
                                         std::to_string(index + 1) + ")");
  // null_ is a member rather than a temporary so that both branches are lvalues and choosing one
  // copies no Value, unlike in FieldAt.
  return FieldRef(names_[index], has_row_ ? row_[index] : null_);
}

Field CursorQuery::FieldByName(std::string_view name) const { return FieldAt(FieldIndex(name)); }

}  // namespace db
