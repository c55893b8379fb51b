/*
 * Creates the journal's tables and brings them up to date, step by step. Migrations lists the
 * steps, and the table rep_versao holds the number of the last one completed. Migrate refuses a
 * database that is not a journal or is newer than this program, then runs the steps above the
 * recorded version, making only the objects that are absent. This lets a run that was cut short be
 * repeated. Column types that differ by engine are written as placeholders, which Typed fills in
 * before the SQL is run.
 */
#include "replenishment/journal/schema.h"

#include <regex>

#include "platform/db/value.h"
#include "replenishment/journal/journal.h"

namespace journal {
namespace {

using Object = Backend::Object;

// "{text:N}" replaced by the engine's text type.
std::string Typed(const Backend& db, const std::string& sql) {
  static const std::regex placeholder(R"(\{text:(\d+)\})");
  std::string out;
  auto last = sql.cbegin();
  for (std::sregex_iterator it(sql.begin(), sql.end(), placeholder), end; it != end; ++it) {
    // Copies the SQL between two placeholders, then the engine's type: on Firebird "{text:23}"
    // becomes "varchar(23) character set utf8". The rest after the last one is added below the
    // loop.
    out.append(last, sql.cbegin() + it->position());
    out += db.TextType(std::stoi((*it)[1].str()));
    last = sql.cbegin() + it->position() + it->length();
  }
  out.append(last, sql.cend());
  return out;
}

void MakeMissing(Backend& db, const SchemaObject& object) {
  if (object.kind == Object::Generator && !db.HasGenerators()) return;
  // Looking first is what allows a step to be repeated after it was interrupted halfway.
  if (!db.Exists(object.kind, object.name)) db.Exec(Typed(db, object.sql), {});
}

// Both calls come before any object of a step is made, and the throw passes through Migrate's
// rollback.
[[noreturn]] void NotOurs(const std::string& where, const std::string& why) {
  throw Error("O histórico de orçamentos " + where + " " + why +
              " Ele não foi alterado: indique outro em [journal] file ou [journal] database.");
}

}  // namespace

const std::vector<Migration>& Migrations() {
  // Versions must ascend, since Migrate takes the last as the newest, and a table must come before
  // its index. A database already at a version skips that step, so a change to the tables needs a
  // new step at the end.
  static const std::vector<Migration> migrations = {
      {1,
       {{Object::Table, "rep_proposta",
         "create table rep_proposta ("
         "numero integer not null primary key, "
         "momento {text:23} not null, "
         "dia {text:10} not null, "
         "usuario_sistema {text:100}, "
         "usuario_config {text:100}, "
         "origem {text:20}, "
         "filial integer not null, "
         "filial_nome {text:100}, "
         "filial_cnpj {text:100}, "
         "inicio {text:10} not null, "
         "fim {text:10} not null, "
         "tipo_venda {text:100}, "
         "descontar_envios {text:1} not null, "
         "descontar_pendentes {text:1} not null, "
         "modo {text:200}, "
         "sha_cnpj {text:64}, "
         "sha_itens {text:64}, "
         "sha_cores {text:64}, "
         "itens integer not null, "
         "unidades double precision not null, "
         "cancelada_em {text:23}, "
         "cancelada_por {text:100})"},
        {Object::Index, "rep_proposta_filial",
         "create index rep_proposta_filial on rep_proposta (filial, dia)"},
        {Object::Table, "rep_proposta_item",
         "create table rep_proposta_item ("
         "numero integer not null, "
         "linha integer not null, "
         "cod_prod {text:60} not null, "
         "tamanho {text:20} not null, "
         "cor integer not null, "
         "nome_cor {text:120}, "
         "orc_venda double precision, "
         "devolucao double precision, "
         "ja_enviado double precision, "
         "em_orcamento double precision, "
         "enviar double precision, "
         "possiv double precision not null, "
         "estoque double precision, "
         "estoque_filial double precision, "
         "primary key (numero, linha))"},
        {Object::Generator, "rep_proposta_numero", "create generator rep_proposta_numero"}}},
  };
  return migrations;
}

int RecordedVersion(Backend& db) {
  // -1 says there is no version table at all, as opposed to 0, where the table is there but no
  // step is complete.
  if (!db.Exists(Object::Table, "rep_versao")) return -1;
  int version = 0;
  db.Select("select max(versao) versao from rep_versao", {}, [&](const Backend::Row& row) {
    version = static_cast<int>(db::Field("versao", row[0]).AsInteger());
  });
  return version;
}

int Migrate(Backend& db, const std::vector<Migration>& migrations, const std::string& where) {
  const int last = migrations.empty() ? 0 : migrations.back().version;
  db.BeginWrite();
  try {
    if (!db.Exists(Object::Table, "rep_versao")) {
      // Without a version table, only a database with no tables is accepted.
      if (!db.Empty()) NotOurs(where, "tem tabelas que não são de um histórico de orçamentos.");
      db.Exec(Typed(db, "create table rep_versao (versao integer not null)"), {});
      // The new table has to be committed before the statements below can use it, unless the
      // engine can do both in one transaction.
      if (!db.TransactionalDdl()) {
        db.Commit();
        db.BeginWrite();
      }
    }
    // A table left without its row (a process ended right after making it)
    // is at version 0.
    bool has_row = false;
    db.Select("select 1 from rep_versao", {}, [&](const Backend::Row&) { has_row = true; });
    if (!has_row) db.Exec("insert into rep_versao (versao) values (0)", {});
    int version = RecordedVersion(db);
    if (version > last) {
      NotOurs(where, "foi feito por uma versão mais nova deste programa (versão " +
                         std::to_string(version) + ").");
    }
    for (const Migration& m : migrations) {
      // A new database is at 0 and runs step 1; one at 1 skips it and nothing is changed.
      if (m.version <= version) continue;
      for (const SchemaObject& object : m.objects) {
        MakeMissing(db, object);
        if (!db.TransactionalDdl()) {
          db.Commit();
          db.BeginWrite();
        }
      }
      // Written after the step's objects: if the process ends before this, the old number stands
      // and the next run goes through the step again.
      db.Exec("update rep_versao set versao = ?", {std::int64_t{m.version}});
      db.Commit();
      db.BeginWrite();
      version = m.version;
    }
    // Ends the transaction begun at the start or after the last step.
    db.Commit();
    return version;
  } catch (...) {
    // Undoes only the transaction still open; steps and objects committed before stay, and a later
    // run continues from them.
    db.Rollback();
    throw;
  }
}

}  // namespace journal
