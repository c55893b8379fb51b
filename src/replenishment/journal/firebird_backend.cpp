/*
 * Runs the journal's SQL on a Firebird database through one connection, one transaction and a
 * cache of queries keyed by their text. The constructor opens the connection; the caller then
 * begins a transaction, calls Exec or Select, and commits or rolls back. Both look their query up
 * in the cache and run inside Guard, which turns a database error into the journal's own Error.
 * The remaining methods tell the caller how this engine differs, so that its SQL and the
 * migrations can adapt.
 */
#include "replenishment/journal/firebird_backend.h"

#include <map>
#include <memory>
#include <string>

#include "platform/db/alias.h"
#include "platform/db/error.h"
#include "platform/db/firebird.h"
#include "platform/env/settings.h"
#include "replenishment/journal/journal.h"

namespace journal {
namespace {

class FirebirdBackend final : public Backend {
 public:
  explicit FirebirdBackend(const Place& place) : where_(place.database) {
    base_.SetDatabaseName(place.database);
    base_.SetUserName(place.user);
    base_.SetUserSetting("[journal] user");
    base_.SetPassword(place.password);
    // The journal keeps texts as they are typed, whatever the store uses.
    base_.SetCharset("UTF8");
    const env::Settings& settings = env::CurrentSettings();
    base_.SetConnectTimeout(db::ConnectTimeoutSeconds(settings));
    base_.SetStatementTimeout(db::StatementTimeoutSeconds(settings));
    Guard([&] { base_.Open(); });
    transaction_.SetDefaultDatabase(base_);
  }
  ~FirebirdBackend() override {
    // The queries were built on this connection and transaction, so they go first, then the
    // transaction, then the connection.
    queries_.clear();
    transaction_.Rollback();
    base_.Close();
  }

  void BeginWrite() override { Guard([&] { transaction_.StartTransaction(); }); }
  void BeginRead() override { BeginWrite(); }
  void Commit() override { Guard([&] { transaction_.Commit(); }); }
  // Guard is left out here: it throws, and an exception leaving a noexcept function ends the
  // process.
  void Rollback() noexcept override { transaction_.Rollback(); }

  void Exec(const std::string& sql, const Row& params) override {
    Guard([&] {
      db::FbQuery& q = Query(sql);
      q.SetParams(params);
      q.ExecSql();
    });
  }
  void Select(const std::string& sql, const Row& params,
              const std::function<void(const Row&)>& each) override {
    Guard([&] {
      db::FbQuery& q = Query(sql);
      q.SetParams(params);
      q.Open();
      const std::vector<std::string>& names = q.FieldNames();
      // One row buffer serves the whole result, so the callback must copy what it keeps. Nor may
      // it select with the same text, which would reuse the query being read.
      Row row(names.size());
      for (; !q.Eof(); q.Next()) {
        for (std::size_t c = 0; c < names.size(); ++c) row[c] = q.FieldByName(names[c]).Raw();
        each(row);
      }
      q.Close();
    });
  }

  std::string TextType(int n) const override {
    return "varchar(" + std::to_string(n) + ") character set utf8";
  }
  // Firebird lets a new table be used only after a commit, so Migrate commits after each object.
  bool TransactionalDdl() const override { return false; }
  bool InProcess() const override { return false; }
  std::size_t RowsPerInsert() const override { return 1; }
  bool HasGenerators() const override { return true; }
  bool Exists(Object kind, const std::string& name) override {
    const char* sql =
        kind == Object::Table ? "select 1 from rdb$relations where rdb$relation_name = ?"
        : kind == Object::Index
            ? "select 1 from rdb$indices where rdb$index_name = ?"
            : "select 1 from rdb$generators where rdb$generator_name = ?";
    bool found = false;
    // Firebird stores unquoted names in capitals: "rep_versao" is looked up as REP_VERSAO.
    Select(sql, {Upper(name)}, [&](const Row&) { found = true; });
    return found;
  }
  bool Empty() override {
    bool any = false;
    Select("select first 1 1 from rdb$relations where coalesce(rdb$system_flag, 0) = 0", {},
           [&](const Row&) { any = true; });
    return !any;
  }
  std::int64_t NextNumber() override {
    std::int64_t next = 0;
    // A generator steps outside transaction control: a rolled-back Record leaves a gap, and two
    // processes get different numbers. rdb$database holds one row, so it steps once.
    Select("select gen_id(rep_proposta_numero, 1) n from rdb$database", {}, [&](const Row& r) {
      next = db::Field("n", r[0]).AsInteger();
    });
    return next;
  }

 private:
  static std::string Upper(std::string text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  }

  db::FbQuery& Query(const std::string& sql) {
    auto it = queries_.find(sql);
    if (it == queries_.end()) {
      auto q = std::make_unique<db::FbQuery>(base_, transaction_);
      q->AddSql(sql);
      it = queries_.emplace(sql, std::move(q)).first;
    }
    return *it->second;
  }

  template <class F>
  void Guard(F&& work) {
    try {
      // Only db::Error is translated; a journal Error thrown by a row callback passes unchanged.
      work();
    } catch (const db::Error& e) {
      throw Error("Não foi possível usar o histórico de orçamentos na base \"" + where_ +
                  "\" (configuração [journal] database): " + e.what());
    }
  }

  std::string where_;
  db::FbDatabase base_;
  db::FbTransaction transaction_;
  std::map<std::string, std::unique_ptr<db::FbQuery>> queries_;
};

}  // namespace

std::unique_ptr<Backend> OpenFirebird(const Place& place) {
  return std::make_unique<FirebirdBackend>(place);
}

}  // namespace journal
