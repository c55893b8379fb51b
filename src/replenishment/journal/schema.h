// The journal's tables by version, and the step that brings a database up to
// the current one.
#pragma once

#include <string>
#include <vector>

#include "replenishment/journal/backend.h"

namespace journal {

// One object a version adds, with the statement that makes it. The
// statement may hold "{text:N}", the engine's type of a text of at most N
// characters.
struct SchemaObject {
  Backend::Object kind;
  std::string name;
  std::string sql;
};
struct Migration {
  int version;  // what the database is once the objects are made
  std::vector<SchemaObject> objects;
};

// Every version from the first on, in order.
const std::vector<Migration>& Migrations();

// Brings the database to the last of the migrations given: makes the version
// table when the database is empty, then for each migration above the
// recorded version makes its objects that are missing and records the
// version, each migration in a transaction of its own. A database that holds
// tables but no version table, or a version above the last known, is not
// ours to change: it throws, naming it. Returns the version reached.
int Migrate(Backend& db, const std::vector<Migration>& migrations, const std::string& where);

// The recorded version; -1 when the database has no version table.
int RecordedVersion(Backend& db);

}  // namespace journal
