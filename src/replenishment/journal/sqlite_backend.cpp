/*
 * Runs the journal's SQL against one SQLite file, over a single connection kept for the object's
 * life. Exec and Select take their statement from Prepared, which keeps one prepared statement per
 * SQL text and binds the values, and give it back through Done before they return. Transactions go
 * through Plain, while Exists, Empty and NextNumber are small queries run through Select. Failures
 * that are reported leave as an Error, with a text for the user built by Reason from the result
 * code.
 */
#include "replenishment/journal/sqlite_backend.h"

#include <sqlite3.h>

#include <map>
#include <string>
#include <variant>

#include "platform/env/system_reason.h"
#include "replenishment/journal/journal.h"

namespace journal {
namespace {

namespace fs = std::filesystem;

class SqliteBackend final : public Backend {
 public:
  SqliteBackend(const fs::path& file, bool create, int lock_wait_seconds)
      : file_(file), lock_wait_seconds_(lock_wait_seconds) {
    // A journal is used by one thread at a time: SQLite's own mutexes would
    // only cost time on every call.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    // SQLite usually hands back a handle even when opening fails, and the destructor does not run
    // for a constructor that throws. So the handle is closed here, after Reason has read the
    // message from it.
    const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      const std::string why = Reason(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw Error(why);
    }
    // Failures now carry extended codes, which Reason cuts back to the primary one before it
    // chooses a text.
    sqlite3_extended_result_codes(db_, 1);
    // SQLite takes milliseconds: a wait of 5 s is passed as 5000. With zero or less there is no
    // waiting, and a locked file fails at once.
    sqlite3_busy_timeout(db_, lock_wait_seconds * 1000);
    // A rollback journal synced in full at each commit (SQLite's default,
    // stated so that no build's other default applies): a proposal survives
    // a killed process and a power cut whole or not at all. WAL measured no
    // faster for one large transaction (every page is written twice), and
    // needs shared memory beside the file that a read-only or shared folder
    // may not give. Not a statement's failure: the first statement tells
    // what is wrong with the file.
    sqlite3_exec(db_, "pragma synchronous = full", nullptr, nullptr, nullptr);
  }
  ~SqliteBackend() override {
    // The statements go first, because sqlite3_close refuses a connection that still has
    // unfinalized ones. A transaction still open at this point is rolled back, so work without a
    // Commit is dropped.
    for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
    if (db_ != nullptr) {
      if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
    }
  }

  // Takes the write lock at the start, so waiting for another writer happens here and not halfway
  // through the transaction. BeginRead's plain "begin" takes no lock until the first statement
  // that reads.
  void BeginWrite() override { Plain("begin immediate"); }
  void BeginRead() override { Plain("begin"); }
  void Commit() override { Plain("commit"); }
  void Rollback() noexcept override {
    // Autocommit is off only while a transaction is open. SQLite ends the transaction by itself on
    // some errors, such as a full disk, and a second rollback would then fail.
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
  }

  void Exec(const std::string& sql, const Row& params) override {
    sqlite3_stmt* s = Prepared(sql, params);
    const int rc = sqlite3_step(s);
    Done(s);
    // A statement that returns a row also counts as done, and its rows are not read.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw Error(Reason(rc));
  }

  void Select(const std::string& sql, const Row& params,
              const std::function<void(const Row&)>& each) override {
    sqlite3_stmt* s = Prepared(sql, params);
    // Resets the statement on every way out, also when the callback throws. Left unreset, the
    // cached statement would hold its read lock and could not be bound again.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() { Done(s); }
    } reset{s};
    const int columns = sqlite3_column_count(s);
    // One row serves the whole result and is overwritten at each step, so the callback must copy
    // what it wants to keep. It must not run the same SQL text on this backend either, as it would
    // get the very statement being stepped here.
    Row row(static_cast<std::size_t>(columns));
    for (;;) {
      const int rc = sqlite3_step(s);
      if (rc == SQLITE_DONE) return;
      if (rc != SQLITE_ROW) throw Error(Reason(rc));
      for (int c = 0; c < columns; ++c) {
        db::Value& v = row[static_cast<std::size_t>(c)];
        switch (sqlite3_column_type(s, c)) {
          case SQLITE_INTEGER:
            v = static_cast<std::int64_t>(sqlite3_column_int64(s, c));
            break;
          case SQLITE_FLOAT:
            v = sqlite3_column_double(s, c);
            break;
          case SQLITE_NULL:
            v = std::monostate{};
            break;
          default: {
            // Blobs come this way too. The text is asked for before its size, so that the size
            // counts the converted bytes; building from the size keeps zero bytes inside the
            // value.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            v = std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
          }
        }
      }
      each(row);
    }
  }

  // SQLite does not enforce a text length, so the limit is ignored.
  std::string TextType(int) const override { return "text"; }
  bool TransactionalDdl() const override { return true; }
  bool InProcess() const override { return true; }
  std::size_t RowsPerInsert() const override { return 64; }
  bool HasGenerators() const override { return false; }

