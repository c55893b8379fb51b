/*
 * Connects to an ODBC data source, runs SQL statements on it and turns the fetched rows into typed
 * values. The database object owns the environment and connection handles, and each query owns one
 * statement handle allocated on that connection, so a query has to let go of its statement before
 * the connection ends. An execution closes the previous result, prepares the text if it changed,
 * binds the parameters to buffers kept in the query, runs, and describes the columns. Rows then
 * come one at a time, with every column read as text and converted by its SQL type. Checked calls
 * that fail become db::Error, built from the handle's diagnostic records.
 */
#include "platform/db/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "platform/db/cancel_registry.h"
#include "platform/db/client_text.h"
#include "platform/db/error.h"
#include "platform/db/resident.h"
#include "platform/db/text.h"
#include "platform/env/encoding.h"
#include "platform/env/numbers.h"

namespace db {
namespace {

// An ODBC handle freed with its owner.
class Handle {
 public:
  Handle() = default;
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Frees what was held first, and records the new handle only on success, so a failed allocation
  // leaves the object empty rather than holding a stale handle.
  void Allocate(SQLSMALLINT type, SQLHANDLE parent, Error::Kind kind) {
    Reset();
    SQLHANDLE h = SQL_NULL_HANDLE;
    const SQLRETURN r = SQLAllocHandle(type, parent, &h);
    if (!SQL_SUCCEEDED(r)) throw Error(kind, "Não foi possível alocar um recurso ODBC");
    type_ = type;
    handle_ = h;
  }
  // May be called repeatedly: the null handle marks that nothing is held. The type is kept beside
  // the handle because both SQLFreeHandle and SQLGetDiagRec need it.
  void Reset() noexcept {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
    handle_ = SQL_NULL_HANDLE;
  }
  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

 private:
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// The diagnostic records of a handle as an error: their messages one line
// each, the first record's SQLSTATE and native code.
Error Diagnostics(const Handle& h, const std::string& secret, Error::Kind kind) {
  std::string text;
  std::string sqlstate;
  long code = 0;
  // Records are numbered from 1, and the loop ends when the driver has no record with that number.
  // A message cut to fit the buffer still counts as success and is kept.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[2048] = {};
    SQLSMALLINT len = 0;
    const SQLRETURN r =
        SQLGetDiagRec(h.type(), h.get(), i, state, &native, message, sizeof message, &len);
    if (!SQL_SUCCEEDED(r)) break;
    if (i == 1) {
      sqlstate = reinterpret_cast<const char*>(state);
      code = static_cast<long>(native);
    }
    if (!text.empty()) text += '\n';
    text += reinterpret_cast<const char*>(message);
  }
  if (text.empty()) text = "Erro ODBC sem diagnóstico";
  // The driver's native code is its own, never Firebird's.
  const std::string message =
      ClientFailureText(kind, 0, sqlstate, text::Scrub(text::AsUtf8(text), secret));
  return Error(kind, message, code, std::move(sqlstate));
}

void Check(SQLRETURN r, const Handle& h, const std::string& secret,
           Error::Kind kind = Error::Kind::Statement) {
  // SQL_SUCCESS_WITH_INFO passes, but SQL_NO_DATA counts as a failure here, so callers for whom it
  // is a normal answer test for it first.
  if (!SQL_SUCCEEDED(r)) throw Diagnostics(h, secret, kind);
}

// A part of a date or time text: digits only.
template <class T>
bool ParseDigits(std::string_view s, T& out) {
  // Looking at the first character refuses a sign or a space before the number parser sees it, so
  // "-5" is not taken as a month or an hour.
  if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  const auto value = env::ParseWholeNumber(s);
  if (!value) return false;
  out = static_cast<T>(*value);
  return true;
}

// Reads only the first ten characters and ignores the rest, so "2024-03-05 00:00:00" gives the
// date too. The final ok() refuses days that do not exist, such as 2024-02-30.
bool ParseDate(std::string_view s, env::Date& out) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  if (!ParseDigits(s.substr(0, 4), y) || !ParseDigits(s.substr(5, 2), m) ||
      !ParseDigits(s.substr(8, 2), d))
    return false;
  out = env::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  return out.ok();
}

// Takes a bare date (midnight) or a date with a time down to the second; a length from 11 to 18 is
// refused. A false return may leave midnight in out, so out counts only when the result is true.
bool ParseTimestamp(std::string_view s, env::DateTime& out) {
  env::Date date;
  if (!ParseDate(s, date)) return false;
  out = env::AtMidnight(date);
  if (s.size() == 10) return true;
  unsigned h = 0, n = 0, sec = 0, ms = 0;
  if (s.size() < 19 || (s[10] != ' ' && s[10] != 'T') || !ParseDigits(s.substr(11, 2), h) ||
      !ParseDigits(s.substr(14, 2), n) || !ParseDigits(s.substr(17, 2), sec))
    return false;
  // The fraction is cut or padded to three digits, never rounded: ".5" becomes "500", that is 500
  // ms, and ".1239" becomes 123 ms.
  if (s.size() > 20 && s[19] == '.') {
    std::string frac(s.substr(20, 3));
    frac.resize(3, '0');
    if (!ParseDigits(frac, ms)) return false;
  }
  out += std::chrono::hours{h} + std::chrono::minutes{n} + std::chrono::seconds{sec} +
         std::chrono::milliseconds{ms};
  return true;
}

// Parameter markers outside literals, quoted names and comments. Drivers
// differ in what SQLNumParams reports before execution (the SQLite driver
// leaves it unset), so the layer counts them itself.
SQLSMALLINT CountMarkers(std::string_view sql) {
  SQLSMALLINT count = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = sql.find(c, i + 1);
      if (end == std::string_view::npos) break;
      i = end;  // a doubled quote reads as two literals side by side
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const std::size_t end = sql.find('\n', i);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
    } else if (c == '?') {
      ++count;
    }
  }
  return count;
}

