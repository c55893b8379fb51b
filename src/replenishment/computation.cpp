#include "replenishment/computation.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/env/encoding.h"
#include "platform/env/numbers.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/format.h"
#include "replenishment/local_address.h"
#include "replenishment/statements.h"
#include "replenishment/tables.h"
#include "shell/UDatabase.h"

namespace replenishment {
namespace {

constexpr const char* kNoBranch = "Favor escolher uma base de dados válida.";
constexpr const char* kBadPeriod = "Favor escolher um intervalo de datas válido.";
constexpr const char* kBadSaleType = "Favor escolher um tipo válido ou deixar vazio.";
constexpr const char* kConnectFailed = "Não foi possível conectar na base de dados.\r\n\r\n";

// The range the screen's date pickers hold.
constexpr env::Date kFirstPickerDate{std::chrono::year{1752}, std::chrono::month{9},
                                     std::chrono::day{14}};
constexpr env::Date kLastPickerDate{std::chrono::year{9999}, std::chrono::month{12},
                                    std::chrono::day{31}};

bool PickerHolds(env::Date d) { return d.ok() && d >= kFirstPickerDate && d <= kLastPickerDate; }

// Returns and shipments per product, size (letter case ignored) and colour
// number, keeping the first row of each key as a scan from the top would.
class MovementIndex {
 public:
  void Add(const std::string& product, const std::string& size, std::int64_t colour,
           double quantity) {
    index_.try_emplace(Key(product, size, colour), quantity);
  }
  double Find(const std::string& product, const std::string& size, std::int64_t colour) const {
    const auto it = index_.find(Key(product, size, colour));
    return it == index_.end() ? 0.0 : it->second;
  }

 private:
  static std::string Key(const std::string& product, const std::string& size, std::int64_t colour) {
    std::string key = env::Utf8Upper(product);
    key += '\x1f';
    key += env::Utf8Upper(size);
    key += '\x1f';
    key += std::to_string(colour);
    return key;
  }
  std::unordered_map<std::string, double> index_;
};

// A returns or shipments result as it was read. Indexed answers through the
// hash map; Literal keeps the rows in a table and locates from the first row,
// ignoring letter case, for every search.
class Movements {
 public:
  explicit Movements(LookupStrategy strategy)
      : strategy_(strategy),
        // Widths beyond any column's, so nothing read is cut.
        rows_("movimentos", {{"COD_PROD", memtable::FieldType::String, 1000, false, "", ""},
                             {"TAMANHO", memtable::FieldType::String, 1000, false, "", ""},
                             {"NRO_COR", memtable::FieldType::Integer, 0, false, "", ""},
                             {"QUANT", memtable::FieldType::Float, 0, false, "", ""}}) {
    rows_.CreateDataSet();
  }

  void Read(db::Query& query) {
    for (; !query.Eof(); query.Next()) {
      const std::string product = query.FieldByName("cod_prod").AsString();
      const std::string size = query.FieldByName("tamanho").AsString();
      const std::int64_t colour = query.FieldByName("nro_cor").AsInteger();
      const double quantity = query.FieldByName("quant").AsFloat();
      if (strategy_ == LookupStrategy::Indexed) {
        index_.Add(product, size, colour, quantity);
        continue;
      }
      rows_.Append();
      rows_.Set("COD_PROD", product);
      rows_.Set("TAMANHO", size);
      rows_.Set("NRO_COR", static_cast<std::int32_t>(colour));
      rows_.Set("QUANT", quantity);
      rows_.Post();
    }
  }

  double Find(const std::string& product, const std::string& size, std::int64_t colour) {
    if (strategy_ == LookupStrategy::Indexed) return index_.Find(product, size, colour);
    const bool found = rows_.Locate({"COD_PROD", "TAMANHO", "NRO_COR"},
                                    {product, size, static_cast<std::int32_t>(colour)},
                                    memtable::LocateOptions{true});
    return found ? rows_.AsFloat("QUANT") : 0.0;
  }

