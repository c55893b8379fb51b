/*
 * Fills the replenishment grid in a single pass with plain loops. Processar empties cds3 and hands
 * over to Run, which finds the branch in cds1, connects to it, checks that its CNPJ has a
 * customer, gathers sales, returns and shipments, and then appends one grid row per sale. Every
 * statement goes through Open, which reuses the queries it is given, so a result must be read or
 * finished with before its query is opened again. The sales stay open on IBQuery1 while returns
 * and shipments are read on other queries. The two lookups at the end use only the query passed to
 * them.
 */
#include "literal_run.h"

#include <string>

#include "data_module/UDatabase.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/branch_run.h"
#include "replenishment/run/choices.h"
#include "replenishment/run/local_address.h"
#include "replenishment/sql/statements.h"

namespace literal {
namespace {

using replenishment::ProcessOutcome;

// A returns or shipments result kept as read, located from the first row,
// ignoring letter case, for every search.
class MovementRows {
 public:
  MovementRows()
      // Widths beyond any column's, so nothing read is cut.
      : rows_("movimentos", {{"COD_PROD", memtable::FieldType::String, 1000, false, "", ""},
                             {"TAMANHO", memtable::FieldType::String, 1000, false, "", ""},
                             {"NRO_COR", memtable::FieldType::Integer, 0, false, "", ""},
                             {"QUANT", memtable::FieldType::Float, 0, false, "", ""}}) {
    rows_.CreateDataSet();
  }

  // Takes an open query from its current row to the end and leaves it open. Rows keep the order
  // they were read in, which decides what Find returns for a repeated key.
  void Read(db::Query& query) {
    for (; !query.Eof(); query.Next()) {
      rows_.Append();
      rows_.Set("COD_PROD", query.FieldByName("cod_prod").AsString());
      rows_.Set("TAMANHO", query.FieldByName("tamanho").AsString());
      rows_.Set("NRO_COR", static_cast<std::int32_t>(query.FieldByName("nro_cor").AsInteger()));
      rows_.Set("QUANT", query.FieldByName("quant").AsFloat());
      rows_.Post();
    }
  }

  // Quantities of a repeated key are not added up: with P1 M 3 read as 2 and then p1 m 3 read as
  // 5, a search for either gives 2. A key without a row gives 0, so the caller can subtract the
  // result as it is.
  double Find(const std::string& product, const std::string& size, std::int64_t colour) {
    const bool found =
        rows_.Locate({"COD_PROD", "TAMANHO", "NRO_COR"},
                     {product, size, static_cast<std::int32_t>(colour)}, memtable::LocateOptions{true});
    return found ? rows_.AsFloat("QUANT") : 0.0;
  }

