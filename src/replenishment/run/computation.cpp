#include "replenishment/run/computation.h"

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

#include "data_module/UDatabase.h"
#include "data_module/store_connection.h"
#include "platform/db/alias.h"
#include "platform/db/error.h"
#include "platform/env/encoding.h"
#include "platform/format/format.h"
#include "platform/memtable/memtable.h"
#include "platform/memtable/text_pool.h"
#include "platform/ui/dialogs.h"
#include "replenishment/rules/rules.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/branch_run.h"
#include "replenishment/run/computation_steps.h"
#include "replenishment/run/local_address.h"
#include "replenishment/sql/statements.h"
#include "replenishment/stock/stock.h"
#include "replenishment/stock/text_keyed_map.h"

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

// The key of a product, size (letter case ignored) and colour number.
void MovementKey(std::string_view product, std::string_view size, std::int64_t colour,
                 std::string& key) {
  key = env::Utf8Upper(product);
  key += '\x1f';
  key += env::Utf8Upper(size);
  key += '\x1f';
  key += std::to_string(colour);
}

// Returns and shipments per product, size (letter case ignored) and colour
// number, keeping the first row of each key as a scan from the top would.
class MovementIndex {
 public:
  void Read(db::Query& query, Ticker* ticker = nullptr) {
    std::string key;
    for (; !query.Eof(); query.Next()) {
      if (ticker) ticker->Row();
      MovementKey(query.FieldByName("cod_prod").AsString(),
                  query.FieldByName("tamanho").AsString(), query.FieldByName("nro_cor").AsInteger(),
                  key);
      // Read for every row, as a scan reads it: a quant that is no number
      // stops the run even on a later row of a key.
      index_.TryAdd(key, query.FieldByName("quant").AsFloat());
    }
  }
  double Find(std::string_view product, std::string_view size, std::int64_t colour) const {
    std::string key;
    MovementKey(product, size, colour, key);
    const double* found = index_.Find(key);
    return found == nullptr ? 0.0 : *found;
  }

 private:
  TextKeyedMap<double> index_;
};

// What is still pending of a branch's open proposals: what they handed off
// per key (letter case ignored, as the movements), less what the store
// shipped to the branch from the oldest one's day on, never below 0.
class PendingIndex {
 public:
  void Build(const journal::OpenProposals& open, const MovementIndex& shipped_since) {
    any_open_ = open.oldest_day.has_value();
    std::string key;
    std::vector<const journal::OpenItem*> first_of_key;
    for (const journal::OpenItem& item : open.items) {
      MovementKey(item.product, item.size, item.colour, key);
      auto [it, added] = sent_.try_emplace(key, 0.0);
      it->second += item.sent;
      if (added) first_of_key.push_back(&item);
    }
    for (const journal::OpenItem* item : first_of_key) {
      MovementKey(item->product, item->size, item->colour, key);
      double& left = sent_[key];
      left -= shipped_since.Find(item->product, item->size, item->colour);
      if (left < 0) left = 0;
    }
  }
  bool AnyOpen() const { return any_open_; }
  double Find(std::string_view product, std::string_view size, std::int64_t colour) const {
    std::string key;
    MovementKey(product, size, colour, key);
    const auto it = sent_.find(key);
    return it == sent_.end() ? 0.0 : it->second;
  }

 private:
  bool any_open_ = false;
  std::unordered_map<std::string, double> sent_;
};

// The sales result as read, its texts in a pool: the rows of a product's
// sizes and colours share its code and name, and the few sizes and colour
// names are kept once.
struct SaleRow {
  memtable::TextRef product;
  memtable::TextRef name;
  memtable::TextRef size;
  memtable::TextRef colour_code;
  memtable::TextRef colour_name;
  std::int64_t colour = 0;
  double sold = 0;
};

struct Sales {
  memtable::TextPool texts;
  std::string_view Text(memtable::TextRef ref) const { return texts.Get(ref); }

  void Add(const SaleRow& row) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    blocks_.back().push_back(row);
    ++size_;
  }
  std::size_t Size() const { return size_; }
  const SaleRow& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }

 private:
  // In blocks, so that growing never copies the rows read, nor holds them
  // twice for a moment.
  static constexpr std::size_t kBlock = 8192;
  std::vector<std::vector<SaleRow>> blocks_;
  std::size_t size_ = 0;
};

