// The result side every client's query shares (internal to the database
// layer): open and run, next, end test, close, fields by name over the rows
// a client reads, and the count of prepares. A client's query says only how
// to prepare and execute its text, read its next row and close its result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/value.h"

namespace db {

class CursorQuery : public Query {
 public:
  // Executes the text with the parameters. A statement with result columns
  // gives a result to read; any other (insert, DDL) runs and leaves Eof.
  void Open() final { Execute(true); }
  // Runs a statement that gives no result (insert, update, DDL).
  void ExecSql() { Execute(false); }
  // Whether the current text is prepared.
  virtual bool Prepared() const = 0;
  // How many times a text was prepared since construction.
  std::size_t PrepareCount() const { return prepare_count_; }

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
  FieldRef FieldRefAt(std::size_t index) const final;
  // Result column names (aliases) in order; empty before the first Open.
  const std::vector<std::string>& FieldNames() const { return names_; }

 protected:
  // A new text closes the result; the client prepares it at the next run.
  void SqlChanged() final { CloseResult(); }
  // The client's execution: closes the result first and, want_result,
  // opens the new one (OpenRows or OpenEmpty).
  virtual void Execute(bool want_result) = 0;
  // The client prepared a text.
  void CountPrepare() { ++prepare_count_; }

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
  const Value null_;  // the fields of no row
  std::size_t prepare_count_ = 0;
};

}  // namespace db
