// The journal of hand-offs: every quotation handed to the host (the screen's
// "Gerar Orçamento", `reposicao orcamento`, each branch of `distribuir
// --saida`) is recorded as one proposal, with what it was computed from, so
// that what is still pending can be told and nothing is proposed twice.
//
// The journal is this system's own database, never the store's or a
// branch's: an SQLite file by default, or a Firebird database shared by the
// head store's PCs. Settings:
//
//   [journal]
//   ; SQLite file (default: historico_orcamentos.sqlite in the settings
//   ; file's own folder, made on the first hand-off)
//   file = /srv/reposicao/historico_orcamentos.sqlite
//   ; or a Firebird database (host/port:/path); its tables are created when
//   ; absent. user and password default to the store's ([alias:SISTEMA])
//   database = 127.0.0.1/3050:/dados/historico.fdb
//   user = ROOT
//   password = ...
//   ; days a proposal stays open (default 15)
//   expiry_days = 15
//   ; seconds to wait for another process holding the journal (default 5)
//   lock_wait = 5
//
// A proposal is written in one transaction: it is in the journal whole or
// not at all. Every failure throws journal::Error with the reason in the
// user's words; a damaged file is named and never overwritten.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/env/datetime.h"

namespace env {
class Settings;
}

namespace journal {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kDefaultFileName = "historico_orcamentos.sqlite";
inline constexpr int kDefaultExpiryDays = 15;
inline constexpr int kDefaultLockWaitSeconds = 5;

// Where the journal is and how it is reached.
struct Place {
  enum class Kind { Sqlite, Firebird };
  Kind kind = Kind::Sqlite;
  std::filesystem::path file;  // SQLite
  std::string database;        // Firebird: host/port:/path
  std::string user;
  std::string password;
  int expiry_days = kDefaultExpiryDays;
  int lock_wait_seconds = kDefaultLockWaitSeconds;
  // The file or the database, for messages: never the password.
  std::string Description() const;
};

// The journal the settings name. A setting that is not a whole number in
// its range throws naming it.
Place PlaceOf(const env::Settings& settings);

// One grid row handed off, with what it was computed from.
struct Item {
  std::string product;  // CODIGO
  std::string size;     // TAMANHO
  std::int32_t colour = 0;  // COR
  std::string colour_name;
  double sold = 0;                     // ORC_VENDA
  double returned = 0;                 // DEVOLUCAO
  std::optional<double> shipped;       // JA_ENVIADO: with shipments deducted
  std::optional<double> pending;       // EM_ORCAMENTO: with an open proposal
  double need = 0;                     // ENVIAR
  double sent = 0;                     // POSSIV, what was handed off
  double store_stock = 0;              // ESTOQUE as read
  std::optional<double> branch_stock;  // the branch's stock as read, when the mode reads it
};

enum class State { Open, Cancelled, Expired };
// "aberta", "cancelada", "expirada".
const char* StateText(State state);

struct Proposal {
  std::int64_t number = 0;  // given when recorded
  env::DateTime moment{};
  std::string system_user;    // who ran the program
  std::string settings_user;  // the store login of the settings
  std::string origin;         // "tela", "orcamento", "distribuir"
  std::int32_t branch = 0;
  std::string branch_name;
  std::string branch_cnpj;
  env::Date start{}, end{};
  std::string sale_type;  // as written into cnpj.xml; empty: all
  // The mode's choices, as the screen shows them.
  bool deduct_shipped = false;
  bool deduct_pending = false;
  std::string mode;  // the mode's other choices as text; empty for the default mode
  // SHA-256 of cnpj.xml, rep_item_ped.xml and rep_cor_ped.xml as written.
  std::array<std::string, 3> sha256;
  std::vector<Item> items;  // Load gives them; List leaves them empty

  // Summed over the items when recorded; kept with the proposal.
  std::size_t item_count = 0;
  double units = 0;
  std::optional<env::DateTime> cancelled_at;
  std::string cancelled_by;

  State StateOn(env::Date today, int expiry_days) const;
};

// What the open proposals of a branch hold, summed per product, size and
// colour as recorded; none when the branch has no open proposal.
struct OpenItem {
  std::string product;
  std::string size;
  std::int32_t colour = 0;
  double sent = 0;
};
struct OpenProposals {
  std::optional<env::Date> oldest_day;  // none: no open proposal
  std::vector<OpenItem> items;
};

class Backend;

class Journal {
 public:
  // For recording and cancelling: an SQLite file and its folder are made
  // when missing, and the tables created or brought up to date.
  static Journal ForWriting(const Place& place);
  // For reading: nullopt when the SQLite file does not exist yet (nothing
  // was ever recorded); nothing is created or changed.
  static std::optional<Journal> ForReading(const Place& place);

  Journal(Journal&&) noexcept;
  Journal& operator=(Journal&&) noexcept;
  ~Journal();

  // Records the proposal in one transaction and returns its number (also
  // set in it, with its counts).
  std::int64_t Record(Proposal& proposal);
  // The proposals, newest first, without their items; of one branch and
  // from one day on when asked.
  std::vector<Proposal> List(std::optional<std::int32_t> branch,
                             std::optional<env::Date> since) const;
  // A proposal with its items in the order handed off; nullopt when no
  // proposal has that number.
  std::optional<Proposal> Load(std::int64_t number) const;
  // Marks an open or expired proposal cancelled, by whom and when; nothing
  // is deleted. Throws when there is no such proposal or it is cancelled
  // already.
  void Cancel(std::int64_t number, const std::string& who, env::DateTime when);
  // The open proposals of a branch on that day.
  OpenProposals OpenOf(std::int32_t branch, env::Date today) const;

  const Place& Where() const { return place_; }

 private:
  Journal(Place place, std::unique_ptr<Backend> backend);
  Place place_;
  std::unique_ptr<Backend> backend_;
};

// The current version of the journal's tables.
int SchemaVersion();

}  // namespace journal
