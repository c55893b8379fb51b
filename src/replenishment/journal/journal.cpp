/*
 * Finds the journal from the settings, opens it on SQLite or Firebird, and records, lists, loads,
 * cancels and sums proposals in it. PlaceOf gives the Place that ForWriting or ForReading connects
 * to; both bring the tables to the current version where needed before a Journal is returned. From
 * then on its database work runs inside a Transaction guard, which rolls back when an exception
 * leaves before Commit. Days and moments are stored as fixed-width text and optional numbers as
 * null, and the small helpers at the top convert both ways.
 */
#include "replenishment/journal/journal.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/db/alias.h"
#include "platform/db/value.h"
#include "platform/env/numbers.h"
#include "platform/env/settings.h"
#include "replenishment/journal/backend.h"
#include "replenishment/journal/firebird_backend.h"
#include "replenishment/journal/schema.h"
#include "replenishment/journal/sqlite_backend.h"

namespace journal {
namespace {

namespace fs = std::filesystem;
using Row = Backend::Row;

// A missing or empty setting gives the fallback; both bounds are allowed. For expiry_days, "36500"
// passes while "36501" or "abc" throws.
int WholeSetting(const env::Settings& settings, const char* key, int fallback, int low, int high) {
  const std::optional<std::string> text = settings.Get("journal", key);
  if (!text || text->empty()) return fallback;
  const auto value = env::ParseInt32(*text);
  if (!value || *value < low || *value > high) {
    throw Error("Valor inválido em [journal] " + std::string(key) + ": \"" + *text +
                "\" (um número inteiro de " + std::to_string(low) + " a " + std::to_string(high) +
                ").");
  }
  return *value;
}

// "2027-01-01" and "2027-01-01 20:50:03.125": texts that sort as the days
// and moments they are, the same in every engine.
std::string DayText(env::Date d) {
  char text[16];
  // The zero padding is what makes the order right: as text, "2027-2-1" would sort after
  // "2027-10-01". The result is 10 characters, the width of the day columns.
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return text;
}
std::string MomentText(env::DateTime t) {
  const env::DateTimeParts p = env::PartsOf(t);
  char text[32];
  // Always three digits of milliseconds: MomentOf reads them back as a whole number, so ".5" would
  // come back as 5 ms instead of 500.
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", p.year, p.month, p.day,
                p.hour, p.minute, p.second, p.millisecond);
  return text;
}
env::Date DayOf(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  // Scanning stops after the third number, so the text of a whole moment works as well. Text that
  // does not start with a date gives an empty Date.
  if (std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return {};
  return env::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}
env::DateTime MomentOf(const std::string& text) {
  unsigned h = 0, mi = 0, s = 0, ms = 0;
  // The time starts at offset 11, after the 10 characters of the day and a space. A text with the
  // day alone is scanned from its end, which leaves the zeros and so gives midnight.
  std::sscanf(text.c_str() + (text.size() > 10 ? 11 : text.size()), "%u:%u:%u.%u", &h, &mi, &s,
              &ms);
  using namespace std::chrono;
  return env::AtMidnight(DayOf(text)) + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

std::string Text(const db::Value& v) { return db::Field("", v).AsString(); }
// The text a column holds, without a copy when it is one.
const std::string& TextOf(const db::Value& v, std::string& other) {
  // The reference points into v or into other, so it holds only until either changes. The caller
  // passes a buffer of its own for each column it keeps in use.
  if (const auto* text = std::get_if<std::string>(&v)) return *text;
  other = Text(v);
  return other;
}
std::int64_t Whole(const db::Value& v) { return db::Field("", v).AsInteger(); }
double Real(const db::Value& v) { return db::Field("", v).AsFloat(); }
std::optional<double> MaybeReal(const db::Value& v) {
  // Null is kept apart from 0: "not taken into account" and "taken into account, and none" are
  // different answers for a proposal's row.
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return Real(v);
}
db::Value Maybe(const std::optional<double>& v) {
  return v ? db::Value{*v} : db::Value{std::monostate{}};
}
const char* Flag(bool yes) { return yes ? "S" : "N"; }

// The order is a contract: HeaderOf reads these 21 columns by position and Record binds its values
// in the same order, with dia added as the 22nd. A new column has to be placed in all three.
constexpr const char* kHeaderColumns =
    "numero, momento, usuario_sistema, usuario_config, origem, filial, filial_nome, "
    "filial_cnpj, inicio, fim, tipo_venda, descontar_envios, descontar_pendentes, modo, "
    "sha_cnpj, sha_itens, sha_cores, itens, unidades, cancelada_em, cancelada_por";

Proposal HeaderOf(const Row& r) {
  Proposal p;
  p.number = Whole(r[0]);
  p.moment = MomentOf(Text(r[1]));
  p.system_user = Text(r[2]);
  p.settings_user = Text(r[3]);
  p.origin = Text(r[4]);
  p.branch = static_cast<std::int32_t>(Whole(r[5]));
  p.branch_name = Text(r[6]);
  p.branch_cnpj = Text(r[7]);
  p.start = DayOf(Text(r[8]));
  p.end = DayOf(Text(r[9]));
  p.sale_type = Text(r[10]);
  p.deduct_shipped = Text(r[11]) == "S";
  p.deduct_pending = Text(r[12]) == "S";
  p.mode = Text(r[13]);
  p.sha256 = {Text(r[14]), Text(r[15]), Text(r[16])};
  p.item_count = static_cast<std::size_t>(Whole(r[17]));
  p.units = Real(r[18]);
  // A null here is what marks a proposal as not cancelled; the open-proposal queries test the same
  // column.
  if (!std::holds_alternative<std::monostate>(r[19])) p.cancelled_at = MomentOf(Text(r[19]));
  p.cancelled_by = Text(r[20]);
  return p;
}

// A transaction rolled back unless committed.
class Transaction {
 public:
  // If beginning throws, the destructor does not run, so nothing is rolled back that was not
  // begun.
  Transaction(Backend& db, bool write) : db_(db) {
    if (write) {
      db_.BeginWrite();
    } else {
      db_.BeginRead();
    }
  }
  ~Transaction() {
    if (!done_) db_.Rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    db_.Commit();
    // Set only once the commit has returned, so a commit that throws is still followed by a
    // rollback.
    done_ = true;
  }

 private:
  Backend& db_;
  bool done_ = false;
};

std::unique_ptr<Backend> Connect(const Place& place, bool create) {
  if (place.kind == Place::Kind::Firebird) return OpenFirebird(place);
  return OpenSqlite(place.file, create, place.lock_wait_seconds);
}

// Two processes may make the tables at once; on Firebird the one that loses
// finds them made when it looks again, once the other has committed. (An
// SQLite file is made under its write lock, one process after the other.)
void Prepare(Backend& db, const Place& place) {
  // Six tries with waits of 100, 200, 300, 400 and 500 ms between them, 1.5 seconds in all; the
  // sixth failure goes to the caller. Trying again is possible because Migrate skips objects that
  // exist already.
  constexpr int kAttempts = 6;
  for (int attempt = 1;; ++attempt) {
    try {
      Migrate(db, Migrations(), "\"" + place.Description() + "\"");
      return;
    } catch (const Error&) {
      if (attempt == kAttempts || place.kind == Place::Kind::Sqlite) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
  }
}

}  // namespace

std::string Place::Description() const {
  return kind == Kind::Sqlite ? file.string() : database;
}

Place PlaceOf(const env::Settings& settings) {
  Place place;
  place.expiry_days = WholeSetting(settings, "expiry_days", kDefaultExpiryDays, 0, 36500);
  place.lock_wait_seconds =
      WholeSetting(settings, "lock_wait", kDefaultLockWaitSeconds, 0, 3600);
  const std::string database = settings.Get("journal", "database", "");
  // A database setting wins over a file setting, which is then not read.
  if (!database.empty()) {
    place.kind = Place::Kind::Firebird;
    place.database = database;
    // The store's login unless others are given.
    db::AliasConfig store;
    try {
      store = db::ResolveAlias(settings, "SISTEMA");
    } catch (const std::exception&) {
      // No store alias: the journal's own settings, or the defaults.
    }
    // When the alias could not be resolved, store still has its default fields, and those become
    // the fallbacks.
    place.user = settings.Get("journal", "user", store.user);
    place.password = settings.Get("journal", "password", store.password);
    return place;
  }
  const std::string file = settings.Get("journal", "file", "");
  if (!file.empty()) {
    place.file = file;
  } else {
    // The default file lies beside the settings actually loaded, or beside the standard settings
    // file when these have no path.
    const fs::path settings_file = settings.Path().empty() ? env::SettingsPath() : settings.Path();
    place.file = settings_file.parent_path() / kDefaultFileName;
  }
  return place;
}

const char* StateText(State state) {
  switch (state) {
    case State::Open:
      return "aberta";
    case State::Cancelled:
      return "cancelada";
    case State::Expired:
      return "expirada";
  }
  return "";
}

State Proposal::StateOn(env::Date today, int expiry_days) const {
  // Cancelling wins over age. The age is counted in calendar days, without the time of day: with
  // 15 expiry days, a proposal of 2027-01-01 23:50 is open through 2027-01-16 and expired on the
  // 17th. With 0 it is open on its own day only.
  if (cancelled_at) return State::Cancelled;
  const auto age = std::chrono::sys_days{today} - std::chrono::sys_days{env::DateOf(moment)};
  return age.count() > expiry_days ? State::Expired : State::Open;
}

// Relies on the list having at least one step and the newest being last.
int SchemaVersion() { return Migrations().back().version; }

Journal::Journal(Place place, std::unique_ptr<Backend> backend)
    : place_(std::move(place)), backend_(std::move(backend)) {}
// Defaulted here and not in the header, where Backend is only declared: destroying the unique_ptr
// needs the complete type.
Journal::Journal(Journal&&) noexcept = default;
Journal& Journal::operator=(Journal&&) noexcept = default;
Journal::~Journal() = default;

Journal Journal::ForWriting(const Place& place) {
  if (place.kind == Place::Kind::Sqlite) {
    std::error_code ec;
    const fs::path folder = place.file.parent_path();
    // The error code is not looked at; Connect runs next either way.
    if (!folder.empty() && !fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
  }
  std::unique_ptr<Backend> db = Connect(place, true);
  Prepare(*db, place);
  return Journal(place, std::move(db));
}

std::optional<Journal> Journal::ForReading(const Place& place) {
  if (place.kind == Place::Kind::Sqlite) {
    std::error_code ec;
    // Checked before connecting, so that reading does not bring a file into being.
    if (!fs::exists(place.file, ec)) return std::nullopt;
  }
  std::unique_ptr<Backend> db = Connect(place, false);
  int version = -1;
  {
    // The block ends this transaction before Prepare, since Migrate begins its own on the same
    // backend.
    Transaction read(*db, false);
    version = RecordedVersion(*db);
    // No version table and no other table means nothing was recorded yet. With other tables
    // present the version stays -1 and goes on to Prepare, where Migrate refuses the database.
    if (version < 0 && db->Empty()) return std::nullopt;
    read.Commit();
  }
  if (version != SchemaVersion()) Prepare(*db, place);
  return Journal(place, std::move(db));
}

std::int64_t Journal::Record(Proposal& p) {
  p.item_count = p.items.size();
  // Counts and units are computed afresh, whatever the caller left in them: items with 2 and 3
  // sent give item_count 2 and units 5.
  p.units = 0;
  for (const Item& item : p.items) p.units += item.sent;
  Backend& db = *backend_;
  Transaction write(db, true);
  // Taken before the inserts because the header and every item row carry it.
  p.number = db.NextNumber();
  // The two nulls are cancelada_em and cancelada_por: a proposal starts out not cancelled. The
  // last value, dia, repeats the day of the moment so that filters and the index can work on the
  // day alone.
  db.Exec(std::string("insert into rep_proposta (") + kHeaderColumns +
              ", dia) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {p.number, MomentText(p.moment), p.system_user, p.settings_user, p.origin,
           std::int64_t{p.branch}, p.branch_name, p.branch_cnpj, DayText(p.start), DayText(p.end),
           p.sale_type, std::string(Flag(p.deduct_shipped)), std::string(Flag(p.deduct_pending)),
           p.mode, p.sha256[0], p.sha256[1], p.sha256[2],
           static_cast<std::int64_t>(p.item_count), p.units, std::monostate{}, std::monostate{},
           DayText(env::DateOf(p.moment))});
  // Several items a statement where the engine takes them: each statement
  // run costs more than the rows it adds.
  constexpr std::size_t kColumns = 14;
  // At least 1, because the loop below advances by this number and would not end with 0.
  const std::size_t per_insert = std::max<std::size_t>(1, db.RowsPerInsert());
  const auto insert_items = [](std::size_t rows) {
    std::string sql =
        "insert into rep_proposta_item (numero, linha, cod_prod, tamanho, cor, nome_cor, "
        "orc_venda, devolucao, ja_enviado, em_orcamento, enviar, possiv, estoque, "
        "estoque_filial) values ";
    for (std::size_t r = 0; r < rows; ++r) {
      sql += r == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                    : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    }
    return sql;
  };
  // The text for a full batch is built once. With 25 items and 10 rows a statement, it runs for 10
  // and 10, and a shorter text is built for the last 5.
  const std::string full = insert_items(per_insert);
  Row rows;
  rows.reserve(kColumns * per_insert);
  // Counts from 1 across all batches. With numero it forms the primary key, and Load sorts by it
  // to give back the order handed off.
  std::int64_t line = 0;
  for (std::size_t first = 0; first < p.items.size(); first += per_insert) {
    const std::size_t count = std::min(per_insert, p.items.size() - first);
    rows.clear();
    for (std::size_t k = first; k < first + count; ++k) {
      const Item& item = p.items[k];
      // The values of a batch lie end to end, 14 for each item, in the order of the columns in
      // insert_items. Adding a column means changing the list, both groups of question marks,
      // kColumns and these lines.
      rows.emplace_back(p.number);
      rows.emplace_back(++line);
      rows.emplace_back(item.product);
      rows.emplace_back(item.size);
      rows.emplace_back(std::int64_t{item.colour});
      rows.emplace_back(item.colour_name);
      rows.emplace_back(item.sold);
      rows.emplace_back(item.returned);
      rows.push_back(Maybe(item.shipped));
      rows.push_back(Maybe(item.pending));
      rows.emplace_back(item.need);
      rows.emplace_back(item.sent);
      rows.emplace_back(item.store_stock);
      rows.push_back(Maybe(item.branch_stock));
    }
    db.Exec(count == per_insert ? full : insert_items(count), rows);
  }
  write.Commit();
  return p.number;
}

std::vector<Proposal> Journal::List(std::optional<std::int32_t> branch,
                                    std::optional<env::Date> since) const {
  // The condition that always holds lets each filter be appended as " and ...". Every filter adds
  // its parameter at the same time, which keeps values and question marks in step.
  std::string sql = std::string("select ") + kHeaderColumns + " from rep_proposta where 1 = 1";
  Row params;
  if (branch) {
    sql += " and filial = ?";
    params.emplace_back(std::int64_t{*branch});
  }
  if (since) {
    sql += " and dia >= ?";
    params.emplace_back(DayText(*since));
  }
  sql += " order by numero desc";
  std::vector<Proposal> out;
  Transaction read(*backend_, false);
  backend_->Select(sql, params, [&](const Row& r) { out.push_back(HeaderOf(r)); });
  read.Commit();
  return out;
}

std::optional<Proposal> Journal::Load(std::int64_t number) const {
  std::optional<Proposal> p;
  Transaction read(*backend_, false);
  backend_->Select(std::string("select ") + kHeaderColumns + " from rep_proposta where numero = ?",
                   {number}, [&](const Row& r) { p = HeaderOf(r); });
  // The items are read only when the header was found; their callback writes into p, which would
  // be empty otherwise.
  if (p) {
    backend_->Select(
        "select cod_prod, tamanho, cor, nome_cor, orc_venda, devolucao, ja_enviado, "
        "em_orcamento, enviar, possiv, estoque, estoque_filial from rep_proposta_item "
        "where numero = ? order by linha",
        {number}, [&](const Row& r) {
          Item item;
          item.product = Text(r[0]);
          item.size = Text(r[1]);
          item.colour = static_cast<std::int32_t>(Whole(r[2]));
          item.colour_name = Text(r[3]);
          item.sold = Real(r[4]);
          item.returned = Real(r[5]);
          item.shipped = MaybeReal(r[6]);
          item.pending = MaybeReal(r[7]);
          item.need = Real(r[8]);
          item.sent = Real(r[9]);
          item.store_stock = Real(r[10]);
          item.branch_stock = MaybeReal(r[11]);
          p->items.push_back(std::move(item));
        });
  }
  read.Commit();
  return p;
}

void Journal::Cancel(std::int64_t number, const std::string& who, env::DateTime when) {
  Backend& db = *backend_;
  Transaction write(db, true);
  // Three answers in one: empty when no row came back, false for a proposal not cancelled, true
  // for one cancelled already.
  std::optional<bool> cancelled;
  db.Select("select cancelada_em from rep_proposta where numero = ?", {number},
            [&](const Row& r) { cancelled = !std::holds_alternative<std::monostate>(r[0]); });
  if (!cancelled) {
    throw Error("Não há orçamento de número " + std::to_string(number) + " no histórico.");
  }
  if (*cancelled) {
    throw Error("O orçamento de número " + std::to_string(number) + " já está cancelado.");
  }
  // The check above and this update share one write transaction; either throw above leaves through
  // its rollback.
  db.Exec("update rep_proposta set cancelada_em = ?, cancelada_por = ? where numero = ?",
          {MomentText(when), who, number});
  write.Commit();
}

OpenProposals Journal::OpenOf(std::int32_t branch, env::Date today) const {
  // The earliest day still open, by the same rule as StateOn: on 2027-01-16 with 15 days it is
  // 2027-01-01, and that day is included.
  const env::Date first_open{std::chrono::sys_days{today} -
                             std::chrono::days{place_.expiry_days}};
  const Row params{std::int64_t{branch}, DayText(first_open)};
  OpenProposals open;
  Transaction read(*backend_, false);
  backend_->Select(
      "select min(dia) dia from rep_proposta where filial = ? and cancelada_em is null and "
      "dia >= ?",
      params, [&](const Row& r) {
        // min() gives one row even when nothing matches, and its value is then null; oldest_day
        // stays empty and the items are not queried.
        if (!std::holds_alternative<std::monostate>(r[0])) open.oldest_day = DayOf(Text(r[0]));
      });
  if (open.oldest_day) {
    // SQLite groups by sorting every item row into a temporary tree, most of
    // the read's time: in this process the rows are summed here as they
    // come. A server sums them where they are, and sends one row a key.
    const bool sum_here = backend_->InProcess();
    // Maps each key to a position in open.items. Positions stay right when the vector grows, where
    // pointers would not.
    std::unordered_map<std::string, std::size_t> at;
    std::string key, product_text, size_text;
    backend_->Select(
        std::string("select i.cod_prod, i.tamanho, i.cor, ") +
            (sum_here ? "i.possiv" : "sum(i.possiv) possiv") +
            " from rep_proposta p join rep_proposta_item i on i.numero = p.numero where "
            "p.filial = ? and p.cancelada_em is null and p.dia >= ?" +
            (sum_here ? "" : " group by i.cod_prod, i.tamanho, i.cor"),
        params, [&](const Row& r) {
          const std::string& product = TextOf(r[0], product_text);
          const std::string& size = TextOf(r[1], size_text);
          const auto colour = static_cast<std::int32_t>(Whole(r[2]));
          // The zero bytes keep neighbouring texts apart: product "AB" with size "C" must not
          // share a key with "A" and "BC". The colour goes in as its raw bytes, of fixed length.
          // The string is reused so that its storage is too.
          key.assign(product).append(1, '\0').append(size).append(1, '\0');
          key.append(reinterpret_cast<const char*>(&colour), sizeof colour);
          // The size before the push is the new item's position. For a key seen before,
          // try_emplace changes nothing and gives the old position.
          const auto [it, added] = at.try_emplace(key, open.items.size());
          if (added) open.items.push_back({product, size, colour, 0});
          // Serves both cases: rows of 2 and 3 for one key add up to 5 here, while a sum from the
          // server is added once to 0.
          open.items[it->second].sent += Real(r[3]);
        });
  }
  read.Commit();
  return open;
}

}  // namespace journal
