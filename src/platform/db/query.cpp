#include "platform/db/query.h"

#include "platform/db/error.h"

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

void Query::CheckParamCount(std::size_t expected) const {
  if (params_.size() != expected)
    throw Error(Error::Kind::Misuse, "O comando espera " + std::to_string(expected) +
                                         " parâmetro(s) e recebeu " +
                                         std::to_string(params_.size()));
}

}  // namespace db
