// What the journal needs of a database, once per engine (SQLite, Firebird):
// transactions, statements with bound values, and the catalogue questions
// that creating and upgrading its tables ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/value.h"

namespace journal {

class Backend {
 public:
  using Row = std::vector<db::Value>;
  enum class Object { Table, Index, Generator };

  virtual ~Backend() = default;

  // A transaction that writes: SQLite takes the file's write lock at once,
  // waiting for another process at most the lock wait.
  virtual void BeginWrite() = 0;
  virtual void BeginRead() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;

  // Runs a statement; the same text run again reuses its preparation.
  virtual void Exec(const std::string& sql, const Row& params) = 0;
  virtual void Select(const std::string& sql, const Row& params,
                      const std::function<void(const Row&)>& each) = 0;

  // The column type of a text of at most n characters.
  virtual std::string TextType(int n) const = 0;
  // Whether the engine runs in this process: rows cost no round trip.
  virtual bool InProcess() const = 0;
  // How many rows one insert statement may add.
  virtual std::size_t RowsPerInsert() const = 0;
  // Whether the engine keeps numbers in a generator of its own.
  virtual bool HasGenerators() const = 0;
  // Whether a table made in a transaction can be used before it commits:
  // otherwise each object of a migration is committed on its own.
  virtual bool TransactionalDdl() const = 0;
  virtual bool Exists(Object kind, const std::string& name) = 0;
  // Whether the database holds no table of its own at all.
  virtual bool Empty() = 0;
  // The next proposal number, inside the write transaction.
  virtual std::int64_t NextNumber() = 0;
};

}  // namespace journal
