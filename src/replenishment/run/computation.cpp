#include "replenishment/run/computation.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "data_module/UDatabase.h"
#include "platform/db/alias.h"
#include "platform/db/cancel.h"
#include "platform/db/error.h"
#include "platform/env/encoding.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "platform/memtable/text_pool.h"
#include "platform/ui/dialogs.h"
#include "replenishment/rules/rules.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/branch_run.h"
#include "replenishment/run/choices.h"
#include "replenishment/run/computation_steps.h"
#include "replenishment/run/local_address.h"
#include "replenishment/run/movements.h"
#include "replenishment/run/side_attachment.h"
#include "replenishment/run/store_side.h"
#include "replenishment/sql/statements.h"
#include "replenishment/stock/stock.h"
#include "replenishment/stock/text_keyed_map.h"

namespace replenishment {
namespace {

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

// Ends early, incomplete, once *stop is true (another piece failed).
void ReadSales(db::Query& query, Sales& sales, Ticker& ticker, const std::atomic<bool>* stop) {
  std::string scratch;
  auto text = [&](std::size_t field) {
    return sales.texts.Store(query.FieldRefAt(field).AsText(scratch));
  };
  const std::size_t product = query.FieldIndex("cod_prod"), name = query.FieldIndex("nome_prod"),
                    size = query.FieldIndex("tamanho"), colour = query.FieldIndex("nro_cor"),
                    colour_code = query.FieldIndex("cod_cor"),
                    colour_name = query.FieldIndex("nome_cor"), quant = query.FieldIndex("quant");
  for (; !query.Eof() && !(stop && stop->load(std::memory_order_relaxed)); query.Next()) {
    ticker.Row();
    SaleRow row;
    row.product = text(product);
    row.name = text(name);
    row.size = text(size);
    row.colour = query.FieldRefAt(colour).AsInteger();
    row.colour_code = text(colour_code);
    row.colour_name = text(colour_name);
    row.sold = query.FieldRefAt(quant).AsFloat();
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

// What the grid is built from.
using Lookup = std::function<double(std::string_view product, std::string_view size,
                                     std::int64_t colour)>;
struct Movements {
  Sales sales;
  Lookup returned;
  Lookup shipped;
  std::vector<double> stock;  // per sales row
  std::vector<std::size_t> unasked;  // rows whose stock could not be asked: 0
  // The branch's own stock per sales row; none without its table.
  std::optional<std::vector<double>> branch_stock;
  PendingIndex pending;
  std::string pending_unread;  // why the journal could not be read
};

// The branch's reading is split over attachments of its own, side by side:
// the sales in `sales` parts by product code, the returns in `returns`
// parts; the branch's stock is read once the sales are. Over a distant link
// each result then takes a part of the round trips, and the parts start
// while the first attachment asks its own questions. On a near one a round
// trip costs less than what each part makes the server do again (without
// an index on the product code, the whole join per part): one stream of
// sales on the first there, the returns beside it.
struct Split {
  std::size_t sales = 1;
  std::size_t returns = 1;
  // The branch's stock on an attachment of its own too (else on the first,
  // once its sales are read).
  bool stock_beside = false;
  // The first part of the sales on the first attachment, after its own
  // questions (else on one of its own, beside those questions).
  bool first_reads_sales = true;
  std::size_t SalesBeside() const { return first_reads_sales ? sales - 1 : sales; }
  std::size_t Sides() const { return SalesBeside() + returns + (stock_beside ? 1 : 0); }
};

// A step on a thread of its own, under way from the making on (where no
// thread can be had, done at once); Wait() throws what it threw. Destroyed
// unwaited (what went on beside it failed), it still waits for the thread,
// and its failure gives way to that one.
class EndBeside {
 public:
  explicit EndBeside(std::function<void()> step) {
    auto run = [this](const std::function<void()>& what) noexcept {
      try {
        what();
      } catch (...) {
        failed_ = std::current_exception();
      }
    };
    try {
      thread_ = std::thread([run, step] { run(step); });
    } catch (const std::system_error&) {
      run(step);
    }
  }
  ~EndBeside() {
    if (thread_.joinable()) thread_.join();
  }
  EndBeside(const EndBeside&) = delete;
  EndBeside& operator=(const EndBeside&) = delete;
  void Wait() {
    if (thread_.joinable()) thread_.join();
    if (failed_) std::rethrow_exception(failed_);
  }

 private:
  std::exception_ptr failed_;
  std::thread thread_;
};

// The split for the link the first attachment came over: its attach took
// some six round trips, so kFarAttach means about 10 ms a round trip (a
// loopback attach takes 5 to 20 ms, one at 20 ms about 120 ms). Measured on
// 25,000 grid rows at 50 ms (bench_remote, every part beside the first from
// the boundaries on), sales/returns parts: 1/1 3.98-4.10 s, 2/1 3.72-4.00 s,
// 2/2 3.93-4.09 s, 3/2 3.84-4.11 s, loopback 2.1-2.6 s; the parts run on
// the server side by side, each running the join again, so past two they
// stop paying. With the boundaries from the sold lines (the catalogue's had
// left 20,000 of the 25,000 rows in one part): 2/1 2.9-3.7 s, 3/1 3.5-3.9 s
// (each of three took the server 2.1-2.5 s, two halves 1.0-1.7 s), 2/2 and
// 3/2 no better than 2/1, against loopback 1.9-2.2 s. On a near link the
// boundaries' query alone costs more than the parts save.
constexpr std::chrono::milliseconds kFarAttach{60};
constexpr Split kNear{1, 1, false, true};
constexpr Split kFar{2, 1, true, false};

Split SplitFor(const db::FbDatabase& first) {
  return first.AttachTime() >= kFarAttach ? kFar : kNear;
}

// The attachments beside the run's own, opened on threads of their own as
// soon as it is in, so that they are ready by the time the statements are.
struct BranchSides {
  // made: attachments made ahead, taken first.
  BranchSides(const db::FbDatabase& first, std::size_t count,
              std::vector<std::unique_ptr<db::FbDatabase>> made = {}) {
    for (std::size_t i = 0; i < count; ++i)
      sides.push_back(std::make_unique<SideAttachment>(
          first, i < made.size() ? std::move(made[i]) : nullptr));
  }
  // From another thread: their waits end at once.
  void Abort() noexcept {
    for (auto& s : sides) s->Abort();
  }
  // No piece for them (the run ended before its reading): they close.
  void Release() {
    for (auto& s : sides) s->Release();
  }
  // Their commits and detaches, which went on while the grid was built;
  // throws the first failure once all are closed.
  void Finish() {
    std::exception_ptr failed;
    for (auto& s : sides) {
      try {
        s->Finish();
      } catch (...) {
        if (!failed) failed = std::current_exception();
      }
    }
    if (failed) std::rethrow_exception(failed);
  }
  std::vector<std::unique_ptr<SideAttachment>> sides;
};

// The product codes that split the parts (none: one part), read on the
// first attachment while the others attach. Both splits come from one
// reading of sales * returns parts.
struct Boundaries {
  std::vector<std::string> codes;
  std::size_t parts = 1;
  // The boundaries of a split in `of` parts (a divisor of `parts`).
  std::vector<db::Value> Of(std::size_t of) const {
    std::vector<db::Value> chosen;
    if (codes.size() + 1 != parts) return chosen;
    const std::size_t step = parts / of;
    for (std::size_t j = 1; j < of; ++j) chosen.emplace_back(codes[j * step - 1]);
    return chosen;
  }
};

// A server that cannot answer the question (one without window functions)
// reads each statement whole; one that does not answer at all ends the run.
// The query is left open on its last row: closing it is a round trip, which
// the caller makes once the parts have their jobs.
Boundaries ReadBoundaries(db::Query& query, const db::FbDatabase& base, const Split& split,
                          const ProcessChoices& choices) {
  Boundaries b;
  b.parts = split.sales * split.returns;
  if (b.parts == 1) return b;
  const auto parts = static_cast<std::int64_t>(b.parts);
  auto read = [&](const char* text, std::vector<db::Value> params) {
    b.codes.clear();
    query.ClearSql();
    query.AddSql(text);
    query.SetParams(std::move(params));
    for (query.Open(); !query.Eof(); query.Next()) b.codes.push_back(query.FieldAt(0).AsString());
  };
  try {
    read(sql::kSoldProductBoundaries, {db::Value{parts - 1}, db::Value{choices.start},
                                       db::Value{choices.end}, db::Value{parts}, db::Value{parts}});
    if (b.codes.size() + 1 != b.parts) {
      query.Close();
      read(sql::kProductBoundaries, {db::Value{parts - 1}, db::Value{parts}, db::Value{parts}});
    }
  } catch (const db::Error& e) {
    if (e.GetKind() != db::Error::Kind::Statement || e.TimedOut() || db::CancelRequested() ||
        !base.Connected())
      throw;
    query.Close();
    b.codes.clear();
  }
  return b;
}

// A server's address as the progress shows it: the host of a connection name
// ("host/port:file", "host:file"), with its port when not Firebird's own.
std::string ServerAddress(const std::string& connection) {
  const std::size_t colon = connection.find(':');
  // A local file ("/dados/loja.fdb", "C:\\dados\\loja.fdb"): no server.
  if (colon == std::string::npos || colon <= 1 || connection.front() == '/') return {};
  std::string server = connection.substr(0, colon);
  const std::size_t slash = server.find('/');
  if (slash != std::string::npos && server.substr(slash + 1) == "3050") server.resize(slash);
  return server;
}

std::string Named(std::string who, const std::string& connection) {
  const std::string address = ServerAddress(connection);
  if (!address.empty()) who += " – " + address;
  return who;
}

std::string BranchServerText(std::int32_t number, const std::string& connection) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return Named("a filial " + digits, connection);
}

std::string StoreServerText(const db::AliasDatabase& store) {
  std::string database;
  try {
    database = db::ResolveAlias(env::CurrentSettings(), store.AliasName()).database;
  } catch (const std::exception&) {
    // The store's side tells what is wrong with its alias.
  }
  return Named("a loja", database);
}

// The parameters of part `part` of a split by these boundaries.
std::vector<db::Value> PartParams(const std::vector<db::Value>& boundaries, std::size_t part) {
  std::vector<db::Value> params = boundaries;
  if (!boundaries.empty()) params.emplace_back(static_cast<std::int64_t>(part));
  return params;
}

// One piece of the branch's reading, on a side attachment or on the first.
// The failure reported of several is the one the plain reading, one
// statement after another, meets first: a sales part's opening, then the
// returns, then the reading of the sales, then the branch's stock.
enum class Stage { SalesOpening, Returns, SalesReading, BranchStock };
struct Piece {
  std::exception_ptr error;
  Stage stage = Stage::SalesOpening;
  void Fail(std::exception_ptr e) {
    if (!error) error = std::move(e);
  }
};

// The branch stock's keys, given by the caller once the sales are merged.
class KeysWhenRead {
 public:
  void Give(const std::vector<StockKey>* keys) {
    {
      const std::lock_guard lock(mutex_);
      keys_ = keys;
      given_ = true;
    }
    changed_.notify_all();
  }
  const std::vector<StockKey>* Get(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) changed_.wait(lock, [this] { return given_; });
    return keys_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool given_ = false;
  const std::vector<StockKey>* keys_ = nullptr;
};

// The sales and returns parts beside the first attachment, given to their
// side attachments as soon as the boundaries are known, so that over a
// distant link the server works on them while the first asks its own
// questions. What the jobs fill lives here; a reading ended early (a
// refusal, a failure of the first) stops them and waits for them.
struct BranchParts {
  using Job = SideAttachment::Job;
  // A piece with the side attachment that runs it (none: the first).
  struct Given {
    Job job;
    Piece* piece;
    SideAttachment* side;
    bool waited = false;
  };

  BranchParts(const ProcessChoices& choices, const Split& split, const Boundaries& boundaries,
              BranchSides& beside)
      : sales_bounds(boundaries.Of(split.sales)),
        returns_bounds(boundaries.Of(split.returns)),
        sales_parts(sales_bounds.size() + 1),
        returns_parts(returns_bounds.size() + 1),
        first_part(split.first_reads_sales ? 1 : 0),
        sales_sql(sql::SalesPart(choices.start, choices.end, sales_bounds.size())),
        returns_sql(sql::ReturnsPart(choices.start, choices.end, returns_bounds.size())),
        sales_of(sales_parts - first_part),
        returns_of(returns_parts),
        sales_pieces(sales_parts),
        returns_pieces(returns_parts),
        side(beside) {
    for (Piece& p : returns_pieces) p.stage = Stage::Returns;
    for (std::size_t part = first_part; part < sales_parts; ++part) {
      Piece* piece = &sales_pieces[part];
      Sales* into = &sales_of[part - first_part];
      Add(OnOwn(
          sales_sql, PartParams(sales_bounds, part),
          [this, into](db::Query& q) {
            Ticker none(nullptr, Phase::Sales);
            ReadSales(q, *into, none, &stop);
          },
          [piece] { piece->stage = Stage::SalesReading; }),
          piece);
    }
    for (std::size_t part = 0; part < returns_parts; ++part) {
      MovementIndex* into = &returns_of[part];
      Add(OnOwn(returns_sql, PartParams(returns_bounds, part),
                [this, into](db::Query& q) { into->Read(q, nullptr, &stop); }, {}),
          &returns_pieces[part]);
    }
  }
  ~BranchParts() {
    stop = true;
    keys.Give(nullptr);
    for (Given& g : given) {
      if (g.side == nullptr || g.waited) continue;
      try {
        g.side->Wait();
      } catch (...) {
        // The reading ended already with its own failure.
      }
    }
  }
  BranchParts(const BranchParts&) = delete;
  BranchParts& operator=(const BranchParts&) = delete;

  // A job for the next side attachment, given at once (the first reads it
  // when none is left).
  void Add(Job job, Piece* piece) {
    SideAttachment* on = next_side < side.sides.size() ? side.sides[next_side++].get() : nullptr;
    given.push_back({[this, job = std::move(job), piece](db::FbDatabase& base,
                                                         db::FbTransaction& transaction) {
                       try {
                         job(base, transaction);
                       } catch (const db::Error& e) {
                         if (e.TimedOut()) CutOff(piece);
                         throw;
                       }
                     },
                     piece, on});
    if (on) on->Give(given.back().job);
  }
  // A piece whose server stopped answering within the bound: the others,
  // waiting on the same server, would each wait out a bound of their own
  // begun later, so their attachments are cut off at once, and the run
  // tells this piece's failure alone.
  void CutOff(const Piece* piece) noexcept {
    const Piece* none = nullptr;
    if (!cut_by.compare_exchange_strong(none, piece)) return;
    stop = true;
    side.Abort();
  }
  // Records a piece's failure, unless another's cut it off.
  void Fail(Piece& piece, std::exception_ptr error) {
    const Piece* by = cut_by.load();
    if (by == nullptr || by == &piece) piece.Fail(std::move(error));
  }
  // The branch's stock (`catalogue`: its table's, which lives as long as the
  // parts), given last: a table small enough for a pass is read before the
  // keys come.
  void GiveStock(const StockCatalogue* catalogue) {
    stock_given = true;
    Add(
        [this, catalogue](db::FbDatabase& base, db::FbTransaction& transaction) {
          db::FbQuery query(base, transaction);
          auto read = ReadStock(
              query, true, [this](bool wait) { return keys.Get(wait); }, &stop, nullptr,
              catalogue);
          if (!stop) branch_stock = std::move(read);
        },
        &stock_piece);
  }
  // The side attachments given no job close.
  void ReleaseRest() {
    for (std::size_t i = next_side; i < side.sides.size(); ++i) side.sides[i]->Release();
  }
  // A statement opened and read on the attachment given, unless the
  // reading was stopped before it began.
  Job OnOwn(const std::string& text, const std::vector<db::Value>& params,
            std::function<void(db::Query&)> read, std::function<void()> opened) {
    return [this, text, params, read = std::move(read), opened = std::move(opened)](
               db::FbDatabase& base, db::FbTransaction& transaction) {
      if (stop) return;
      db::FbQuery query(base, transaction);
      query.AddSql(text);
      query.SetParams(params);
      query.Open();
      if (opened) opened();
      read(query);
    };
  }

  const std::vector<db::Value> sales_bounds, returns_bounds;
  const std::size_t sales_parts, returns_parts;
  const std::size_t first_part;  // of the sales, the first read beside the first attachment
  const std::string sales_sql, returns_sql;
  std::atomic<bool> stop{false};
  std::atomic<const Piece*> cut_by{nullptr};
  std::vector<Sales> sales_of;  // parts first_part.. (part 0 on the first goes into m.sales)
  std::vector<MovementIndex> returns_of;
  std::vector<Piece> sales_pieces, returns_pieces;
  Piece stock_piece{nullptr, Stage::BranchStock};
  bool stock_given = false;
  std::optional<std::vector<double>> branch_stock;  // by the stock's job
  KeysWhenRead keys;
  std::vector<StockKey> key_list;
  std::vector<Given> given;  // the sales, the returns, then the stock

 private:
  BranchSides& side;
  std::size_t next_side = 0;
};

// The store's statements on a thread of their own beside the branch's, and
// the branch's pieces side by side. Of two failures the one reported is the
// one the plain reading meets first: a failed sales opening or returns
// statement comes before the shipments, the shipments before the reading of
// the sales, that before the stock, and the store's stock before the
// branch's (when the parts were given it: BranchParts::GiveStock). The
// parts come together in the order of the parts, so that
// the sales rows and the first row of each returned key are those of the
// whole statements.
Movements ReadBesideStore(shell::TDados& dados, const ProcessChoices& choices,
                          const std::optional<std::int32_t>& sale_type, const std::string& cnpj,
                          const Sides& sides, ProcessProgress* progress,
                          const StockSource& stock, const PendingReader& pending,
                          steps::StepObserver* observer, BranchParts& parts) {
  // Named before the store's thread uses its connection.
  const std::string store_server = progress ? StoreServerText(dados.Database1) : std::string();
  StoreSide store(dados.Database1, choices, sale_type, cnpj, stock, pending, observer);
  Reached(observer, steps::Step::BranchBegins);
  Movements m;
  std::atomic<bool>& stop = parts.stop;
  using Given = BranchParts::Given;
  std::vector<Given>& given = parts.given;
  parts.ReleaseRest();
  std::vector<Piece>& sales_pieces = parts.sales_pieces;
  std::vector<Piece>& returns_pieces = parts.returns_pieces;
  const std::size_t sales_parts = parts.sales_parts;
  const std::size_t returns_parts = parts.returns_parts;

  // Part 0 of the sales on the first attachment, told as the run's progress,
  // unless it is read beside it.
  Piece& first = sales_pieces[0];
  Announce(progress, Phase::Sales);
  if (parts.first_part == 0) {
    Reached(observer, steps::Step::BranchSalesOpen);
  } else {
    try {
      db::Query& q1 = dados.IBQuery1;
      q1.ClearSql();
      q1.AddSql(parts.sales_sql);
      q1.SetParams(PartParams(parts.sales_bounds, 0));
      q1.Open();
      first.stage = Stage::SalesReading;
      Reached(observer, steps::Step::BranchSalesOpen);
      Ticker sales_ticker(progress, Phase::Sales);
      ReadSales(q1, m.sales, sales_ticker, &stop);
    } catch (const db::Error& e) {
      if (e.TimedOut()) parts.CutOff(&first);
      parts.Fail(first, std::current_exception());
      stop = true;
    } catch (...) {
      parts.Fail(first, std::current_exception());
      stop = true;
    }
  }
  // The pieces in their order; one whose attachment the server refused is
  // read here on the first, after the others.
  std::vector<Given*> refused;
  auto wait_for = [&](Given& g) {
    try {
      g.waited = true;
      if (!g.side || g.side->Wait() == SideAttachment::Result::NotAttached) refused.push_back(&g);
    } catch (...) {
      parts.Fail(*g.piece, std::current_exception());
      stop = true;
    }
  };
  auto run_here = [&](Given& g) {
    if (stop) return;
    try {
      db::FbTransaction transaction(dados.IBDatabase1);
      g.job(dados.IBDatabase1, transaction);
      if (transaction.InTransaction()) transaction.Commit();
    } catch (...) {
      parts.Fail(*g.piece, std::current_exception());
      stop = true;
    }
  };
  // The returns, then the other parts of the sales, as the progress tells
  // them; the branch's stock waits for the keys, so it comes last.
  const bool stock_given = parts.stock_given;
  const std::size_t sales_given = sales_parts - parts.first_part;
  if (!first.error) Announce(progress, Phase::Returns);
  for (std::size_t i = sales_given; i < sales_given + returns_parts; ++i) wait_for(given[i]);
  if (!first.error) Announce(progress, Phase::Sales);
  for (std::size_t i = 0; i < sales_given; ++i) wait_for(given[i]);
  for (Given* g : refused) run_here(*g);
  refused.clear();

  auto first_failed = [&](std::initializer_list<Stage> stages) -> const Piece* {
    for (const Stage stage : stages) {
      for (const Piece& p : sales_pieces)
        if (p.error && p.stage == stage) return &p;
      for (const Piece& p : returns_pieces)
        if (p.error && p.stage == stage) return &p;
    }
    return nullptr;
  };
  const Piece* before = first_failed({Stage::SalesOpening, Stage::Returns});
  const Piece* reading = before ? nullptr : first_failed({Stage::SalesReading});
  const std::exception_ptr branch_error =
      before ? before->error : reading ? reading->error : nullptr;
  const bool before_shipments = before != nullptr;

  StockRequest request;
  if (before_shipments) {
    store.NothingMatters();
  } else if (branch_error) {
    store.NoKeys();
  } else {
    for (Sales& part : parts.sales_of) {
      for (std::size_t i = 0; i < part.Size(); ++i) {
        SaleRow row = part[i];
        for (memtable::TextRef* t :
             {&row.product, &row.name, &row.size, &row.colour_code, &row.colour_name})
          *t = m.sales.texts.Store(part.Text(*t));
        m.sales.Add(row);
      }
      part = Sales();
    }
    request = RequestStock(m.sales, sides.store.charset);
    store.GiveKeys(request.keys);
  }
  if (stock_given) {
    if (branch_error) {
      stop = true;
      parts.keys.Give(nullptr);
    } else {
      parts.key_list.reserve(m.sales.Size());
      for (std::size_t i = 0; i < m.sales.Size(); ++i) {
        const SaleRow& row = m.sales[i];
        parts.key_list.push_back(
            {m.sales.Text(row.product), m.sales.Text(row.size), row.colour});
      }
      parts.keys.Give(&parts.key_list);
    }
    wait_for(given.back());
    for (Given* g : refused) run_here(*g);
    m.branch_stock = std::move(parts.branch_stock);
  }
  Reached(observer, steps::Step::BranchEnds);
  if (progress) progress->WaitsOn(store_server);
  if (!branch_error) Announce(progress, Phase::ShipmentsAndStock);
  store.Wait();
  if (before_shipments) Rethrow(branch_error, sides.branch);
  if (store.error) Rethrow(store.error, sides.store);
  if (branch_error) Rethrow(branch_error, sides.branch);
  if (parts.stock_piece.error) Rethrow(parts.stock_piece.error, sides.branch);

  if (store.stock.size() != request.keys.size())
    throw std::logic_error("O estoque lido não corresponde às linhas da grade");
  if (stock_given && !m.branch_stock)
    throw std::logic_error("O estoque da filial lido não corresponde às linhas da grade");
  m.stock = request.Spread(store.stock);
  m.unasked = std::move(request.unasked_rows);
  m.pending = std::move(store.pending);
  m.pending_unread = std::move(store.pending_unread);
  auto returns = std::make_shared<MovementIndex>(std::move(parts.returns_of[0]));
  for (std::size_t part = 1; part < parts.returns_of.size(); ++part)
    returns->Merge(parts.returns_of[part]);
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

// Makes the chosen branch the current row of the branch list, as picking it
// does; false when the list has no such branch.
bool LocateBranch(memtable::Table& cds1, std::int32_t number) {
  if (cds1.Active() && cds1.RecordCount() > 0 && !cds1.IsNull("NUMERO") &&
      cds1.AsInteger("NUMERO") == number) {
    return true;
  }
  return cds1.Active() && cds1.Locate({"NUMERO"}, {memtable::Value{number}});
}

// Whether a store customer has the branch's CNPJ.
bool HasCustomer(shell::TDados& dados, const std::string& cnpj) {
  db::Query& quecon = dados.QueCon;
  quecon.ClearSql();
  quecon.AddSql(sql::kCustomers);
  quecon.SetParams({cnpj});
  quecon.Open();
  const bool found = !quecon.Eof();
  quecon.Close();
  return found;
}

// Fills cds3 with a row per sales row, in their order, and the branch's
// figures of each into the summary; returns the sum of POSSIV.
double BuildGrid(const ProcessChoices& choices, Movements& m, memtable::Table& cds3,
                 ProcessProgress* progress, GridSummary& summary) {
  const Sales& sales = m.sales;
  Ticker building(progress, Phase::Building);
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
  // The grid's fields found once; each row written by place.
  const struct {
    std::size_t codigo, nome, cor, cod_cor, nome_cor, orc_venda, tamanho, devolucao, ja_enviado,
        em_orcamento, enviar, estoque, possiv;
  } at{cds3.FieldIndex("CODIGO"),       cds3.FieldIndex("NOME"),      cds3.FieldIndex("COR"),
       cds3.FieldIndex("COD_COR"),      cds3.FieldIndex("NOME_COR"),  cds3.FieldIndex("ORC_VENDA"),
       cds3.FieldIndex("TAMANHO"),      cds3.FieldIndex("DEVOLUCAO"), cds3.FieldIndex("JA_ENVIADO"),
       cds3.FieldIndex("EM_ORCAMENTO"), cds3.FieldIndex("ENVIAR"),    cds3.FieldIndex("ESTOQUE"),
       cds3.FieldIndex("POSSIV")};
  double total = 0;
  const int days = PeriodDays(choices.start, choices.end);
  summary.branch.reserve(sales.Size());
  for (std::size_t i = 0; i < sales.Size(); ++i) {
    building.Row();
    const SaleRow& sale = sales[i];
    const std::string_view product = sales.Text(sale.product);
    const std::string_view size = sales.Text(sale.size);
    cds3.Append();
    cds3.SetAt(at.codigo, std::string(product));
    cds3.SetAt(at.nome, std::string(sales.Text(sale.name)));
    cds3.SetAt(at.cor, static_cast<std::int32_t>(sale.colour));
    cds3.SetAt(at.cod_cor, std::string(sales.Text(sale.colour_code)));
    cds3.SetAt(at.nome_cor, std::string(sales.Text(sale.colour_name)));
    cds3.SetAt(at.orc_venda, sale.sold);
    cds3.SetAt(at.tamanho, std::string(size));

    const double returned = returns[i];
    cds3.SetAt(at.devolucao, returned);
    double shipped = 0;
    if (choices.deduct_shipped) {
      shipped = shipments[i];
      cds3.SetAt(at.ja_enviado, shipped);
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
      cds3.SetAt(at.em_orcamento, pending);
      if (choices.deduct_pending) to_send = rules::LessPending(to_send, pending);
    }
    cds3.SetAt(at.enviar, to_send);
    const double in_stock = m.stock[i];
    cds3.SetAt(at.estoque, in_stock);

    const double possible = rules::Sendable(to_send, in_stock);
    cds3.SetAt(at.possiv, possible);
    total += possible;
    cds3.Post();
  }

  return total;
}

ProcessOutcome Run(const ProcessChoices& choices, ProcessContext& context, GridSummary& summary) {
  shell::TDados& dados = context.dados;
  memtable::Table& cds1 = context.cds1;

  const rules::ChoiceCheck check = rules::CheckChoices(choices);
  if (!check.refusal.empty()) {
    return Refuse(context.dialogs, check.refusal, ProcessOutcome::CheckFailed);
  }
  if (!LocateBranch(cds1, *choices.branch_number)) {
    return Refuse(context.dialogs, rules::kNoBranch, ProcessOutcome::CheckFailed);
  }

  const rules::BranchAddress where =
      rules::AddressOf(ReadLocalAddress(context.working_folder), cds1.AsString("ip"),
                       cds1.AsString("porta"), cds1.AsString("arquivo"));
  if (!where.refusal.empty()) {
    return Refuse(context.dialogs, kConnectFailed + where.refusal, ProcessOutcome::ConnectFailed);
  }
  const std::string& connection_text = where.connection_text;

  if (context.progress)
    context.progress->WaitsOn(BranchServerText(*choices.branch_number, connection_text));
  Announce(context.progress, Phase::Connecting);
  BranchRun branch(dados.Branch);
  std::optional<BranchReady> ready;  // read by a warm attachment
  if (!OpenBranch(dados, connection_text, context.dialogs,
                  BranchShown(choices.branch_number, choices.branch_name_shown),
                  context.branch_link, &ready)) {
    return ProcessOutcome::ConnectFailed;
  }
  summary.connection_text = connection_text;
  // The attachments beside the first begin attaching now, while the first
  // asks its own questions; they are bounded as the reading is.
  const Split split = SplitFor(dados.IBDatabase1);
  BranchSides side(dados.IBDatabase1, split.Sides(),
                   ready ? std::move(ready->sides) : std::vector<std::unique_ptr<db::FbDatabase>>{});
  // The parts' jobs go to them at once: their statements run on the server
  // while the first asks the CNPJ and the catalogue.
  const Boundaries boundaries = ReadBoundaries(dados.IBQuery2, dados.IBDatabase1, split, choices);
  BranchParts parts(choices, split, boundaries, side);
  dados.IBQuery2.Close();

  // Its transaction stays for the sales: a commit and a new start would be
  // two more round trips to the branch, for a read-only snapshot.
  summary.branch_cnpj = ready ? ready->cnpj : ReadBranchCnpj(dados.IBQuery1);
  if (!HasCustomer(dados, summary.branch_cnpj)) {
    context.dialogs.ShowMessage(
        "Não foi encontrado um cadastro de Cliente com o CNPJ desta filial (" +
        summary.branch_cnpj + "). Procedimento abortado.");
    branch.CleanUp();
    summary.total = 0;
    return ProcessOutcome::NoCustomer;
  }

  // Before the movements, so that a cover the branch cannot give is refused
  // before anything long runs.
  const StockCatalogue branch_catalogue =
      ready ? std::move(ready->catalogue) : ReadStockCatalogue(dados.IBQuery3);
  summary.branch_stock_missing = !branch_catalogue.table_found;
  if (summary.branch_stock_missing && choices.cover_days) {
    context.dialogs.ShowMessage(NoStockTableRefusal(choices.branch_name_shown));
    branch.CleanUp();
    return ProcessOutcome::NoBranchStock;
  }

  if (!summary.branch_stock_missing) parts.GiveStock(&branch_catalogue);

  const Sides sides{{"da filial", dados.IBDatabase1.Charset(), "[database] charset"},
                    {"da loja", dados.Database1.ConnectedCharset(), "[alias:SISTEMA] charset"}};
  Movements m = ReadBesideStore(dados, choices, check.sale_type, summary.branch_cnpj, sides,
                                context.progress, context.stock, context.pending, context.steps,
                                parts);
  summary.pending_shown = m.pending.AnyOpen();
  if (context.progress) context.progress->WaitsOn({});
  // On the screen the branch's end goes on in the background: the grid
  // does not wait for its round trips. Elsewhere the first attachment's end
  // runs beside the grid's building, and the run waits for both.
  std::optional<EndBeside> first_end;
  if (context.branch_link) {
    context.branch_link->Release(dados.Branch);
    auto beside = std::make_shared<BranchSides>(std::move(side));
    context.branch_link->EndLater([beside] { beside->Finish(); },
                                  [beside] { beside->Abort(); });
    branch.CleanUp();
  } else {
    first_end.emplace([&branch] { branch.CleanUp(); });
  }
  const double total = BuildGrid(choices, m, context.cds3, context.progress, summary);
  if (first_end) first_end->Wait();
  side.Finish();
  dados.Database1.ThrowUntold();
  summary.total = total;
  if (!m.unasked.empty()) {
    context.dialogs.ShowMessage(UnaskedMessage(m.sales, m.unasked, sides.store.charset));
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

std::size_t SideAttachmentsFor(const db::FbDatabase& first) { return SplitFor(first).Sides(); }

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

std::string WaitingText(const std::string& server) { return "Aguardando " + server + "…"; }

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
