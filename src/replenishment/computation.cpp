#include "replenishment/computation.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/env/encoding.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/format.h"
#include "replenishment/branch_run.h"
#include "replenishment/computation_steps.h"
#include "replenishment/local_address.h"
#include "replenishment/rules.h"
#include "replenishment/statements.h"
#include "replenishment/stock.h"
#include "replenishment/tables.h"
#include "shell/UDatabase.h"

namespace replenishment {
namespace {

void Announce(ProcessProgress* progress, Phase phase) {
  if (progress) progress->Reached(phase, 0);
}

// Tells a phase when it begins and then every so many rows of it.
class Ticker {
 public:
  Ticker(ProcessProgress* progress, Phase phase) : progress_(progress), phase_(phase) {
    Announce(progress_, phase_);
  }
  void Row() {
    if (progress_ && ++rows_ % kEvery == 0) progress_->Reached(phase_, rows_);
  }

 private:
  static constexpr std::size_t kEvery = 500;
  ProcessProgress* progress_;
  Phase phase_;
  std::size_t rows_ = 0;
};

// Returns and shipments per product, size (letter case ignored) and colour
// number, keeping the first row of each key as a scan from the top would.
class MovementIndex {
 public:
  void Read(db::Query& query, Ticker* ticker = nullptr) {
    for (; !query.Eof(); query.Next()) {
      if (ticker) ticker->Row();
      index_.try_emplace(
          Key(query.FieldByName("cod_prod").AsString(), query.FieldByName("tamanho").AsString(),
              query.FieldByName("nro_cor").AsInteger()),
          query.FieldByName("quant").AsFloat());
    }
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

// A returns or shipments result kept as read, located from the first row,
// ignoring letter case, for every search: the plain reading of the procedure.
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

  void Read(db::Query& query, Ticker& ticker) {
    for (; !query.Eof(); query.Next()) {
      ticker.Row();
      rows_.Append();
      rows_.Set("COD_PROD", query.FieldByName("cod_prod").AsString());
      rows_.Set("TAMANHO", query.FieldByName("tamanho").AsString());
      rows_.Set("NRO_COR", static_cast<std::int32_t>(query.FieldByName("nro_cor").AsInteger()));
      rows_.Set("QUANT", query.FieldByName("quant").AsFloat());
      rows_.Post();
    }
  }

  double Find(const std::string& product, const std::string& size, std::int64_t colour) {
    const bool found = rows_.Locate({"COD_PROD", "TAMANHO", "NRO_COR"},
                                    {product, size, static_cast<std::int32_t>(colour)},
                                    memtable::LocateOptions{true});
    return found ? rows_.AsFloat("QUANT") : 0.0;
  }

 private:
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

std::vector<SaleRow> ReadSales(db::Query& sales, Ticker& ticker) {
  std::vector<SaleRow> rows;
  for (; !sales.Eof(); sales.Next()) {
    ticker.Row();
    rows.push_back(
        {sales.FieldByName("cod_prod").AsString(), sales.FieldByName("nome_prod").AsString(),
         sales.FieldByName("tamanho").AsString(), sales.FieldByName("nro_cor").AsInteger(),
         sales.FieldByName("cod_cor").AsString(), sales.FieldByName("nome_cor").AsString(),
         sales.FieldByName("quant").AsFloat()});
  }
  return rows;
}

std::vector<StockKey> StockKeysOf(const std::vector<SaleRow>& sales) {
  std::vector<StockKey> keys;
  keys.reserve(sales.size());
  for (const SaleRow& row : sales) keys.push_back({row.product, row.size, row.colour});
  return keys;
}

std::function<void(steps::Step)>& Observer() {
  static std::function<void(steps::Step)> observer;
  return observer;
}

void Reached(steps::Step step) {
  if (const auto& observer = Observer()) observer(step);
}

// A sales or returns statement opened on its branch query.
db::Query& OpenBranchStatement(db::Query& query, const std::string& text) {
  query.ClearSql();
  query.AddSql(text);
  query.SetParams({});
  query.Open();
  return query;
}

// The shipments statement with its parameters.
void SetShipments(db::Query& quecon, const ProcessChoices& choices,
                  const std::optional<std::int32_t>& sale_type, const std::string& cnpj) {
  quecon.ClearSql();
  quecon.AddSql(sql::Shipments(sale_type.has_value()));
  std::vector<db::Value> params{choices.start, choices.end, cnpj};
  if (sale_type) params.emplace_back(std::int64_t{*sale_type});
  quecon.SetParams(std::move(params));
}

// The store's part of a run on a thread of its own: the shipments on QueCon,
// then the stock on QUECON2, while the caller reads the branch. Only this
// thread touches the store connection and its queries until Wait returns;
// the caller hands it the grid's keys, or tells it none will come.
class StoreSide {
 public:
  StoreSide(shell::TDados& dados, const ProcessChoices& choices,
            std::optional<std::int32_t> sale_type, std::string cnpj)
      : dados_(dados), choices_(choices), sale_type_(sale_type), cnpj_(std::move(cnpj)) {
    try {
      thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to be had: the work runs in Wait, after the branch's.
    }
  }
  // Whatever way the run ends, the thread is stopped and waited for before
  // the connections are left.
  ~StoreSide() {
    skip_shipments_ = true;
    NoKeys();
    if (thread_.joinable()) thread_.join();
  }
  StoreSide(const StoreSide&) = delete;
  StoreSide& operator=(const StoreSide&) = delete;

  void GiveKeys(std::vector<StockKey> keys) {
    std::lock_guard lock(mutex_);
    keys_ = std::move(keys);
    keys_known_ = true;
    changed_.notify_all();
  }
  // No keys will come: the stock is given up as soon as possible.
  void NoKeys() {
    stop_stock_ = true;
    std::lock_guard lock(mutex_);
    keys_known_ = true;
    changed_.notify_all();
  }
  // The shipments are not wanted either: not started if not yet begun.
  void NothingMatters() {
    skip_shipments_ = true;
    NoKeys();
  }

  // Waits for the work; after it the results below may be read.
  void Wait() {
    if (thread_.joinable()) {
      thread_.join();
    } else if (!ran_inline_) {
      ran_inline_ = true;
      Work();
    }
  }

  MovementIndex shipments;
  std::vector<double> stock;
  std::exception_ptr error;  // the store's failure, if any

 private:
  const std::vector<StockKey>* Keys(bool wait) {
    if (wait) Reached(steps::Step::StoreAwaitsKeys);
    std::unique_lock lock(mutex_);
    if (wait) changed_.wait(lock, [this] { return keys_known_; });
    return keys_ && !stop_stock_ ? &*keys_ : nullptr;
  }

  void Work() noexcept {
    Reached(steps::Step::StoreBegins);
    try {
      if (!skip_shipments_ && choices_.deduct_shipped) {
        db::Query& quecon = dados_.QueCon;
        SetShipments(quecon, choices_, sale_type_, cnpj_);
        quecon.Open();
        shipments.Read(quecon);
        quecon.Close();
      }
      if (!stop_stock_) {
        const bool firebird =
            dados_.Database1.ConnectedDriver() == db::AliasConfig::Driver::Firebird;
        stock = ReadStock(
            dados_.QUECON2, firebird, [this](bool wait) { return Keys(wait); }, &stop_stock_);
      }
    } catch (...) {
      error = std::current_exception();
    }
    Reached(steps::Step::StoreEnds);
  }

  shell::TDados& dados_;
  const ProcessChoices& choices_;
  const std::optional<std::int32_t> sale_type_;
  const std::string cnpj_;
  std::atomic<bool> skip_shipments_{false};
  std::atomic<bool> stop_stock_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool keys_known_ = false;
  std::optional<std::vector<StockKey>> keys_;
  bool ran_inline_ = false;
  std::thread thread_;  // last: it starts once everything above is built
};

// What the grid is built from.
struct Movements {
  std::vector<SaleRow> sales;
  std::function<double(const SaleRow&)> returned;
  std::function<double(const SaleRow&)> shipped;
  std::vector<double> stock;  // per sales row
};

// The plain reading of the procedure, one statement after another: sales
// opened, returns read, shipments read, sales read, one stock lookup per
// row, every search a scan from the first row.
Movements ReadOneAfterAnother(shell::TDados& dados, const ProcessChoices& choices,
                              const std::optional<std::int32_t>& sale_type, const std::string& cnpj,
                              ProcessProgress* progress) {
  Announce(progress, Phase::Sales);
  db::Query& q1 = OpenBranchStatement(dados.IBQuery1, sql::Sales(choices.start, choices.end));
  auto returns = std::make_shared<MovementRows>();
  Ticker returns_read(progress, Phase::Returns);
  returns->Read(OpenBranchStatement(dados.IBQuery2, sql::Returns(choices.start, choices.end)),
                returns_read);

  auto shipments = std::make_shared<MovementRows>();
  Ticker store_read(progress, Phase::ShipmentsAndStock);
  if (choices.deduct_shipped) {
    SetShipments(dados.QueCon, choices, sale_type, cnpj);
    dados.QueCon.Open();
    shipments->Read(dados.QueCon, store_read);
    dados.QueCon.Close();
  }

  Movements m;
  Ticker sales_read(progress, Phase::Sales);
  m.sales = ReadSales(q1, sales_read);
  m.stock = LookUpStockPerKey(dados.QUECON2, StockKeysOf(m.sales));
  m.returned = [returns](const SaleRow& r) { return returns->Find(r.product, r.size, r.colour); };
  m.shipped = [shipments](const SaleRow& r) {
    return shipments->Find(r.product, r.size, r.colour);
  };
  return m;
}

// The store's statements on a thread of their own beside the branch's. The
// branch side keeps the order of the plain reading (sales opened, returns
// read, sales read), and of two failures the one reported is the one the
// plain reading meets first: a failed sales opening or returns statement
// comes before the shipments, the shipments before the reading of the
// sales, and that before the stock.
Movements ReadBesideStore(shell::TDados& dados, const ProcessChoices& choices,
                          const std::optional<std::int32_t>& sale_type, const std::string& cnpj,
                          ProcessProgress* progress) {
  StoreSide store(dados, choices, sale_type, cnpj);
  Reached(steps::Step::BranchBegins);
  Movements m;
  auto returns = std::make_shared<MovementIndex>();
  std::exception_ptr branch_error;
  bool returns_read = false;
  try {
    Announce(progress, Phase::Sales);
    db::Query& q1 = OpenBranchStatement(dados.IBQuery1, sql::Sales(choices.start, choices.end));
    Reached(steps::Step::BranchSalesOpen);
    Ticker returns_ticker(progress, Phase::Returns);
    returns->Read(OpenBranchStatement(dados.IBQuery2, sql::Returns(choices.start, choices.end)),
                  &returns_ticker);
    returns_read = true;

    Ticker sales_ticker(progress, Phase::Sales);
    m.sales = ReadSales(q1, sales_ticker);
  } catch (...) {
    branch_error = std::current_exception();
  }
  // Sales opening and returns come before the shipments; only the reading
  // of the sales comes after them.
  const bool before_shipments = branch_error && !returns_read;
  if (before_shipments) {
    store.NothingMatters();
  } else if (branch_error) {
    store.NoKeys();
  } else {
    store.GiveKeys(StockKeysOf(m.sales));
  }
  Reached(steps::Step::BranchEnds);
  if (!branch_error) Announce(progress, Phase::ShipmentsAndStock);
  store.Wait();
  if (before_shipments) std::rethrow_exception(branch_error);
  if (store.error) std::rethrow_exception(store.error);
  if (branch_error) std::rethrow_exception(branch_error);

  m.stock = std::move(store.stock);
  if (m.stock.size() != m.sales.size())
    throw std::logic_error("O estoque lido não corresponde às linhas da grade");
  auto shipments = std::make_shared<MovementIndex>(std::move(store.shipments));
  m.returned = [returns](const SaleRow& r) { return returns->Find(r.product, r.size, r.colour); };
  m.shipped = [shipments](const SaleRow& r) {
    return shipments->Find(r.product, r.size, r.colour);
  };
  return m;
}

ProcessOutcome Refuse(ui::Dialogs& dialogs, const std::string& message, ProcessOutcome outcome) {
  dialogs.ShowMessage(message);
  return outcome;
}

ProcessOutcome Run(const ProcessChoices& choices, ProcessContext& context, GridSummary& summary) {
  shell::TDados& dados = context.dados;
  memtable::Table& cds1 = context.cds1;
  memtable::Table& cds3 = context.cds3;

  const rules::ChoiceCheck check = rules::CheckChoices(choices);
  if (!check.refusal.empty()) {
    return Refuse(context.dialogs, check.refusal, ProcessOutcome::CheckFailed);
  }
  const std::optional<std::int32_t>& sale_type = check.sale_type;

  if (!cds1.Active() || cds1.RecordCount() == 0 || cds1.IsNull("NUMERO") ||
      cds1.AsInteger("NUMERO") != *choices.branch_number) {
    if (!cds1.Active() || !cds1.Locate({"NUMERO"}, {memtable::Value{*choices.branch_number}})) {
      return Refuse(context.dialogs, rules::kNoBranch, ProcessOutcome::CheckFailed);
    }
  }

  const rules::BranchAddress where =
      rules::AddressOf(ReadLocalAddress(context.working_folder), cds1.AsString("ip"),
                       cds1.AsString("porta"), cds1.AsString("arquivo"));
  if (!where.refusal.empty()) {
    return Refuse(context.dialogs, kConnectFailed + where.refusal, ProcessOutcome::ConnectFailed);
  }
  const std::string& connection_text = where.connection_text;

  Announce(context.progress, Phase::Connecting);
  BranchRun branch(dados.Branch);
  if (!OpenBranch(dados, connection_text, context.dialogs)) return ProcessOutcome::ConnectFailed;
  summary.connection_text = connection_text;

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
    summary.total_caption = ui::FormatFloat(kQuantityPicture, total);
    return ProcessOutcome::NoCustomer;
  }

  const Movements m =
      context.strategy == LookupStrategy::Literal
          ? ReadOneAfterAnother(dados, choices, sale_type, summary.branch_cnpj, context.progress)
          : ReadBesideStore(dados, choices, sale_type, summary.branch_cnpj, context.progress);
  const std::vector<SaleRow>& sales = m.sales;
  Ticker building(context.progress, Phase::Building);
  for (std::size_t i = 0; i < sales.size(); ++i) {
    building.Row();
    const SaleRow& sale = sales[i];
    cds3.Append();
    cds3.Set("CODIGO", sale.product);
    cds3.Set("NOME", sale.name);
    cds3.Set("COR", static_cast<std::int32_t>(sale.colour));
    cds3.Set("COD_COR", sale.colour_code);
    cds3.Set("NOME_COR", sale.colour_name);
    cds3.Set("ORC_VENDA", sale.sold);
    cds3.Set("TAMANHO", sale.size);

    const double returned = m.returned(sale);
    cds3.Set("DEVOLUCAO", returned);
    double shipped = 0;
    if (choices.deduct_shipped) {
      shipped = m.shipped(sale);
      cds3.Set("JA_ENVIADO", shipped);
    }
    const double to_send = rules::Need(sale.sold, returned, shipped);
    cds3.Set("ENVIAR", to_send);
    const double in_stock = m.stock[i];
    cds3.Set("ESTOQUE", in_stock);

    const double possible = rules::Sendable(to_send, in_stock);
    cds3.Set("POSSIV", possible);
    total += possible;
    cds3.Post();
  }

  branch.CleanUp();
  summary.total_caption = ui::FormatFloat(kQuantityPicture, total);
  return ProcessOutcome::Computed;
}

void EmptyGrid(memtable::Table& cds3) {
  if (cds3.Active()) cds3.Close();
  if (cds3.FieldDefs().empty()) cds3.SetFieldDefs(GridFields());
  cds3.CreateDataSet();
}

}  // namespace

const char* PhaseText(Phase phase) {
  switch (phase) {
    case Phase::Connecting:
      return "Conectando à filial…";
    case Phase::Sales:
      return "Lendo vendas…";
    case Phase::Returns:
      return "Lendo devoluções…";
    case Phase::ShipmentsAndStock:
      return "Lendo envios e estoque…";
    case Phase::Building:
      return "Montando a grade…";
  }
  return "";
}

namespace steps {
void SetObserver(std::function<void(Step)> observer) { Observer() = std::move(observer); }
}  // namespace steps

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
