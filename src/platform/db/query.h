// The query pattern every caller uses, on the store, branch and directory
// connections alike: clear the SQL text, add lines, bind parameters, open,
// read fields by name, next, end test, close. Example:
//   std::vector<std::int64_t> CustomerCodes(db::Query& q, const std::string& cnpj) {
//     std::vector<std::int64_t> codes;
//     q.ClearSql();
//     q.AddSql("select CODIGO from CLIENTES where CNPJ_CPF = ?");
//     q.SetParams({cnpj});
//     q.Open();
//     for (; !q.Eof(); q.Next()) codes.push_back(q.FieldByName("codigo").AsInteger());
//     q.Close();
//     return codes;
//   }
//
// Parameters are positional "?" markers. Every value that comes from a user
// or a database enters SQL this way. The one text a caller builds into a
// statement is a date of the chosen period, written by the SQL date helper
// (a quoted month/day/year literal made from a date value, never from typed
// text): the branch's sales and returns statements carry their dates so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"

namespace db {

class Query {
 public:
  virtual ~Query() = default;
  Query() = default;
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Closes the query and clears the text and the parameters, as the
  // toolkit's queries drop their parameters with their text. Setting the
  // same text again keeps the prepared statement (the per-row lookups clear
  // and set the same text each time); another text is prepared anew.
  void ClearSql();
  // Appends one line; lines are joined with a line break.
  void AddSql(std::string_view line);
  const std::string& SqlText() const { return sql_; }

  void SetParams(std::vector<Value> params) { params_ = std::move(params); }
  const std::vector<Value>& Params() const { return params_; }

  // Executes the text with the current parameters. The statement is prepared
  // once per text: opening again after Close with new parameters reuses it.
  // Opens the connection on demand where the connection allows it.
  virtual void Open() = 0;
  // Closes the result; a no-op when closed.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  // The named column of the current row, without regard to letter case.
  // An unknown name, or a closed query, throws naming the column. At Eof
  // the fields read as the toolkit's do: NULL when the result had no row,
  // the last row's values after moving past it.
  virtual Field FieldByName(std::string_view name) const = 0;
  // The same by the column's place, for loops over many rows: FieldIndex
  // finds it once (refusing an unknown name as FieldByName does) and
  // FieldAt reads it on each row.
  virtual std::size_t FieldIndex(std::string_view name) const = 0;
  virtual Field FieldAt(std::size_t index) const = 0;
  // The same without a copy, valid until the query moves or closes.
  virtual FieldRef FieldRefAt(std::size_t index) const = 0;

 protected:
  // Called when the text changes so implementations drop their prepared form.
  virtual void SqlChanged() = 0;
  // Refuses (Error::Kind::Misuse) parameters that are not as many as the
  // statement's markers.
  void CheckParamCount(std::size_t expected) const;

 private:
  std::string sql_;
  std::vector<Value> params_;
};

}  // namespace db
