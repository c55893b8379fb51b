/*
 * Turns an alias name into a live Firebird or ODBC connection and runs queries on it through one
 * interface. ResolveAlias reads the alias's section into a config, AliasDatabase::Config lays the
 * connection's own parameters over it, and Open builds the matching client connection and records
 * its driver. An AliasQuery holds the SQL text and parameters itself; its Open goes through Inner,
 * which connects if needed, picks an inner query of the connected driver and brings it up to date.
 * Reading calls go to that inner query and do not connect. Inner queries are built on the
 * connection's objects, so they must be gone before those objects are destroyed.
 */
#include "platform/db/alias.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/db/error.h"
#include "platform/db/firebird.h"
#include "platform/db/odbc.h"
#include "platform/db/text.h"
#include "platform/env/encoding.h"
#include "platform/env/numbers.h"

namespace db {

namespace {

// A number of seconds from [database]: the fallback when absent, refused
// outside min to a day.
int SecondsSetting(const env::Settings& settings, const std::string& key, int fallback, int min,
                   std::string_view note) {
  constexpr int kDay = 86400;
  const auto text = settings.Get("database", key);
  if (!text) return fallback;
  const auto seconds = env::ParseInt32(*text);
  // Both ends are allowed. With min 1 (connect_timeout) "0" is refused, with min 0
  // (statement_timeout) it passes; "86400" passes and "86401" is refused. Text that does not parse
  // as a number is refused too, rather than replaced by the fallback.
  if (!seconds || *seconds < min || *seconds > kDay)
    throw Error(Error::Kind::Configuration,
                "Configuração [database] " + key + " inválida: \"" + *text +
                    "\" (use segundos, de " + std::to_string(min) + " a " +
                    std::to_string(kDay) + std::string(note) + ").");
  return *seconds;
}

}  // namespace

int ConnectTimeoutSeconds(const env::Settings& settings) {
  return SecondsSetting(settings, "connect_timeout", kDefaultConnectTimeout, 1, "");
}

int StatementTimeoutSeconds(const env::Settings& settings) {
  return SecondsSetting(settings, "statement_timeout", kDefaultStatementTimeout, 0,
                        "; 0 não limita");
}

void SetWireFromSettings(const env::Settings& settings, FbDatabase& database) {
  // Builds the error and leaves the throw to the caller, quoting the text as written in the
  // settings and not its upper-case form.
  auto refuse = [](const char* key, const std::string& text, const char* words) {
    return Error(Error::Kind::Configuration, "Configuração [database] " + std::string(key) +
                                                 " inválida: \"" + text + "\" (use " + words +
                                                 ").");
  };
  const std::string compression = settings.Get("database", "wire_compression", "auto");
  const std::string c = env::Utf8Upper(compression);
  if (c == "AUTO") {
    database.SetWireCompression(FbDatabase::Compression::Offered);
  } else if (c == "TRUE") {
    database.SetWireCompression(FbDatabase::Compression::On);
  } else if (c == "FALSE") {
    database.SetWireCompression(FbDatabase::Compression::Off);
  } else {
    throw refuse("wire_compression", compression, "auto, true ou false");
  }
  const std::string crypt = settings.Get("database", "wire_crypt", "enabled");
  const std::string w = env::Utf8Upper(crypt);
  if (w == "ENABLED") {
    database.SetWireCrypt(FbDatabase::WireCrypt::Enabled);
  } else if (w == "DISABLED") {
    database.SetWireCrypt(FbDatabase::WireCrypt::Disabled);
  } else if (w == "REQUIRED") {
    database.SetWireCrypt(FbDatabase::WireCrypt::Required);
  } else {
    throw refuse("wire_crypt", crypt, "enabled, disabled ou required");
  }
}

AliasConfig ResolveAlias(const env::Settings& settings, std::string_view alias) {
  const std::string section = "alias:" + std::string(alias);
  AliasConfig cfg;
  const auto database = settings.Get(section, "database");
  if (!database || database->empty())
    throw Error(Error::Kind::Configuration, "Alias " + std::string(alias) +
                                                " não configurado (seção [" + section +
                                                "], chave database)");
  cfg.database = *database;
  const std::string driver = env::Utf8Upper(settings.Get(section, "driver", "firebird"));
  if (driver == "FIREBIRD") {
    cfg.driver = AliasConfig::Driver::Firebird;
  } else if (driver == "ODBC") {
    cfg.driver = AliasConfig::Driver::Odbc;
  } else {
    // Read again because `driver` is already upper-cased: the message shows the word as the user
    // wrote it.
    throw Error(Error::Kind::Configuration, "Driver '" + settings.Get(section, "driver", "") +
                                                "' desconhecido no alias " + std::string(alias));
  }
  cfg.user = settings.Get(section, "user", "ROOT");
  // A user key present but empty also means ROOT, unlike the password below, where just an absent
  // key falls back.
  if (cfg.user.empty()) cfg.user = "ROOT";
  cfg.password =
      settings.Get(section, "password").value_or(settings.Get("database", "password", ""));
  // The default depends on the driver, so the driver must be settled before this line.
  cfg.charset = settings.Get(section, "charset",
                             cfg.driver == AliasConfig::Driver::Firebird ? "WIN1252" : "UTF8");
  cfg.connect_timeout = ConnectTimeoutSeconds(settings);
  cfg.statement_timeout = StatementTimeoutSeconds(settings);
  return cfg;
}

// ---------------------------------------------------------------- database

AliasDatabase::AliasDatabase(std::string connection_name)
    : connection_name_(std::move(connection_name)) {}

AliasDatabase::~AliasDatabase() {
  Close();
  // Comes after Close and before the members are destroyed, since the inner queries refer to fb_,
  // fb_transaction_ or odbc_.
  queries_.Release();
}

void AliasDatabase::SetAliasName(std::string alias) {
  // Compared before the move below empties `alias`; setting the same name again keeps the
  // connection open.
  if (alias != alias_) Close();
  alias_ = std::move(alias);
}

void AliasDatabase::SetParam(std::string_view key, std::string value) {
  // Upper-cased so that "user name" and "USER NAME" are one entry and Config finds it. The value
  // is read at the next Open; a connection already open keeps its login.
  params_[env::Utf8Upper(key)] = std::move(value);
}

void AliasDatabase::ClearParams() { params_.clear(); }

void AliasDatabase::SetSettings(env::Settings settings) { settings_ = std::move(settings); }

void AliasDatabase::SetUpLike(const AliasDatabase& other) {
  Close();
  alias_ = other.alias_;
  server_label_ = other.server_label_;
  params_ = other.params_;
  // Stores a copy even when `other` follows the current settings, so later changes to those do not
  // reach this connection. The connection name is not taken over.
  settings_ = other.settings_ ? *other.settings_ : env::CurrentSettings();
}

AliasConfig AliasDatabase::Config() const {
  if (alias_.empty())
    throw Error(Error::Kind::Configuration, "Conexão " + connection_name_ + " sem alias definido");
  AliasConfig cfg = ResolveAlias(settings_ ? *settings_ : env::CurrentSettings(), alias_);
  // Presence decides, not content: a parameter set to an empty string still replaces the alias's
  // value.
  if (const auto it = params_.find("USER NAME"); it != params_.end()) cfg.user = it->second;
  if (const auto it = params_.find("PASSWORD"); it != params_.end()) cfg.password = it->second;
  return cfg;
}

bool AliasDatabase::Connected() const {
  if (!driver_) return false;
  // A set driver_ implies that its connection object exists, because Open sets it last and the
  // objects are kept until destruction.
  return *driver_ == AliasConfig::Driver::Firebird ? fb_->Connected() : odbc_->Connected();
}

void AliasDatabase::Open() {
  if (Connected()) return;
  // driver_ may still be set if the connection was lost without Close. Cleared first, it stays
  // empty when anything below throws.
  driver_.reset();
  const AliasConfig cfg = Config();
  if (cfg.driver == AliasConfig::Driver::Firebird) {
    // Created once and reused by later openings: the transaction and the inner queries are bound
    // to this very object, so replacing it would leave them dangling.
    if (!fb_) {
      fb_ = std::make_unique<FbDatabase>();
      fb_transaction_ =
          std::make_unique<FbTransaction>(*fb_, FbTransaction::Mode::ReadCommittedReadOnly);
    }
    fb_->SetDatabaseName(cfg.database);
    if (!server_label_.empty()) fb_->SetServerLabel(server_label_);
    fb_->SetUserName(cfg.user);
    // Tells where the user name came from, the connection's parameter or the alias's section,
    // matching the choice made in Config.
    fb_->SetUserSetting(params_.contains("USER NAME") ? "do usuário da conexão " + connection_name_
                                                      : "[alias:" + alias_ + "] user");
    fb_->SetPassword(cfg.password);
    fb_->SetCharset(cfg.charset);
    // In SQL dialect 1 double quotes delimit strings and DATE also carries a time; another dialect
    // would change what existing statements mean.
    fb_->SetDialect(1);
    fb_->SetConnectTimeout(cfg.connect_timeout);
    fb_->SetStatementTimeout(cfg.statement_timeout);
    // Must precede Open, so that a wrong word in the settings stops the attempt before anything is
    // attached.
    SetWireFromSettings(settings_ ? *settings_ : env::CurrentSettings(), *fb_);
    fb_->Open();
  } else {
    if (!odbc_) odbc_ = std::make_unique<OdbcDatabase>();
    odbc_->SetDataSource(cfg.database);
    odbc_->SetUserName(cfg.user);
    odbc_->SetPassword(cfg.password);
    odbc_->SetCharset(cfg.charset);
    odbc_->SetConnectTimeout(cfg.connect_timeout);
    odbc_->SetStatementTimeout(cfg.statement_timeout);
    odbc_->Open();
  }
  // Reached only when the client's Open did not throw, so driver_ and target_ describe a
  // connection that was made.
  driver_ = cfg.driver;
  target_ = cfg.database;
}

void AliasDatabase::Close() noexcept {
  // Results are closed while their connection is still there. The connection objects stay for the
  // next Open.
  queries_.Closing();
  if (fb_) fb_->Close();
  if (odbc_) odbc_->Close();
  driver_.reset();
}

void AliasDatabase::Detach() {
  queries_.Closing();
  driver_.reset();
  if (odbc_) odbc_->Close();
  // Last because it may throw: by then the queries are closed, driver_ is empty and the ODBC side
  // is closed.
  if (fb_) fb_->Detach();
}

void AliasDatabase::ThrowUntold() {
  if (fb_) fb_->ThrowUntold();
}

std::string AliasDatabase::ConnectedCharset() const {
  if (!Connected()) return {};
  if (driver_ == AliasConfig::Driver::Firebird && fb_) return fb_->Charset();
  if (driver_ == AliasConfig::Driver::Odbc && odbc_) return odbc_->Charset();
  return {};
}

std::string AliasDatabase::Description() const {
  std::string text = connection_name_ + " (alias " + alias_;
  if (Connected()) text += ": " + target_;
  return text + ")";
}

bool CharsetHolds(std::string_view charset, std::string_view utf8) {
  return text::Holds(utf8, charset);
}

// ------------------------------------------------------------------- query

AliasQuery::AliasQuery(AliasDatabase& database)
    : database_([this] { Close(); }, [this] { DropInner(); }) {
  database_.Join(database, database.queries_);
}

AliasQuery::~AliasQuery() { DropInner(); }

void AliasQuery::DropInner() noexcept {
  // Counts are saved before the inner queries go, so PrepareCount keeps its total across a change
  // of driver: 2 prepares on a dropped Firebird query and 1 on its ODBC successor give 3.
  if (fb_) dropped_prepares_ += fb_->PrepareCount();
  if (odbc_) dropped_prepares_ += odbc_->PrepareCount();
  fb_.reset();
  odbc_.reset();
}

// Returns the inner query ready to open. After the connection check driver_ is set, so it can be
// dereferenced.
Query& AliasQuery::Inner() {
  if (!database_) throw Error(Error::Kind::Misuse, "Consulta sem conexão");
  if (!database_->Connected()) database_->Open();
  Query* inner = nullptr;
  if (*database_->driver_ == AliasConfig::Driver::Firebird) {
    // The alias may have moved to the other driver since the last run. Dropping the old query
    // keeps at most one of fb_ and odbc_, which InnerIfAny and Next rely on.
    if (odbc_) DropInner();
    if (!fb_) fb_ = std::make_unique<FbQuery>(*database_->fb_, *database_->fb_transaction_);
    inner = fb_.get();
  } else {
    if (fb_) DropInner();
    if (!odbc_) odbc_ = std::make_unique<OdbcQuery>(*database_->odbc_);
    inner = odbc_.get();
  }
  // The inner query keeps its prepared statement while the text stays.
  if (inner->SqlText() != SqlText()) {
    inner->ClearSql();
    inner->AddSql(SqlText());
  }
  // Handed over on each run, changed or not, so new values reach a statement whose text stayed the
  // same.
  inner->SetParams(Params());
  return *inner;
}

const Query* AliasQuery::InnerIfAny() const {
  if (fb_) return fb_.get();
  if (odbc_) return odbc_.get();
  return nullptr;
}

void AliasQuery::Open() { Inner().Open(); }

void AliasQuery::Close() {
  if (fb_) fb_->Close();
  if (odbc_) odbc_->Close();
}

bool AliasQuery::IsOpen() const {
  const Query* q = InnerIfAny();
  return q && q->IsOpen();
}

bool AliasQuery::Eof() const {
  const Query* q = InnerIfAny();
  // With no inner query there are no rows, so a loop on Eof ends at once instead of throwing.
  return !q || q->Eof();
}

void AliasQuery::Next() {
  if (!IsOpen()) throw Error(Error::Kind::Misuse, "A consulta não está aberta");
  if (fb_) fb_->Next();
  if (odbc_) odbc_->Next();
}

// The query a field is read from; the field, named or by its place, is
// named in the refusal when there is none.
const Query& AliasQuery::InnerFor(std::string_view name) const {
  const Query* q = InnerIfAny();
  if (!q)
    throw Error(Error::Kind::Misuse,
                "A consulta não está aberta (campo '" + std::string(name) + "')");
  return *q;
}

const Query& AliasQuery::InnerFor(std::size_t index) const {
  const Query* q = InnerIfAny();
  // Places count from 0 in code and from 1 in the message: index 0 is reported as "campo 1".
  if (!q)
    throw Error(Error::Kind::Misuse,
                "A consulta não está aberta (campo " + std::to_string(index + 1) + ")");
  return *q;
}

Field AliasQuery::FieldByName(std::string_view name) const {
  return InnerFor(name).FieldByName(name);
}

std::size_t AliasQuery::FieldIndex(std::string_view name) const {
  return InnerFor(name).FieldIndex(name);
}

FieldRef AliasQuery::FieldRefAt(std::size_t index) const {
  return InnerFor(index).FieldRefAt(index);
}

Field AliasQuery::FieldAt(std::size_t index) const { return InnerFor(index).FieldAt(index); }

std::size_t AliasQuery::PrepareCount() const {
  return dropped_prepares_ + (fb_ ? fb_->PrepareCount() : 0) + (odbc_ ? odbc_->PrepareCount() : 0);
}

// Nothing to do at the change itself: Inner compares the texts at the next Open and passes on a
// different one then.
void AliasQuery::SqlChanged() {}

}  // namespace db
