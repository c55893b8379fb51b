/*
 * Keeps manual changes apart from the computed grid and lays them over it on request. Changes are
 * keyed by stored row number, so they make sense only for the grid contents they were made on.
 * CheckEditedSendable turns typed text into a quantity or a message, and EditedGrid writes a copy
 * of the grid with the changes applied, leaving the source as it was.
 */
#include "replenishment/grid/grid_edits.h"

#include <algorithm>

#include "platform/env/numbers.h"
#include "platform/format/format.h"
#include "replenishment/rules/tables.h"

namespace replenishment {

// Each change replaces the whole entry: setting a quantity brings an excluded row back, and
// excluding a row forgets the quantity set before.
void GridEdits::Set(std::size_t row, double sendable) { changes_[row] = Change{sendable, false}; }

void GridEdits::Exclude(std::size_t row) { changes_[row] = Change{std::nullopt, true}; }

void GridEdits::Restore(std::size_t row) { changes_.erase(row); }

// The pointer leads into the map and is valid until that row is restored or the changes are
// cleared.
const GridEdits::Change* GridEdits::Of(std::size_t row) const {
  const auto found = changes_.find(row);
  return found == changes_.end() ? nullptr : &found->second;
}

bool GridEdits::Excluded(std::size_t row) const {
  const Change* change = Of(row);
  return change != nullptr && change->excluded;
}

double GridEdits::SendableOf(std::size_t row, double computed) const {
  const Change* change = Of(row);
  if (change == nullptr) return computed;
  if (change->excluded) return 0;
  return change->sendable.value_or(computed);
}

EditCheck CheckEditedSendable(const std::string& typed, double stock) {
  const ui::FormatSettings& format = ui::CurrentFormat();
  // With a stock of 0 or below, the only quantity accepted is 0.
  const double most = std::max(0.0, stock);
  const std::string most_text = ui::FormatFloat(kQuantityPicture, most);
  const std::string range = "de 0 a " + most_text + " (o estoque da loja)";
  // Digits with at most one decimal separator of the settings; no grouping,
  // so that "2.5" is never read as 25.
  std::string plain;
  bool separator = false;
  bool digits = false;
  std::size_t start = typed.find_first_not_of(' ');
  std::size_t end = typed.find_last_not_of(' ');
  // Text of blanks alone has no first character to cut from; it becomes empty and is refused as
  // invalid.
  const std::string text = start == std::string::npos ? "" : typed.substr(start, end - start + 1);
  bool ok = !text.empty();
  // Builds a form with a point whatever the settings say: with a comma as separator "2,5" becomes
  // "2.5", while "2.5" and "2,5,0" are refused. A leading minus is let through so that "-3" gets
  // the message about the range, not the one about an invalid number.
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      plain += c;
      digits = true;
    } else if (c == format.decimal_separator && !separator) {
      plain += '.';
      separator = true;
    } else if (c == '-' && plain.empty()) {
      plain += c;
    } else {
      ok = false;
    }
  }
  // The digits flag refuses a lone minus or separator.
  const std::optional<double> value = ok && digits ? env::DecimalNumberInText(plain) : std::nullopt;
  if (!value) {
    return {std::nullopt, "Quantidade inválida: \"" + text + "\". Digite um número " + range +
                              ", decimais com \"" + std::string(1, format.decimal_separator) +
                              "\"."};
  }
  if (*value < 0 || *value > most) {
    return {std::nullopt, "O Saldo à Enviar deve ficar " + range + "."};
  }
  // Typing "-0" passes the range check as negative zero; this turns it into plain zero.
  return {*value == 0 ? 0.0 : *value, ""};
}

void EditedGrid(const memtable::Table& grid, const GridEdits& edits, memtable::Table& out,
                const std::vector<std::size_t>* rows) {
  // Done before the check below, so an inactive grid still leaves the output open, with no rows.
  out.CreateDataSet();
  if (!grid.Active()) return;
  const auto& defs = grid.FieldDefs();
  const std::size_t possiv = grid.FieldIndex("POSSIV");
  const std::size_t count = rows != nullptr ? rows->size() : grid.StoredRowCount();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t row = rows != nullptr ? (*rows)[i] : i;
    // Row numbers past the end of the grid are passed over.
    if (row >= grid.StoredRowCount()) continue;
    const GridEdits::Change* change = edits.Of(row);
    if (change != nullptr && change->excluded) continue;
    out.Append();
    for (std::size_t f = 0; f < defs.size(); ++f) {
      if (defs[f].calculated) continue;
      // possiv and f are positions in the source grid; the output is written by field name, so its
      // field order need not match.
      if (f == possiv && change != nullptr && change->sendable) {
        out.Set(defs[f].name, *change->sendable);
      } else {
        out.Set(defs[f].name, grid.ValueAt(row, f));
      }
    }
    out.Post();
  }
  out.First();
}

}  // namespace replenishment