void ReadSales(db::Query& query, Sales& sales, Ticker& ticker) {
  auto text = [&](const char* field) { return sales.texts.Store(query.FieldByName(field).AsString()); };
  for (; !query.Eof(); query.Next()) {
    ticker.Row();
    SaleRow row;
    row.product = text("cod_prod");
    row.name = text("nome_prod");
    row.size = text("tamanho");
    row.colour = query.FieldByName("nro_cor").AsInteger();
    row.colour_code = text("cod_cor");
    row.colour_name = text("nome_cor");
    row.sold = query.FieldByName("quant").AsFloat();
    sales.Add(row);
  }
}

// The rows whose stock can be asked of the store. A product or size the
// store connection's character set cannot hold would be asked as another
// one ("E?" for "E🛒") and take that one's stock: such a row is not asked,
// its stock is 0 and the run names it.
struct StockRequest {
  std::vector<StockKey> keys;  // of the rows asked, in row order
  std::vector<bool> unasked;   // per sales row
  std::vector<std::size_t> unasked_rows;

  std::vector<double> Spread(const std::vector<double>& found) const {
    std::vector<double> stock(unasked.size(), 0.0);
    std::size_t k = 0;
    for (std::size_t i = 0; i < unasked.size(); ++i) {
      if (!unasked[i]) stock[i] = k < found.size() ? found[k++] : 0.0;
    }
    return stock;
  }
};

// The keys view the texts of the sales, which outlive them.
StockRequest RequestStock(const Sales& sales, const std::string& charset) {
  StockRequest r;
  r.keys.reserve(sales.Size());
  r.unasked.resize(sales.Size(), false);
  for (std::size_t i = 0; i < sales.Size(); ++i) {
    const SaleRow& row = sales[i];
    const std::string_view product = sales.Text(row.product);
    const std::string_view size = sales.Text(row.size);
    if (db::CharsetHolds(charset, product) && db::CharsetHolds(charset, size)) {
      r.keys.push_back({product, size, row.colour});
    } else {
      r.unasked[i] = true;
      r.unasked_rows.push_back(i);
    }
  }
  return r;
}

// Firebird's "Cannot transliterate character between character sets": a
// text of the database that the connection's character set cannot hold.
bool IsTransliteration(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const db::Error& e) {
    // The layer's own refusals name values and fields, never the client's text.
    if (e.GetKind() == db::Error::Kind::Misuse) return false;
    constexpr long kTransliterationFailed = 335544565;
    return e.NativeCode() == kTransliterationFailed ||
           std::string_view(e.what()).find("transliterate") != std::string_view::npos;
  } catch (...) {
    return false;
  }
}

// Which database a failure came from, for a message the user can act on.
struct Side {
  const char* whose;    // "da filial", "da loja"
  std::string charset;  // of its connection
  const char* setting;  // where the set is chosen
};

[[noreturn]] void Rethrow(const std::exception_ptr& error, const Side& side) {
  if (!IsTransliteration(error)) std::rethrow_exception(error);
  throw std::runtime_error(std::string("Não foi possível ler a base de dados ") + side.whose +
                           ": ela tem textos (códigos, nomes, tamanhos ou cores de produtos) que "
                           "o conjunto de caracteres da conexão (" +
                           side.charset +
                           ") não comporta. Escolha um que os comporte, como "
                           "UTF8, em " +
                           side.setting + ".");
}

struct Sides {
  Side branch, store;
};

