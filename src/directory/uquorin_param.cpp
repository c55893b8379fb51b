/*
 * Finds out which customer this installation belongs to and fills an in-memory table with that
 * customer's branches from a central directory. The customer number comes from the local database,
 * is unscrambled and becomes the parameter of the directory query. The holder object carries the
 * directory connection with its credentials set beforehand; the connection is opened only for the
 * load and closed again on success or failure. Failures come back as an outcome with a message,
 * while rows left out are shown in a warning.
 */
#include "directory/uquorin_param.h"

#include <stdexcept>

#include "directory/scrambled.h"
#include "platform/db/error.h"
#include "platform/db/query.h"
#include "platform/env/encoding.h"
#include "platform/env/numbers.h"
#include "platform/env/settings.h"
#include "platform/env/strings.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"

namespace directory {
namespace {

// The number is kept as the description of a column in the Firebird catalogue, not in a table row.
constexpr const char* kCustomerNumberSql =
    "select rdb$description tt from rdb$relation_fields where rdb$relation_name='AGENTE' AND "
    "rdb$field_name='NUM_EMPR'";
// The inner join supplies the name, so a branch without a matching row in the second table is not
// listed.
constexpr const char* kBranchesSql =
    "select a.filial, a.ip, a.porta, a.arquivo, b.nome from ips_filiais a inner join "
    "export_produtos_notas_filiais b on (b.empresa = a.empresa and b.filial = a.filial) "
    "where a.empresa = ?";

}  // namespace

std::vector<memtable::FieldDef> BranchListFields() {
  using memtable::FieldType;
  return {{"NUMERO", FieldType::Integer, 0, false, "", ""},
          {"nome", FieldType::String, 50, false, "", ""},
          {"ip", FieldType::String, 100, false, "", ""},
          {"arquivo", FieldType::String, 150, false, "", ""},
          {"porta", FieldType::String, 10, false, "", ""}};
}

// Only prepares the alias and the unscrambled credentials; LoadBranchList opens the connection. A
// malformed factor setting makes the constructor throw.
Tquorin_param::Tquorin_param(const env::Settings& settings)
    : Database1("Sistema_my"), Query1(Database1) {
  const int factor = ScrambleFactor(settings);
  Database1.SetAliasName("QuorinNet");
  Database1.ClearParams();
  Database1.SetParam("USER NAME", Unscramble(settings.Get("directory", "user", ""), factor));
  Database1.SetParam("PASSWORD", Unscramble(settings.Get("directory", "password", ""), factor));
}

std::string ReadCustomerNumber(db::Query& quecon, int factor) {
  quecon.ClearSql();
  quecon.AddSql(kCustomerNumberSql);
  quecon.SetParams({});
  quecon.Open();
  const std::string stored = quecon.Eof() ? std::string() : quecon.FieldByName("tt").AsString();
  quecon.Close();
  // Blank text counts as no number and must be caught before decoding, which would take its first
  // character as the key.
  if (env::TrimBlanks(stored).empty()) return "";
  std::string number;
  try {
    number = Unscramble(stored, factor);
  } catch (const std::exception&) {
    // A text that cannot be decoded is used as it stands; the caller still checks that it is a
    // number.
    number = stored;
  }
  return env::Utf8Prefix(number, 6);
}

BranchListOutcome LoadBranchList(db::Query& quecon, Tquorin_param& holder, memtable::Table& cds1,
                                 int factor, std::string& customer_number, ui::Dialogs& dialogs) {
  using Kind = BranchListOutcome::Kind;
  try {
    // Written to the caller's variable before any other check, so it stays filled even when a
    // later step fails or the text proves not to be a number.
    customer_number = ReadCustomerNumber(quecon, factor);
  } catch (const std::exception& e) {
    return {Kind::Failed, e.what()};
  }
  if (customer_number.empty()) return {Kind::NoCustomerNumber, kNoCustomerNumber};
  // The customer number keys the directory as a whole number; one that is not
  // is no configured number at all.
  const auto customer = env::ParseWholeNumber(customer_number);
  if (!customer) return {Kind::NoCustomerNumber, kNoCustomerNumber};

  try {
    holder.Database1.Open();
  } catch (const db::Error& e) {
    // Only a directory that does not answer or refuses the credentials is
    // "unreachable"; settings that name no directory say so in their own
    // words, as any other error does.
    if (e.GetKind() == db::Error::Kind::Connection)
      return {Kind::DirectoryUnreachable, kDirectoryUnreachable};
    return {Kind::Failed, e.what()};
  } catch (const std::exception& e) {
    return {Kind::Failed, e.what()};
  }
  try {
    holder.Query1.ClearSql();
    holder.Query1.AddSql(kBranchesSql);
    holder.Query1.SetParams({*customer});
    holder.Query1.Open();
    // The caller's table may hold an earlier list: it is closed and created anew, and it gets the
    // default fields only when it has none of its own.
    if (cds1.Active()) cds1.Close();
    if (cds1.FieldDefs().empty()) cds1.SetFieldDefs(BranchListFields());
    cds1.CreateDataSet();
    // One bad row of a directory shared by many customers must not take the
    // customer's other branches with it.
    std::string left_out;
    std::size_t row = 0;
    for (; !holder.Query1.Eof(); holder.Query1.Next()) {
      // Counted before the check, so rows left out count too and the warning gives the position in
      // the query's result.
      ++row;
      const std::string filial = holder.Query1.FieldByName("filial").AsString();
      const std::string nome = holder.Query1.FieldByName("nome").AsString();
      // An empty filial leaves NUMERO empty; anything else must be a number.
      const auto number = env::Int32InText(filial);
      if (!filial.empty() && !number) {
        if (!left_out.empty()) left_out += "\r\n";
        left_out += "Linha " + std::to_string(row) + " do cadastro de filiais (filial '" + filial +
                    "', " + nome + ") deixada fora da lista: '" + filial +
                    "' não é um valor inteiro válido.";
        continue;
      }
      cds1.Append();
      // An empty filial is kept as a branch without a number; only text that is not a number drops
      // the row.
      if (number) cds1.Set("NUMERO", *number);
      cds1.Set("nome", nome);
      cds1.Set("ip", holder.Query1.FieldByName("ip").AsString());
      cds1.Set("porta", holder.Query1.FieldByName("porta").AsString());
      cds1.Set("arquivo", holder.Query1.FieldByName("arquivo").AsString());
      cds1.Post();
    }
    holder.Query1.Close();
    holder.Database1.Close();
    // Shown after the query and the connection are closed, so the directory is not held open while
    // the user reads.
    if (!left_out.empty()) dialogs.ShowWarning(kBranchListCaption, left_out);
  } catch (const std::exception& e) {
    // A failure between Append and Post leaves a half-filled row, which is cancelled; rows already
    // posted stay in the table.
    if (cds1.Active() && cds1.GetState() != memtable::Table::State::Browse) cds1.Cancel();
    holder.Query1.Close();
    holder.Database1.Close();
    return {Kind::Failed, e.what()};
  }
  // Also the outcome when the customer has no branches or some rows were left out.
  return {Kind::Loaded, ""};
}

}  // namespace directory