// What SQLDescribeCol told about a result column: its SQL type code and its decimal digits, from
// which ValueOf chooses the conversion.
struct Column {
  SQLSMALLINT type = 0;
  SQLSMALLINT digits = 0;
};

// A column of the current row as the driver writes it as text, read in
// pieces of any length; nullopt for NULL.
std::optional<std::string> ColumnText(const Handle& handle, std::size_t column,
                                      const std::string& secret) {
  std::string data;
  char buf[4096];
  for (;;) {
    SQLLEN ind = 0;
    const SQLRETURN r = SQLGetData(handle.get(), static_cast<SQLUSMALLINT>(column + 1),
                                   SQL_C_CHAR, buf, sizeof buf, &ind);
    // Nothing is left of this column: the earlier pieces already hold the whole value.
    if (r == SQL_NO_DATA) break;
    Check(r, handle, secret);
    if (ind == SQL_NULL_DATA) return std::nullopt;
    // The driver ends each piece with a NUL, so a full buffer carries 4095 bytes, and ind is the
    // length that remained before the call. A value of 10000 bytes arrives as 4095 (ind 10000),
    // 4095 (ind 5905) and 1810 (ind 1810). A warning with a smaller ind is about something else,
    // and the piece is then the last one.
    if (r == SQL_SUCCESS_WITH_INFO &&
        (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf))) {
      data.append(buf, sizeof buf - 1);
      continue;
    }
    data.append(buf, static_cast<std::size_t>(ind));
    break;
  }
  return data;
}

// The value of a column's text by the column's SQL type: whole and decimal
// numbers, dates and timestamps as such; anything else, or a text the type
// does not read, as text in the connection's character set.
Value ValueOf(const Column& col, const std::string& data, const std::string& charset) {
  std::optional<std::int64_t> whole;
  std::optional<double> real;
  env::Date date;
  env::DateTime stamp;
  switch (col.type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      // The condition tests whether a number was read, not its value, so 0 is returned as a
      // number.
      if ((whole = env::WholeNumberInText(data))) return *whole;
      break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // With no decimal digits the value is read as a whole number, which keeps large ones exact;
      // with a scale of 2, "12.50" becomes the double 12.5. A text that does not read as whole is
      // still tried as a double.
      if (col.digits == 0 && (whole = env::WholeNumberInText(data))) return *whole;
      if ((real = env::DecimalNumberInText(data))) return *real;
      break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      if ((real = env::DecimalNumberInText(data))) return *real;
      break;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      if (ParseDate(data, date)) return date;
      break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      if (ParseTimestamp(data, stamp)) return stamp;
      break;
    default:
      break;
  }
  return text::FromWire(data, charset);
}

}  // namespace

// ---------------------------------------------------------------- database

struct OdbcDatabase::Impl {
  // Declared before dbc so that it is destroyed after it: ODBC does not free an environment that
  // still has a connection handle.
  Handle env;
  Handle dbc;
  bool connected = false;
};