 private:
  memtable::Table rows_;
};

// Clears the old text first because the same query serves several statements, and sets the
// parameters before opening. Returning the query lets a call be passed straight to
// MovementRows::Read.
db::Query& Open(db::Query& query, const std::string& text, std::vector<db::Value> params = {}) {
  query.ClearSql();
  query.AddSql(text);
  query.SetParams(std::move(params));
  query.Open();
  return query;
}

struct SaleRow {
  std::string product, name, size, colour_code, colour_name;
  std::int64_t colour = 0;
  double sold = 0;
};

ProcessOutcome Run(const replenishment::ProcessChoices& choices,
                   replenishment::ProcessContext& context, replenishment::GridSummary& summary) {
  shell::TDados& dados = context.dados;
  memtable::Table& cds1 = context.cds1;
  // The branch number is dereferenced unchecked, so the choices must hold one. Locate also leaves
  // cds1 on the branch's row, which the reads of porta, ip and arquivo below depend on.
  if (!cds1.Locate({"NUMERO"}, {memtable::Value{*choices.branch_number}})) {
    return ProcessOutcome::CheckFailed;
  }
  const replenishment::LocalAddress local = replenishment::ReadLocalAddress(context.working_folder);
  const std::string port = cds1.AsString("porta");
  // A local address replaces both ip and port, but the database path still comes from arquivo.
  // Without one, ip "servidor" and an empty porta give "servidor/3050".
  const std::string address =
      local.present ? local.address : cds1.AsString("ip") + "/" + (port.empty() ? "3050" : port);
  const std::string connection_text = address + ":" + cds1.AsString("arquivo");

  replenishment::BranchRun branch(dados.Branch);
  if (!replenishment::OpenBranch(
          dados, connection_text, context.dialogs,
          replenishment::BranchShown(choices.branch_number, choices.branch_name_shown))) {
    return ProcessOutcome::ConnectFailed;
  }
  summary.connection_text = connection_text;
  db::Query& q1 = Open(dados.IBQuery1, replenishment::sql::kBranchCnpj);
  // Without a row the CNPJ is empty, and the customer search still runs with it.
  summary.branch_cnpj = q1.Eof() ? std::string() : q1.FieldByName("cnpj").AsString();
  q1.Close();
  if (dados.IBTransaction2.InTransaction()) dados.IBTransaction2.Commit();

  db::Query& quecon = Open(dados.QueCon, replenishment::sql::kCustomers, {summary.branch_cnpj});
  const bool has_customer = !quecon.Eof();
  quecon.Close();
  double total = 0;
  if (!has_customer) {
    context.dialogs.ShowMessage(
        "Não foi encontrado um cadastro de Cliente com o CNPJ desta filial (" +
        summary.branch_cnpj + "). Procedimento abortado.");
    branch.CleanUp();
    summary.total = total;
    return ProcessOutcome::NoCustomer;
  }

  // Sales opened, returns read, shipments read, sales read.
  Open(dados.IBQuery1, replenishment::sql::Sales(choices.start, choices.end));
  MovementRows returns;
  returns.Read(Open(dados.IBQuery2, replenishment::sql::Returns(choices.start, choices.end)));
  MovementRows shipments;
  if (choices.deduct_shipped) {
    std::optional<std::int32_t> sale_type;
    // A code that is not a number makes stoi throw, which ends the run through Processar's catch.
    if (!choices.sale_type_code.empty()) sale_type = std::stoi(choices.sale_type_code);
    std::vector<db::Value> params{choices.start, choices.end, summary.branch_cnpj};
    // The fourth parameter is added exactly when Shipments is told there is a sale type, so the
    // values match the statement's placeholders.
    if (sale_type) params.emplace_back(std::int64_t{*sale_type});
    shipments.Read(Open(dados.QueCon, replenishment::sql::Shipments(sale_type.has_value()),
                        std::move(params)));
    dados.QueCon.Close();
  }
  std::vector<SaleRow> sales;
  // q1 still refers to IBQuery1, which by now holds the sales instead of the CNPJ.
  for (; !q1.Eof(); q1.Next()) {
    sales.push_back({q1.FieldByName("cod_prod").AsString(), q1.FieldByName("nome_prod").AsString(),
                     q1.FieldByName("tamanho").AsString(), q1.FieldByName("cod_cor").AsString(),
                     q1.FieldByName("nome_cor").AsString(), q1.FieldByName("nro_cor").AsInteger(),
                     q1.FieldByName("quant").AsFloat()});
  }
  // Keys are built in sales order, so stock[i] belongs to sales[i] in the loop below.
  std::vector<replenishment::StockKey> keys;
  for (const SaleRow& sale : sales) keys.push_back({sale.product, sale.size, sale.colour});
  const std::vector<double> stock = LookUpStockPerKey(dados.QUECON2, keys);

  memtable::Table& cds3 = context.cds3;
  for (std::size_t i = 0; i < sales.size(); ++i) {
    const SaleRow& sale = sales[i];
    cds3.Append();
    cds3.Set("CODIGO", sale.product);
    cds3.Set("NOME", sale.name);
    cds3.Set("COR", static_cast<std::int32_t>(sale.colour));
    cds3.Set("COD_COR", sale.colour_code);
    cds3.Set("NOME_COR", sale.colour_name);
    cds3.Set("ORC_VENDA", sale.sold);
    cds3.Set("TAMANHO", sale.size);
    const double returned = returns.Find(sale.product, sale.size, sale.colour);
    cds3.Set("DEVOLUCAO", returned);
    double shipped = 0;
    if (choices.deduct_shipped) {
      shipped = shipments.Find(sale.product, sale.size, sale.colour);
      cds3.Set("JA_ENVIADO", shipped);
    }
    // ENVIAR may be negative, while POSSIV is held between 0 and the stock. Sold 10, returned 2
    // and shipped 3 give 5 to send: stock 8 allows 5, stock 4 allows 4, stock -2 allows 0. With -3
    // to send, POSSIV is 0 whatever the stock.
    const double to_send = (sale.sold - returned) - shipped;
    cds3.Set("ENVIAR", to_send);
    cds3.Set("ESTOQUE", stock[i]);
    double possible = 0;
    if (stock[i] >= to_send) {
      possible = to_send > 0 ? to_send : 0;
    } else {
      possible = stock[i] > 0 ? stock[i] : 0;
    }
    cds3.Set("POSSIV", possible);
    // The total adds up POSSIV, not ENVIAR.
    total += possible;
    cds3.Post();
  }
  branch.CleanUp();
  summary.total = total;
  return ProcessOutcome::Computed;
}

// Works on a table never opened as well as on a filled one; field definitions already present are
// kept.
void EmptyGrid(memtable::Table& cds3) {
  if (cds3.Active()) cds3.Close();
  if (cds3.FieldDefs().empty()) cds3.SetFieldDefs(replenishment::GridFields());
  cds3.CreateDataSet();
}

}  // namespace

// Emptying first means an early return, such as ConnectFailed, leaves no rows of a previous run.
// An exception may come after rows were appended, so the grid is emptied again before it is
// rethrown. The summary is not reset here.
ProcessOutcome Processar(const replenishment::ProcessChoices& choices,
                         replenishment::ProcessContext& context,
                         replenishment::GridSummary& summary) {
  EmptyGrid(context.cds3);
  try {
    return Run(choices, context, summary);
  } catch (...) {
    EmptyGrid(context.cds3);
    throw;
  }
}

std::vector<double> LookUpStockPerKey(db::Query& store,
                                      const std::vector<replenishment::StockKey>& keys) {
  // Starting from zeros lets a key without a row keep 0 at its own position.
  std::vector<double> result(keys.size(), 0.0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Open(store, replenishment::sql::kStock,
         {std::string(keys[i].product), std::string(keys[i].size), keys[i].colour});
    if (!store.Eof()) result[i] = store.FieldByName("quant").AsFloat();
    store.Close();
  }
  return result;
}

std::vector<std::string> LookUpLocationsPerCode(db::Query& store,
                                                const std::vector<std::string>& codes) {
  // Results sit at the index of their code, and a repeated code is asked for again.
  std::vector<std::string> result(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    Open(store, replenishment::sql::kLocation, {codes[i]});
    result[i] = store.FieldByName("localizacao").AsString();
    store.Close();
  }
  return result;
}

}  // namespace literal
