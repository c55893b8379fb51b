#include "platform/db/query.h"

namespace db {

void Query::ClearSql() {
  Close();
  sql_.clear();
  params_.clear();
  SqlChanged();
}

void Query::AddSql(std::string_view line) {
  // As with the toolkit's queries, changing the text closes an open result.
  Close();
  if (!sql_.empty()) sql_ += '\n';
  sql_ += line;
  SqlChanged();
}

}  // namespace db