void Reached(steps::StepObserver* observer, steps::Step step) {
  if (observer) observer->Reached(step);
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

// The store's part of a run on a thread of its own: the shipments, then the
// stock, on a store connection of its own, while the caller reads the branch
// and keeps the data module's. The caller hands it the grid's keys, or tells
// it none will come.
class StoreSide {
 public:
  StoreSide(const db::AliasDatabase& store, const ProcessChoices& choices,
            std::optional<std::int32_t> sale_type, std::string cnpj, const StockSource& source,
            const PendingReader& pending_reader, steps::StepObserver* observer)
      : store_(store),
        choices_(choices),
        sale_type_(sale_type),
        cnpj_(std::move(cnpj)),
        source_(source),
        pending_reader_(pending_reader),
        observer_(observer) {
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
  PendingIndex pending;
  std::string pending_unread;  // why the journal could not be read, when not required
  std::vector<double> stock;
  std::exception_ptr error;  // the store's failure, if any

 private:
  void ReadPending() {
    journal::OpenProposals open;
    try {
      open = pending_reader_(*choices_.branch_number);
    } catch (const journal::Error& e) {
      if (!choices_.deduct_pending) {
        pending_unread = e.what();
        return;
      }
      throw journal::Error(
          "Não foi possível ler os orçamentos pendentes (opção \"Descontar orçamentos "
          "pendentes\").\r\n\r\n" +
          std::string(e.what()));
    }
    MovementIndex since;
    if (open.oldest_day) {
      db::Query& query = store_.Shipments;
      query.ClearSql();
      query.AddSql(sql::ShipmentsSince());
      query.SetParams({*open.oldest_day, cnpj_});
      query.Open();
      since.Read(query);
      query.Close();
    }
    pending.Build(open, since);
  }

  const std::vector<StockKey>* Keys(bool wait) {
    if (wait) Reached(observer_, steps::Step::StoreAwaitsKeys);
    std::unique_lock lock(mutex_);
    if (wait) changed_.wait(lock, [this] { return keys_known_; });
    return keys_ && !stop_stock_ ? &*keys_ : nullptr;
  }

  void Work() noexcept {
    Reached(observer_, steps::Step::StoreBegins);
    try {
      if (!skip_shipments_ && choices_.deduct_shipped) {
        db::Query& query = store_.Shipments;
        SetShipments(query, choices_, sale_type_, cnpj_);
        query.Open();
        shipments.Read(query);
        query.Close();
      }
      if (!skip_shipments_ && pending_reader_) ReadPending();
      if (!stop_stock_ && source_) {
        const std::vector<StockKey>* keys = Keys(true);
        if (keys != nullptr) stock = source_(*keys);
      } else if (!stop_stock_) {
        store_.Database.Open();
        const bool firebird =
            store_.Database.ConnectedDriver() == db::AliasConfig::Driver::Firebird;
        stock = ReadStock(
            store_.Stock, firebird, [this](bool wait) { return Keys(wait); }, &stop_stock_);
        // The keys are not needed once their stock is read.
        std::lock_guard lock(mutex_);
        keys_.reset();
      }
    } catch (...) {
      error = std::current_exception();
    }
    Reached(observer_, steps::Step::StoreEnds);
  }

  // Used by the thread alone until Wait returns; closed once it has ended.
  shell::StoreConnection store_;
  const ProcessChoices& choices_;
  const std::optional<std::int32_t> sale_type_;
  const std::string cnpj_;
  const StockSource& source_;
  const PendingReader& pending_reader_;
  steps::StepObserver* const observer_;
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
using Lookup = std::function<double(std::string_view product, std::string_view size,
                                     std::int64_t colour)>;
struct Movements {
  Sales sales;
  Lookup returned;
  Lookup shipped;
  std::vector<double> stock;  // per sales row
  std::vector<std::size_t> unasked;  // rows whose stock could not be asked: 0
  PendingIndex pending;
  std::string pending_unread;
  // The branch's own stock per sales row; none without its table.
  std::optional<std::vector<double>> branch_stock;
};

// The branch's estoque_detalhado for the keys of every sales row, read as the
// store's is: the first row of a key, 0 without one. The texts came from the
// branch over this connection, so its character set holds them all.
std::vector<double> ReadBranchStock(db::Query& query, const Sales& sales,
                                    const StockCatalogue& catalogue) {
  std::vector<StockKey> keys;
  keys.reserve(sales.Size());
  for (std::size_t i = 0; i < sales.Size(); ++i) {
    const SaleRow& row = sales[i];
    keys.push_back({sales.Text(row.product), sales.Text(row.size), row.colour});
  }
  return ReadStock(
      query, true, [&keys](bool) { return &keys; }, nullptr, nullptr, &catalogue);
}

// The store's statements on a thread of their own beside the branch's. The
// branch side keeps the order of the plain reading (sales opened, returns
// read, sales read), and of two failures the one reported is the one the
// plain reading meets first: a failed sales opening or returns statement
// comes before the shipments, the shipments before the reading of the
// sales, that before the stock, and the store's stock before the branch's,
// read once the sales are (`branch_stock`: its table's catalogue; none: the
// branch has no such table).
Movements ReadBesideStore(shell::TDados& dados, const ProcessChoices& choices,
                          const std::optional<std::int32_t>& sale_type, const std::string& cnpj,
                          const Sides& sides, ProcessProgress* progress,
                          const StockSource& stock, const PendingReader& pending,
                          steps::StepObserver* observer, const StockCatalogue* branch_stock) {
  StoreSide store(dados.Database1, choices, sale_type, cnpj, stock, pending, observer);
  Reached(observer, steps::Step::BranchBegins);
  Movements m;
  auto returns = std::make_shared<MovementIndex>();
  std::exception_ptr branch_error;
  std::exception_ptr branch_stock_error;
  bool returns_read = false;
  try {
    Announce(progress, Phase::Sales);
    db::Query& q1 = OpenBranchStatement(dados.IBQuery1, sql::Sales(choices.start, choices.end));
    Reached(observer, steps::Step::BranchSalesOpen);
    Ticker returns_ticker(progress, Phase::Returns);
    returns->Read(OpenBranchStatement(dados.IBQuery2, sql::Returns(choices.start, choices.end)),
                  &returns_ticker);
    returns_read = true;

    Ticker sales_ticker(progress, Phase::Sales);
    ReadSales(q1, m.sales, sales_ticker);
  } catch (...) {
    branch_error = std::current_exception();
  }
  // Sales opening and returns come before the shipments; only the reading
  // of the sales comes after them.
  const bool before_shipments = branch_error && !returns_read;
  StockRequest request;
  if (before_shipments) {
    store.NothingMatters();
  } else if (branch_error) {
    store.NoKeys();
  } else {
    request = RequestStock(m.sales, sides.store.charset);
    store.GiveKeys(request.keys);
    // Beside the store's stock, which the keys have just set going.
    if (branch_stock != nullptr) {
      try {
        m.branch_stock = ReadBranchStock(dados.IBQuery3, m.sales, *branch_stock);
      } catch (...) {
        branch_stock_error = std::current_exception();
      }
    }
  }
  Reached(observer, steps::Step::BranchEnds);
  if (!branch_error) Announce(progress, Phase::ShipmentsAndStock);
  store.Wait();
  if (before_shipments) Rethrow(branch_error, sides.branch);
  if (store.error) Rethrow(store.error, sides.store);
  if (branch_error) Rethrow(branch_error, sides.branch);
  if (branch_stock_error) Rethrow(branch_stock_error, sides.branch);

  if (store.stock.size() != request.keys.size())
    throw std::logic_error("O estoque lido não corresponde às linhas da grade");
  m.stock = request.Spread(store.stock);
  m.unasked = std::move(request.unasked_rows);
  m.pending = std::move(store.pending);
  m.pending_unread = std::move(store.pending_unread);
  auto shipments = std::make_shared<MovementIndex>(std::move(store.shipments));
  m.returned = [returns](std::string_view p, std::string_view s, std::int64_t c) {
    return returns->Find(p, s, c);
  };
  m.shipped = [shipments](std::string_view p, std::string_view s, std::int64_t c) {
    return shipments->Find(p, s, c);
  };
  return m;
}

// The rows whose stock could not be asked, one line each (the first 20).
std::string UnaskedMessage(const Sales& sales, const std::vector<std::size_t>& rows,
                           const std::string& charset) {
  constexpr std::size_t kListed = 20;
  std::string text =
      "Não foi possível consultar o estoque da loja destes produtos: o conjunto de caracteres "
      "da conexão com a loja (" +
      charset + ") não comporta o código ou o tamanho. O estoque deles ficou 0.\r\n";
  for (std::size_t i = 0; i < rows.size() && i < kListed; ++i) {
    const SaleRow& row = sales[rows[i]];
    text += "\r\nproduto \"" + std::string(sales.Text(row.product)) + "\", tamanho \"" +
            std::string(sales.Text(row.size)) + "\", cor " + std::to_string(row.colour);
    const std::string_view colour_name = sales.Text(row.colour_name);
    if (!colour_name.empty()) text += " \"" + std::string(colour_name) + "\"";
  }
  if (rows.size() > kListed) {
    text += "\r\ne mais " + std::to_string(rows.size() - kListed) + " produtos.";
  }
  return text;
}

// An older branch without estoque_detalhado.
std::string NoStockTableNote(const std::string& branch) {
  return "A filial " + branch +
         " não tem a tabela de estoque (estoque_detalhado): as colunas Estoque Filial e "
         "Cobertura ficaram vazias.";
}
std::string NoStockTableRefusal(const std::string& branch) {
  return "A filial " + branch +
         " não tem a tabela de estoque (estoque_detalhado): \"Repor para N dias\" precisa do "
         "estoque da filial. Desmarque a opção para calcular pelo que ela vendeu.";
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

  // Before the movements, so that a cover the branch cannot give is refused
  // before anything long runs.
  const StockCatalogue branch_catalogue = ReadStockCatalogue(dados.IBQuery3);
  summary.branch_stock_missing = !branch_catalogue.table_found;
  if (summary.branch_stock_missing && choices.cover_days) {
    context.dialogs.ShowMessage(NoStockTableRefusal(choices.branch_name_shown));
    branch.CleanUp();
    return ProcessOutcome::NoBranchStock;
  }

  const Sides sides{{"da filial", dados.IBDatabase1.Charset(), "[database] charset"},
                    {"da loja", dados.Database1.ConnectedCharset(), "[alias:SISTEMA] charset"}};
  Movements m = ReadBesideStore(dados, choices, sale_type, summary.branch_cnpj, sides,
                                context.progress, context.stock, context.pending, context.steps,
                                summary.branch_stock_missing ? nullptr : &branch_catalogue);
  const Sales& sales = m.sales;
  summary.pending_shown = m.pending.AnyOpen();
  Ticker building(context.progress, Phase::Building);
  // Each row's returns and shipments first, and their results let go, so
  // that they and the grid are not held at once.
  std::vector<double> returns(sales.Size());
  std::vector<double> shipments(choices.deduct_shipped ? sales.Size() : 0);
  for (std::size_t i = 0; i < sales.Size(); ++i) {
    const SaleRow& sale = sales[i];
    const std::string_view product = sales.Text(sale.product);
    const std::string_view size = sales.Text(sale.size);
    returns[i] = m.returned(product, size, sale.colour);
    if (choices.deduct_shipped) shipments[i] = m.shipped(product, size, sale.colour);
  }
  m.returned = nullptr;
  m.shipped = nullptr;
  const int days = PeriodDays(choices.start, choices.end);
  summary.branch.reserve(sales.Size());
  for (std::size_t i = 0; i < sales.Size(); ++i) {
    building.Row();
    const SaleRow& sale = sales[i];
    const std::string_view product = sales.Text(sale.product);
    const std::string_view size = sales.Text(sale.size);
    cds3.Append();
    cds3.Set("CODIGO", std::string(product));
    cds3.Set("NOME", std::string(sales.Text(sale.name)));
    cds3.Set("COR", static_cast<std::int32_t>(sale.colour));
    cds3.Set("COD_COR", std::string(sales.Text(sale.colour_code)));
    cds3.Set("NOME_COR", std::string(sales.Text(sale.colour_name)));
    cds3.Set("ORC_VENDA", sale.sold);
    cds3.Set("TAMANHO", std::string(size));

    const double returned = returns[i];
    cds3.Set("DEVOLUCAO", returned);
    double shipped = 0;
    if (choices.deduct_shipped) {
      shipped = shipments[i];
      cds3.Set("JA_ENVIADO", shipped);
    }
    const std::optional<double> branch_stock =
        m.branch_stock ? std::optional<double>((*m.branch_stock)[i]) : std::nullopt;
    summary.branch.push_back(FiguresOf(sale.sold, returned, branch_stock, days));
    double to_send =
        choices.cover_days
            ? CoverNeed(sale.sold, returned, branch_stock.value_or(0), days, *choices.cover_days)
            : rules::Need(sale.sold, returned, shipped);
    // In both modes, what the open proposals still hold comes off before the
    // store's stock applies.
    if (summary.pending_shown) {
      const double pending = m.pending.Find(product, size, sale.colour);
      cds3.Set("EM_ORCAMENTO", pending);
      if (choices.deduct_pending) to_send = rules::LessPending(to_send, pending);
    }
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
  if (!m.unasked.empty()) {
    context.dialogs.ShowMessage(UnaskedMessage(sales, m.unasked, sides.store.charset));
  }
  if (summary.branch_stock_missing) {
    context.dialogs.ShowMessage(NoStockTableNote(choices.branch_name_shown));
  }
  if (!m.pending_unread.empty()) {
    context.dialogs.ShowMessage(
        "Não foi possível ler o histórico de orçamentos: a coluna \"Em orçamento\" não foi "
        "preenchida.\r\n\r\n" +
        m.pending_unread);
  }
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

ProcessOutcome Processar(const ProcessChoices& choices, ProcessContext& context,
                         GridSummary& summary) {
  EmptyGrid(context.cds3);
  summary.branch.clear();
  summary.branch_stock_missing = false;
  summary.pending_shown = false;
  try {
    return Run(choices, context, summary);
  } catch (...) {
    // A grid filled part way is no result: nothing of it may reach a
    // quotation or a report.
    EmptyGrid(context.cds3);
    summary.branch.clear();
    throw;
  }
}

}  // namespace replenishment