OdbcDatabase::OdbcDatabase() : ConnectionSettings("", "UTF8"), impl_(std::make_unique<Impl>()) {}

// The disconnect has to happen here, because freeing the handle of a live connection fails.
OdbcDatabase::~OdbcDatabase() {
  Close();
  queries_.Release();
}

void OdbcDatabase::SetDataSource(std::string dsn) {
  // An open connection belongs to the old name, so a different one closes it; setting the same
  // name again leaves it open.
  if (dsn != dsn_) Close();
  dsn_ = std::move(dsn);
}

bool OdbcDatabase::Connected() const { return impl_->connected; }

void OdbcDatabase::Open() {
  if (Connected()) return;
  if (dsn_.empty()) throw Error(Error::Kind::Configuration, "Fonte de dados ODBC não informada");
  ThrowIfCancelled();
  // The driver manager keeps the drivers it loaded (and theirs): it stays.
  static const bool kept = (KeepLibraryOf(reinterpret_cast<const void*>(&SQLAllocHandle)), true);
  (void)kept;
  impl_->env.Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE, Error::Kind::Connection);
  // The version must be set before a connection handle can be allocated on the environment.
  Check(SQLSetEnvAttr(impl_->env.get(), SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0),
        impl_->env, Password(), Error::Kind::Connection);
  impl_->dbc.Allocate(SQL_HANDLE_DBC, impl_->env.get(), Error::Kind::Connection);
  if (const int connect_timeout = ConnectTimeout(); connect_timeout > 0) {
    // A driver without login timeouts (the local SQLite one) refuses the
    // attribute; it then connects as it would anyway.
    SQLSetConnectAttr(impl_->dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(connect_timeout)),
                      0);
  }
  // SQLConnect takes non-const pointers, so it gets local copies, already in the connection's
  // character set. SQL_NTS relies on the NUL that std::string keeps at its end.
  std::string dsn = text::ToWire(dsn_, Charset());
  std::string user = text::ToWire(UserName(), Charset());
  std::string password = text::ToWire(Password(), Charset());
  const SQLRETURN r = SQLConnect(impl_->dbc.get(), reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                                 reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                                 reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
  if (!SQL_SUCCEEDED(r)) {
    Error error = Diagnostics(impl_->dbc, Password(), Error::Kind::Connection);
    impl_->dbc.Reset();
    impl_->env.Reset();
    throw error;
  }
  // Set only after everything succeeded, so a failed Open leaves Connected() false and can be
  // tried again.
  impl_->connected = true;
}

void OdbcDatabase::Close() noexcept {
  // The queries come first because SQLDisconnect frees every statement of the connection; a query
  // still holding its handle would later free it a second time.
  queries_.Closing();
  if (impl_->connected) SQLDisconnect(impl_->dbc.get());
  impl_->connected = false;
  // The connection handle goes before the environment it was allocated on.
  impl_->dbc.Reset();
  impl_->env.Reset();
}

std::string OdbcDatabase::Description() const {
  return "DSN " + dsn_ + " (usuário " + UserName() + ")";
}

// ------------------------------------------------------------------- query

struct OdbcQuery::Impl {
  Handle stmt;
  // The text that stmt was prepared with. It is not cleared when the statement is dropped, so it
  // means something only while stmt holds a handle.
  std::string prepared_text;
  SQLSMALLINT param_count = 0;
  std::vector<Column> columns;
  // Parameter buffers stay put until the statement has run.
  std::vector<std::string> texts;
  std::vector<SQLBIGINT> ints;
  std::vector<double> doubles;
  std::vector<SQL_TIMESTAMP_STRUCT> stamps;
  // One length or NULL mark per parameter. The driver keeps the address of each and reads it at
  // execution, as it does with the value buffers.
  std::vector<SQLLEN> indicators;
};

// Both callbacks given to the link do the same: close the result and free the statement, which
// cannot outlive its connection. The next execution prepares the text again.
OdbcQuery::OdbcQuery()
    : impl_(std::make_unique<Impl>()),
      database_(
          [this] {
            CloseResult();
            DropStatement();
          },
          [this] {
            CloseResult();
            DropStatement();
          }) {}

OdbcQuery::OdbcQuery(OdbcDatabase& database) : OdbcQuery() { SetDatabase(database); }

