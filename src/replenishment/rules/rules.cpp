/*
 * Judges plain values and keeps no state between calls: whether the choices may run, how a
 * branch's connection text is built, what a row needs and can get, and how its cells look.
 * CheckChoices and AddressOf report a problem as a refusal text, which the caller must test before
 * using the other field. The quantities build on each other: Need, then LessPending where pending
 * proposals count, then Sendable against the stock, and Shortfall from the need and the sendable.
 */
#include "replenishment/rules/rules.h"

#include "platform/env/numbers.h"
#include "replenishment/rules/branch_figures.h"
#include "replenishment/rules/inputs.h"

namespace replenishment::rules {
namespace {

// The range the screen's date pickers hold.
constexpr env::Date kFirstPickerDate{std::chrono::year{1752}, std::chrono::month{9},
                                     std::chrono::day{14}};
constexpr env::Date kLastPickerDate{std::chrono::year{9999}, std::chrono::month{12},
                                    std::chrono::day{31}};

// ENVIAR counts as above the stock only past the grid's three decimals.
constexpr double kShortStockMargin = 0.0005;

}  // namespace

bool PickerHolds(env::Date day) {
  return day.ok() && day >= kFirstPickerDate && day <= kLastPickerDate;
}

ChoiceCheck CheckChoices(const ProcessChoices& choices) {
  ChoiceCheck check;
  // The first failing check sets the only message. The number is tested here because a name can be
  // shown while branch_number is empty.
  if (choices.branch_name_shown.empty() || !choices.branch_number) {
    check.refusal = kNoBranch;
  } else if (!PickerHolds(choices.start) || !PickerHolds(choices.end) ||
             choices.end < choices.start) {
    check.refusal = kBadPeriod;
  } else if (choices.cover_days &&
             (*choices.cover_days < kMinCoverDays || *choices.cover_days > kMaxCoverDays)) {
    check.refusal = kBadCoverDays;
  } else if (choices.cover_days && choices.deduct_shipped) {
    // An empty code with the deduct option passes and leaves sale_type empty, so no filter is set.
    // A code that parses but has no name shown is refused, and its number is cleared so that no
    // refused filter gets out.
    check.refusal = kCoverDeducts;
  } else if (choices.deduct_shipped && !choices.sale_type_code.empty()) {
    check.sale_type = env::ParseInt32(choices.sale_type_code);
    if (!choices.sale_type_named || !check.sale_type) {
      check.sale_type.reset();
      check.refusal = kBadSaleType;
    }
  }
  return check;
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

BranchAddress AddressOf(const LocalAddress& local, std::string_view ip, std::string_view port,
                        std::string_view file) {
  BranchAddress result;
  std::string address;
  if (local.present) {
    // With the override present, ip and port are neither checked nor used, and an unusable
    // override refuses instead of falling back to them.
    if (!local.refusal.empty()) {
      result.refusal = local.refusal;
      return result;
    }
    address = local.address;
  } else {
    if (!ValidHost(ip) || (!port.empty() && !ValidPort(port))) {
      result.refusal = "Endereço da filial inválido no cadastro: \"" + std::string(ip) +
                       "\", porta \"" + std::string(port) + "\".";
      return result;
    }
    address = std::string(ip) + "/" + std::string(port.empty() ? kDefaultPort : port);
  }
  result.connection_text = address + ":" + std::string(file);
  return result;
}

double Need(double sold, double returned, double shipped) { return (sold - returned) - shipped; }

double LessPending(double need, double pending) { return need - pending; }

double Sendable(double need, double stock) {
  // Need 10 with stock 4 gives 4; need -3 with stock 5 gives 0; need 5 with stock -2 gives 0.
  if (stock >= need) return need > 0 ? need : 0;
  return stock > 0 ? stock : 0;
}

double Shortfall(double need, double sendable) {
  return need > 0 && need > sendable ? need - sendable : 0;
}

CellLook NeedLook(double enviar, double estoque) {
  CellLook look;
  if (enviar > 0) {
    look.bold = true;
    // With a stock of 5, an enviar of 5.0004 is not short but 5.001 is.
    look.short_stock = enviar > estoque + kShortStockMargin;
    if (look.short_stock) look.background = kShortStockColour;
  } else {
    look.text = kNothingToSendColour;
  }
  return look;
}

CellLook LookOf(std::string_view field, double enviar, double estoque) {
  if (field == "ENVIAR") return NeedLook(enviar, estoque);
  CellLook look;
  if (field == "POSSIV") {
    look.bold = true;
    look.background = kPossibleColour;
  }
  return look;
}

}  // namespace replenishment::rules