 private:
  LookupStrategy strategy_;
  MovementIndex index_;
  memtable::Table rows_;
};

struct SaleRow {
  std::string product;
  std::string name;
  std::string size;
  std::int64_t colour = 0;
  std::string colour_code;
  std::string colour_name;
  double sold = 0;
};

std::vector<SaleRow> ReadSales(db::Query& sales) {
  std::vector<SaleRow> rows;
  for (; !sales.Eof(); sales.Next()) {
    rows.push_back(
        {sales.FieldByName("cod_prod").AsString(), sales.FieldByName("nome_prod").AsString(),
         sales.FieldByName("tamanho").AsString(), sales.FieldByName("nro_cor").AsInteger(),
         sales.FieldByName("cod_cor").AsString(), sales.FieldByName("nome_cor").AsString(),
         sales.FieldByName("quant").AsFloat()});
  }
  return rows;
}

// The head store's stock of every sale row: the quantity of the first stock
// row of its product, size and colour, 0 when there is none. Indexed reads
// the keys in batches through one statement prepared once per run, each key
// in a branch of its own so that every key gets the rows, in the order, that
// its own lookup would give; Literal prepares and runs one lookup per row.
std::vector<double> ReadStock(db::Query& stock, const std::vector<SaleRow>& sales,
                              LookupStrategy strategy) {
  std::vector<double> result(sales.size(), 0.0);
  if (strategy == LookupStrategy::Literal) {
    for (std::size_t i = 0; i < sales.size(); ++i) {
      stock.ClearSql();
      stock.AddSql(sql::kStock);
      stock.SetParams({sales[i].product, sales[i].size, sales[i].colour});
      stock.Open();
      if (!stock.Eof()) result[i] = stock.FieldByName("quant").AsFloat();
      stock.Close();
    }
    return result;
  }
  stock.ClearSql();
  stock.AddSql(sql::StockBatch(sql::kStockBatchSize));
  std::vector<bool> seen;
  for (std::size_t first = 0; first < sales.size(); first += sql::kStockBatchSize) {
    std::vector<db::Value> params;
    params.reserve(3 * sql::kStockBatchSize);
    for (std::size_t k = 0; k < sql::kStockBatchSize; ++k) {
      // The last batch repeats its last key to keep the one prepared text.
      const SaleRow& row = sales[std::min(first + k, sales.size() - 1)];
      params.emplace_back(row.product);
      params.emplace_back(row.size);
      params.emplace_back(row.colour);
    }
    stock.SetParams(std::move(params));
    seen.assign(sql::kStockBatchSize, false);
    for (stock.Open(); !stock.Eof(); stock.Next()) {
      const auto k = static_cast<std::size_t>(stock.FieldByName("k").AsInteger());
      if (k >= seen.size() || seen[k] || first + k >= sales.size()) continue;
      seen[k] = true;
      result[first + k] = stock.FieldByName("quant").AsFloat();
    }
    stock.Close();
  }
  return result;
}

bool ValidHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') return host.back() == ']' && host.size() > 2;  // IPv6
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool ValidPort(std::string_view port) {
  const auto value = env::ParseInt32(port);
  return value && *value > 0 && *value <= 65535;
}

// The branch connection, closed with its transactions however the run ends.
class BranchConnection {
 public:
  explicit BranchConnection(shell::TDados& dados) : dados_(dados) {}
  ~BranchConnection() {
    try {
      CleanUp();
    } catch (...) {
      // Closing after another error: that error is the one to report.
    }
  }
  BranchConnection(const BranchConnection&) = delete;
  BranchConnection& operator=(const BranchConnection&) = delete;

  void CleanUp() {
    dados_.IBQuery1.Close();
    if (dados_.IBTransaction2.InTransaction()) dados_.IBTransaction2.Commit();
    dados_.IBQuery2.Close();
    if (dados_.IBTransaction1.InTransaction()) dados_.IBTransaction1.Commit();
    dados_.IBDatabase1.Close();
  }

