// The branch's side of a grid row: the stock it holds, how fast it sells,
// how many days that stock lasts, and what "Repor para N dias" sends. Plain
// functions, without a database or a table: the computation, the screen,
// the reports, the batch command and the split across branches share them.
//
// Sold, returned and stock are decimals from the database carried as
// doubles; every rule here works on the decimal each stands for (rounded at
// kDecimalPlaces, as ui::FormatFloat rounds), so 30 sold in 10 days with 30
// on the shelf, kept for 10 days, sends 0 and not 1 through a binary
// fraction.
//
// Example:
//   #include <cassert>
//   void SendsOne() {
//     // 25 sold in 10 days (2.5 a day), 7 on the shelf, cover for 3 days: 8 - 7.
//     assert(replenishment::CoverNeed(25, 0, 7, 10, 3) == 1);
//     assert(replenishment::FiguresOf(25, 0, 7.0, 10).cover == 2.8);
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/env/datetime.h"

namespace replenishment {

// The places a quantity's decimal is taken at: the databases keep three;
// what a double adds below them is binary noise (0.1 + 0.2).
inline constexpr int kDecimalPlaces = 6;

// The days "Repor para N dias" may ask for.
inline constexpr int kMinCoverDays = 1;
inline constexpr int kMaxCoverDays = 365;
inline constexpr const char* kBadCoverDays =
    "Favor escolher um número de dias entre 1 e 365 para \"Repor para N dias\".";

// The days of a period, both ends included: 1 when it starts and ends on the
// same day; 0 when it ends before it starts.
int PeriodDays(env::Date start, env::Date end);

struct BranchFigures {
  // "Estoque Filial": the first estoque_detalhado row of the key at the
  // branch, 0 without a row, negative as kept; none when the branch has no
  // such table.
  std::optional<double> stock;
  // "Venda/dia": max(0, sold − returned) / the period's days.
  double speed = 0;
  // "Cobertura", in days: stock / speed; 0 when the stock is 0 or below;
  // none when the speed is 0 (shown "—") or the stock is not known.
  std::optional<double> cover;
};

// The figures of a row sold and returned over `period_days` (at least 1).
// A quantity beyond 18 digits at kDecimalPlaces, which a double holds
// without a fraction anyway, is computed on doubles.
BranchFigures FiguresOf(double sold, double returned, std::optional<double> stock,
                        int period_days);

// ENVIAR of "Repor para N dias": max(0, ⌈speed × cover_days⌉ − stock), the
// ceiling taken on the exact quotient. Throws as FiguresOf.
double CoverNeed(double sold, double returned, double stock, int period_days, int cover_days);

// How the screen and the workbooks show the figures, with the system's
// separators: the stock as the grid's other quantities ("#,##0.###"), the
// speed with two decimals, the cover with one, "—" without a speed; an
// unknown stock shows nothing.
inline constexpr const char* kBranchStockTitle = "Estoque Filial";
inline constexpr const char* kSpeedTitle = "Venda/dia";
inline constexpr const char* kCoverTitle = "Cobertura";
inline constexpr const char* kSpeedPicture = "#,##0.00";
inline constexpr const char* kCoverPicture = "#,##0.0";
inline constexpr const char* kNoCover = "—";
std::string StockText(const BranchFigures& figures);
std::string SpeedText(const BranchFigures& figures);
std::string CoverText(const BranchFigures& figures);

}  // namespace replenishment
