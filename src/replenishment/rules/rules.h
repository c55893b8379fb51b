// The rules of a replenishment run as plain functions, without a database,
// a table or a screen: which choices may run, where the branch database is,
// what a grid row needs and can get, and how a grid cell looks. The
// computation, the screen, the grid view and the batch command all go
// through these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env/datetime.h"

namespace replenishment {

struct LocalAddress;
struct ProcessChoices;

namespace rules {

// ---- Choices --------------------------------------------------------------

inline constexpr const char* kNoBranch = "Favor escolher uma base de dados válida.";
inline constexpr const char* kBadPeriod = "Favor escolher um intervalo de datas válido.";
inline constexpr const char* kBadSaleType = "Favor escolher um tipo válido ou deixar vazio.";
// Why "Repor para N dias" deducts no shipments (also the deduct box's
// tooltip in that mode).
inline constexpr const char* kCoverDeducts =
    "Em \"Repor para N dias\" os envios já efetivados não são descontados: o estoque da "
    "filial já inclui o que ela recebeu.";

// Whether the screen's date pickers can hold that day (14/09/1752 to
// 31/12/9999, a real date).
bool PickerHolds(env::Date day);

struct ChoiceCheck {
  std::string refusal;                    // the message; empty: the choices may run
  std::optional<std::int32_t> sale_type;  // the shipments' sale-type filter
};
// The checks made before anything is read, in the order the screen makes
// them: a branch shown and numbered, a period both pickers hold that does
// not end before it starts, in "Repor para N dias" a number of days from 1
// to 365 and no deduction, and, when shipments are deducted, a sale-type
// code that is empty or a number naming a sale type. Whether the branch is
// in the branch list is the caller's to check.
ChoiceCheck CheckChoices(const ProcessChoices& choices);

// ---- The branch's address -------------------------------------------------

// A host as the branch list may give it: letters, digits, ".", "-", "_", or
// an IPv6 address in brackets.
bool ValidHost(std::string_view host);
// A port number from 1 to 65535, written as a plain whole number.
bool ValidPort(std::string_view port);

// Port used when the branch list leaves it empty.
inline constexpr const char* kDefaultPort = "3050";

struct BranchAddress {
  std::string connection_text;  // "host/port:file"
  std::string refusal;          // why there is none; shown after kConnectFailed
};
// The connection text of a branch: the override file's line in place of
// "ip/porta" when the file is there (refused when it cannot be used), else
// the branch list's host and port, checked, the port 3050 when empty.
BranchAddress AddressOf(const LocalAddress& local, std::string_view ip, std::string_view port,
                        std::string_view file);

// ---- The quantities of a grid row -----------------------------------------

// ENVIAR: what the branch sold less what came back and what was already
// shipped to it (0 when shipments are not deducted).
double Need(double sold, double returned, double shipped);
// ENVIAR with "Descontar orçamentos pendentes": less what the open proposals
// still hold for the branch.
double LessPending(double need, double pending);
// POSSIV, "Saldo à Enviar": the smaller of the need and the stock, never
// below 0.
double Sendable(double need, double stock);
// What the head store lacks to send the whole need: need − sendable where
// the need is above both 0 and the sendable, else 0.
double Shortfall(double need, double sendable);

// ---- The look of a grid cell ----------------------------------------------

// The screen's colour numbers (bytes red, green, blue from low to high).
inline constexpr unsigned kBlack = 0;
inline constexpr unsigned kPossibleColour = 12582911;    // POSSIV column, legend
inline constexpr unsigned kShortStockColour = 12895487;  // ENVIAR above the stock
inline constexpr unsigned kNothingToSendColour = 12632256;
inline constexpr unsigned kBandOutlineColour = 16283222;

// How the grid's colouring rule draws a cell of a field's column; enviar
// and estoque are the row's (empty numbers count as 0) and matter only to
// ENVIAR.
struct CellLook {
  unsigned text = kBlack;
  bool bold = false;
  bool short_stock = false;            // background replaced by kShortStockColour
  std::optional<unsigned> background;  // none: the grid's own
};
CellLook LookOf(std::string_view field, double enviar, double estoque);
// The look of an ENVIAR cell: LookOf("ENVIAR", enviar, estoque).
CellLook NeedLook(double enviar, double estoque);

}  // namespace rules
}  // namespace replenishment