 private:
  shell::TDados& dados_;
};

ProcessOutcome Refuse(ui::Dialogs& dialogs, const std::string& message, ProcessOutcome outcome) {
  dialogs.ShowMessage(message);
  return outcome;
}

ProcessOutcome Run(const ProcessChoices& choices, ProcessContext& context, GridSummary& summary) {
  shell::TDados& dados = context.dados;
  memtable::Table& cds1 = context.cds1;
  memtable::Table& cds3 = context.cds3;

  if (choices.branch_name_shown.empty() || !choices.branch_number) {
    return Refuse(context.dialogs, kNoBranch, ProcessOutcome::CheckFailed);
  }
  if (!PickerHolds(choices.start) || !PickerHolds(choices.end) || choices.end < choices.start) {
    return Refuse(context.dialogs, kBadPeriod, ProcessOutcome::CheckFailed);
  }
  std::optional<std::int32_t> sale_type;
  if (choices.deduct_shipped && !choices.sale_type_code.empty()) {
    sale_type = env::ParseInt32(choices.sale_type_code);
    if (!choices.sale_type_named || !sale_type) {
      return Refuse(context.dialogs, kBadSaleType, ProcessOutcome::CheckFailed);
    }
  }

  if (!cds1.Active() || cds1.RecordCount() == 0 || cds1.IsNull("NUMERO") ||
      cds1.AsInteger("NUMERO") != *choices.branch_number) {
    if (!cds1.Active() || !cds1.Locate({"NUMERO"}, {memtable::Value{*choices.branch_number}})) {
      return Refuse(context.dialogs, kNoBranch, ProcessOutcome::CheckFailed);
    }
  }

  // Address part: the override file's first line, else ip/porta.
  std::string address;
  if (const LocalAddress local = ReadLocalAddress(context.working_folder); local.present) {
    if (!local.refusal.empty()) {
      return Refuse(context.dialogs, kConnectFailed + local.refusal, ProcessOutcome::ConnectFailed);
    }
    address = local.address;
  } else {
    const std::string ip = cds1.AsString("ip");
    const std::string port = cds1.AsString("porta");
    if (!ValidHost(ip) || (!port.empty() && !ValidPort(port))) {
      return Refuse(context.dialogs,
                    std::string(kConnectFailed) + "Endereço da filial inválido no cadastro: \"" +
                        ip + "\", porta \"" + port + "\".",
                    ProcessOutcome::ConnectFailed);
    }
    address = ip + "/" + (port.empty() ? "3050" : port);
  }
  const std::string connection_text = address + ":" + cds1.AsString("arquivo");

  BranchConnection branch(dados);
  dados.IBDatabase1.Close();
  dados.IBDatabase1.SetDatabaseName(connection_text);
  try {
    dados.IBDatabase1.Open();
  } catch (const std::exception& e) {
    dados.IBDatabase1.Close();
    return Refuse(context.dialogs, std::string(kConnectFailed) + e.what(),
                  ProcessOutcome::ConnectFailed);
  }

  db::Query& q1 = dados.IBQuery1;
  q1.ClearSql();
  q1.AddSql(sql::kBranchCnpj);
  q1.SetParams({});
  q1.Open();
  summary.branch_cnpj = q1.Eof() ? std::string() : q1.FieldByName("cnpj").AsString();
  q1.Close();
  if (dados.IBTransaction2.InTransaction()) dados.IBTransaction2.Commit();

  db::Query& quecon = dados.QueCon;
  quecon.ClearSql();
  quecon.AddSql(sql::kCustomers);
  quecon.SetParams({summary.branch_cnpj});
  quecon.Open();
  const bool has_customer = !quecon.Eof();
  quecon.Close();

  double total = 0;
  if (!has_customer) {
    context.dialogs.ShowMessage(
        "Não foi encontrado um cadastro de Cliente com o CNPJ desta filial (" +
        summary.branch_cnpj + "). Procedimento abortado.");
    branch.CleanUp();
    summary.total_caption = ui::FormatFloat("#,##0.###", total);
    return ProcessOutcome::NoCustomer;
  }

  q1.ClearSql();
  q1.AddSql(sql::Sales(choices.start, choices.end));
  q1.SetParams({});
  q1.Open();

  Movements returns(context.strategy);
  db::Query& q2 = dados.IBQuery2;
  q2.ClearSql();
  q2.AddSql(sql::Returns(choices.start, choices.end));
  q2.SetParams({});
  q2.Open();
  returns.Read(q2);

  Movements shipments(context.strategy);
  if (choices.deduct_shipped) {
    quecon.ClearSql();
    quecon.AddSql(sql::Shipments(sale_type.has_value()));
    std::vector<db::Value> params{choices.start, choices.end, summary.branch_cnpj};
    if (sale_type) params.emplace_back(std::int64_t{*sale_type});
    quecon.SetParams(std::move(params));
    quecon.Open();
    shipments.Read(quecon);
    quecon.Close();
  }

  const std::vector<SaleRow> sales = ReadSales(q1);
  const std::vector<double> stock = ReadStock(dados.QUECON2, sales, context.strategy);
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
    const double to_send = (sale.sold - returned) - shipped;
    cds3.Set("ENVIAR", to_send);
    const double in_stock = stock[i];
    cds3.Set("ESTOQUE", in_stock);

    double possible = 0;
    if (in_stock >= to_send) {
      possible = to_send > 0 ? to_send : 0;
    } else {
      possible = in_stock > 0 ? in_stock : 0;
    }
    cds3.Set("POSSIV", possible);
    total += possible;
    cds3.Post();
  }

  branch.CleanUp();
  summary.total_caption = ui::FormatFloat("#,##0.###", total);
  return ProcessOutcome::Computed;
}

void EmptyGrid(memtable::Table& cds3) {
  if (cds3.Active()) cds3.Close();
  if (cds3.FieldDefs().empty()) cds3.SetFieldDefs(GridFields());
  cds3.CreateDataSet();
}

}  // namespace

ProcessOutcome Processar(const ProcessChoices& choices, ProcessContext& context,
                         GridSummary& summary) {
  EmptyGrid(context.cds3);
  try {
    return Run(choices, context, summary);
  } catch (...) {
    // A grid filled part way is no result: nothing of it may reach a
    // quotation or a report.
    EmptyGrid(context.cds3);
    throw;
  }
}

}  // namespace replenishment