// Done here, while CloseCursor and impl_ can still be reached; in a base class destructor this
// part of the object is already gone.
OdbcQuery::~OdbcQuery() {
  CloseResult();
  DropStatement();
}

void OdbcQuery::SetDatabase(OdbcDatabase& database) {
  if (&database == database_.get()) return;
  // The old statement belongs to the old connection, so it is freed before the query joins the new
  // one.
  CloseResult();
  DropStatement();
  database_.Join(database, database.queries_);
}

// The statement is kept until a different text is opened.
bool OdbcQuery::Prepared() const {
  return static_cast<bool>(impl_->stmt) && impl_->prepared_text == SqlText();
}

void OdbcQuery::CloseCursor() noexcept {
  // SQL_CLOSE ends only the cursor and keeps the prepared statement, so the same text can run
  // again without another prepare.
  if (IsOpen() && impl_->stmt) SQLFreeStmt(impl_->stmt.get(), SQL_CLOSE);
}

void OdbcQuery::DropStatement() noexcept { impl_->stmt.Reset(); }

void OdbcQuery::Prepare() {
  if (Prepared()) return;
  DropStatement();
  if (!database_) throw Error(Error::Kind::Misuse, "Consulta sem base de dados");
  if (!database_->Connected()) throw Error(Error::Kind::Misuse, "A base de dados não está aberta");
  if (SqlText().empty()) throw Error(Error::Kind::Misuse, "Comando SQL vazio");
  ThrowIfCancelled();
  const std::string& secret = database_->Password();
  impl_->stmt.Allocate(SQL_HANDLE_STMT, database_->impl_->dbc.get(), Error::Kind::Statement);
  // The timeout belongs to the statement handle. A changed setting therefore takes effect only
  // when a new handle is prepared, not when a kept statement runs again.
  if (const int statement_timeout = database_->StatementTimeout(); statement_timeout > 0) {
    // A driver without timeouts says so with a warning or an error; either
    // way the statement runs as before.
    SQLSetStmtAttr(impl_->stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(statement_timeout)),
                   0);
  }
  std::string wire = text::ToWire(SqlText(), database_->Charset());
  const SQLRETURN r = SQLPrepare(impl_->stmt.get(), reinterpret_cast<SQLCHAR*>(wire.data()),
                                 static_cast<SQLINTEGER>(wire.size()));
  if (!SQL_SUCCEEDED(r)) {
    Error error = Diagnostics(impl_->stmt, secret, Error::Kind::Statement);
    impl_->stmt.Reset();
    throw error;
  }
  CountPrepare();
  // Recorded only after success; on a failure the handle is already freed, so Prepared() stays
  // false.
  impl_->prepared_text = SqlText();
  impl_->param_count = CountMarkers(SqlText());
}