  bool Exists(Object kind, const std::string& name) override {
    // There are no generators here, so none is ever reported missing and a caller that creates
    // missing objects has nothing to do.
    if (kind == Object::Generator) return true;
    bool found = false;
    Select("select 1 from sqlite_master where type = ? and name = ?",
           {std::string(kind == Object::Table ? "table" : "index"), name},
           [&](const Row&) { found = true; });
    return found;
  }
  bool Empty() override {
    bool any = false;
    Select("select 1 from sqlite_master where type = 'table' limit 1", {},
           [&](const Row&) { any = true; });
    return !any;
  }
  std::int64_t NextNumber() override {
    std::int64_t next = 1;
    // An empty table gives 1, and a highest numero of 41 gives 42. The number is not reserved: it
    // stays free only while the caller holds the write lock, so read it inside BeginWrite's
    // transaction.
    Select("select coalesce(max(numero), 0) + 1 from rep_proposta", {}, [&](const Row& r) {
      next = std::get<std::int64_t>(r[0]);
    });
    return next;
  }

 private:
  void Plain(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw Error(Reason(rc));
  }

  // The statement's values are bound without a copy (they outlive the
  // step), so they are let go of as soon as the statement is done.
  static void Done(sqlite3_stmt* s) {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }

  sqlite3_stmt* Prepared(const std::string& sql, const Row& params) {
    // The same statement row after row (a proposal's items) is found first.
    if (last_ == statements_.end() || last_->first != sql) {
      last_ = statements_.find(sql);
      if (last_ == statements_.end()) {
        sqlite3_stmt* s = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &s,
                                          nullptr);
        // A text that fails to prepare is not stored, so the next call tries it again.
        if (rc != SQLITE_OK) throw Error(Reason(rc));
        last_ = statements_.emplace(sql, s).first;
      }
    }
    sqlite3_stmt* s = last_->second;
    // SQLite counts parameters from 1. A value too many fails with a range error, while a
    // parameter without a value is NULL, since Done cleared the earlier bindings.
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      const db::Value& v = params[i];
      int rc = SQLITE_OK;
      if (const auto* text = std::get_if<std::string>(&v)) {
        rc = sqlite3_bind_text(s, at, text->data(), static_cast<int>(text->size()),
                               SQLITE_STATIC);
      } else if (const auto* whole = std::get_if<std::int64_t>(&v)) {
        rc = sqlite3_bind_int64(s, at, *whole);
      } else if (const auto* real = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(s, at, *real);
      } else {
        rc = sqlite3_bind_null(s, at);
      }
      if (rc != SQLITE_OK) {
        Done(s);
        throw Error(Reason(rc));
      }
    }
    return s;
  }

  // The failure in the user's words, then SQLite's own.
  std::string Reason(int rc) const {
    const std::string where = "o histórico de orçamentos \"" + file_.string() + "\"";
    // The low byte of an extended code is its primary code: 778, a failed write, gives 10, which
    // is SQLITE_IOERR.
    const int primary = rc & 0xFF;
    const int system = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
    std::string detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // The system's error is added only for failures that come from the file system; for others it
    // could be left over from an earlier call.
    if (system != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                        primary == SQLITE_FULL))
      detail += " (" + env::SystemReason(system) + ")";
    std::string text;
    switch (primary) {
      case SQLITE_NOTADB:
      case SQLITE_CORRUPT:
        text = "O arquivo do histórico de orçamentos \"" + file_.string() +
               "\" está danificado ou não é um histórico de orçamentos. Ele não foi alterado: "
               "restaure uma cópia ou indique outro arquivo em [journal] file.";
        break;
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        text = "O histórico de orçamentos \"" + file_.string() +
               "\" está em uso por outro processo há mais de " +
               std::to_string(lock_wait_seconds_) + " s (configuração [journal] lock_wait).";
        break;
      case SQLITE_READONLY:
        text = "Não é permitido gravar em " + where + " (somente leitura).";
        break;
      case SQLITE_FULL:
        text = "Não foi possível gravar " + where + ": o disco está cheio.";
        break;
      case SQLITE_CANTOPEN:
      case SQLITE_PERM:
        text = "Não foi possível abrir " + where + ".";
        break;
      case SQLITE_IOERR:
        text = "Não foi possível ler ou gravar " + where + ".";
        break;
      default:
        text = "Falha no histórico de orçamentos \"" + file_.string() + "\".";
    }
    return text + "\nDetalhe: " + detail;
  }

  fs::path file_;
  int lock_wait_seconds_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
  // Must stay declared after statements_, because members are initialised in that order and this
  // one reads the map.
  std::map<std::string, sqlite3_stmt*>::iterator last_ = statements_.end();
};

}  // namespace

// Without create, a missing file makes this throw.
std::unique_ptr<Backend> OpenSqlite(const fs::path& file, bool create, int lock_wait_seconds) {
  return std::make_unique<SqliteBackend>(file, create, lock_wait_seconds);
}

}  // namespace journal
