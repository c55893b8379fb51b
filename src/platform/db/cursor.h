// The result side every client's query shares (internal to the database
// layer): open, next, end test, close and fields by name over the rows a
// client reads. A client's query says only how to read its next row and how
// to close its result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/value.h"

namespace db {

class CursorQuery : public Query {
 public:
  void Close() final { CloseResult(); }
  bool IsOpen() const final { return open_; }
  bool Eof() const final { return eof_; }
  // Reads the next row; at the end a no-op. Refused when closed or once a
  // cancel was asked.
  void Next() final;
  // Column names are matched without regard to letter case. With no row
  // (an empty result) the fields read as NULL; after the last row, as that
  // row. An unknown name throws "Campo 'X' não encontrado"; a closed query
  // throws naming the column.
  Field FieldByName(std::string_view name) const final;
  std::size_t FieldIndex(std::string_view name) const final;
  Field FieldAt(std::size_t index) const final;
  // Result column names (aliases) in order; empty before the first Open.
  const std::vector<std::string>& FieldNames() const { return names_; }

 protected:
  // The columns of the statement's result, as the client describes them.
  void SetColumns(std::vector<std::string> names);
  // A result with columns is open: reads its first row. When reading fails
  // the result is closed before the error goes on.
  void OpenRows();
  // A statement without a result ran; the query reads as open and at its end.
  void OpenEmpty();
  // Closes the client's result and forgets the row. Never throws.
  void CloseResult() noexcept;

  // The client's next row into row (sized to the columns); false at the end.
  virtual bool FetchInto(std::vector<Value>& row) = 0;
  // Ends the client's open result, if any. Never throws.
  virtual void CloseCursor() noexcept = 0;

 private:
  void Fetch();

  bool open_ = false;
  bool eof_ = true;
  bool has_row_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> upper_names_;
  std::vector<Value> row_;
};

}  // namespace db