void OdbcQuery::Execute(bool want_result) {
  CloseResult();
  ThrowIfCancelled();
  // Comes before the handle is read below, because it may replace the statement.
  Prepare();
  const std::string& secret = database_->Password();
  const auto& params = Params();
  CheckParamCount(static_cast<std::size_t>(impl_->param_count));
  SQLHSTMT stmt = impl_->stmt.get();
  // Drops the bindings of the previous run, which point into the buffers that are resized next.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  const std::size_t n = params.size();
  // All buffers get their full size before the first bind. SQLBindParameter stores addresses that
  // are read only at SQLExecute, so a vector growing inside the loop would leave earlier
  // parameters pointing at freed memory.
  impl_->texts.assign(n, {});
  impl_->ints.assign(n, 0);
  impl_->doubles.assign(n, 0);
  impl_->stamps.assign(n, {});
  impl_->indicators.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Value& v = params[i];
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN& ind = impl_->indicators[i];
    SQLRETURN r = SQL_SUCCESS;
    if (const auto* s = std::get_if<std::string>(&v)) {
      std::string& t = impl_->texts[i];
      t = text::ToWire(*s, database_->Charset());
      // The length in bytes goes in the indicator, so no terminator is needed. An empty text is
      // declared with size 1 but sent with length 0.
      ind = static_cast<SQLLEN>(t.size());
      r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                           std::max<SQLULEN>(1, t.size()), 0, t.data(),
                           static_cast<SQLLEN>(t.size()), &ind);
    } else if (const auto* k = std::get_if<std::int64_t>(&v)) {
      // For numbers and timestamps the driver ignores the indicator's 0 as a length; it only must
      // not be SQL_NULL_DATA.
      impl_->ints[i] = static_cast<SQLBIGINT>(*k);
      r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                           &impl_->ints[i], 0, &ind);
    } else if (const auto* d = std::get_if<double>(&v)) {
      impl_->doubles[i] = *d;
      r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                           &impl_->doubles[i], 0, &ind);
    } else if (std::holds_alternative<env::Date>(v) || std::holds_alternative<env::DateTime>(v)) {
      // A date without time is sent as a timestamp at midnight, so both types share one binding.
      const env::DateTime t = std::holds_alternative<env::Date>(v)
                                  ? env::AtMidnight(std::get<env::Date>(v))
                                  : std::get<env::DateTime>(v);
      const env::DateTimeParts p = env::PartsOf(t);
      SQL_TIMESTAMP_STRUCT& ts = impl_->stamps[i];
      ts.year = static_cast<SQLSMALLINT>(p.year);
      ts.month = static_cast<SQLUSMALLINT>(p.month);
      ts.day = static_cast<SQLUSMALLINT>(p.day);
      ts.hour = static_cast<SQLUSMALLINT>(p.hour);
      ts.minute = static_cast<SQLUSMALLINT>(p.minute);
      ts.second = static_cast<SQLUSMALLINT>(p.second);
      // ODBC counts the fraction in nanoseconds: 250 ms is 250000000. The size 23 and scale 3 in
      // the bind match "yyyy-mm-dd hh:mm:ss.fff".
      ts.fraction = static_cast<SQLUINTEGER>(p.millisecond * 1000000);
      r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                           23, 3, &ts, sizeof ts, &ind);
    } else {
      // A value that holds none of the types above is sent as NULL.
      ind = SQL_NULL_DATA;
      r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                           &ind);
    }
    Check(r, impl_->stmt, secret);
  }
  const SQLRETURN r = SQLExecute(stmt);
  // SQL_NO_DATA here means an update or delete that matched no row, which is not an error.
  if (r != SQL_NO_DATA) Check(r, impl_->stmt, secret);
  // From here a result may be open on the statement: whatever fails must
  // close it, or the statement's next execution meets "invalid cursor state".
  try {
    Describe();
  } catch (...) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    throw;
  }
  // Having columns is what decides: a statement that returns some is opened even when no result
  // was asked for. One without columns opens as an empty result if the caller wanted one, and
  // otherwise leaves nothing open.
  if (!FieldNames().empty())
    OpenRows();  // closes the result when the first fetch fails
  else if (want_result)
    OpenEmpty();
}

void OdbcQuery::Describe() {
  SQLHSTMT stmt = impl_->stmt.get();
  const std::string& secret = database_->Password();
  SQLSMALLINT count = 0;
  // Both lists are emptied first, so a failure below cannot leave the previous statement's columns
  // in place. The names are set only once every column is described, which keeps them in step with
  // impl_->columns.
  SetColumns({});
  impl_->columns.clear();
  Check(SQLNumResultCols(stmt, &count), impl_->stmt, secret);
  impl_->columns.assign(static_cast<std::size_t>(count), {});
  std::vector<std::string> names;
  for (SQLSMALLINT c = 0; c < count; ++c) {
    SQLCHAR name[256] = {};
    SQLSMALLINT name_len = 0;
    SQLULEN size = 0;
    SQLSMALLINT nullable = 0;
    Column& col = impl_->columns[static_cast<std::size_t>(c)];
    Check(SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c + 1), name, sizeof name,
                         &name_len, &col.type, &size, &col.digits, &nullable),
          impl_->stmt, secret);
    names.push_back(text::FromWire(reinterpret_cast<const char*>(name), database_->Charset()));
  }
  SetColumns(std::move(names));
}

// The row must already have a place for each column, since values are assigned by index.
bool OdbcQuery::FetchInto(std::vector<Value>& row) {
  const std::string& secret = database_->Password();
  const SQLRETURN fr = SQLFetch(impl_->stmt.get());
  if (fr == SQL_NO_DATA) return false;
  Check(fr, impl_->stmt, secret);
  // Columns are read from left to right, the only order many drivers accept for SQLGetData.
  for (std::size_t c = 0; c < impl_->columns.size(); ++c) {
    std::optional<std::string> data = ColumnText(impl_->stmt, c, secret);
    row[c] = data ? ValueOf(impl_->columns[c], *data, database_->Charset()) : Value{};
  }
  return true;
}

}  // namespace db
