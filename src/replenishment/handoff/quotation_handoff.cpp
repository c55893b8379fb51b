#include "replenishment/handoff/quotation_handoff.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/env/digest.h"
#include "platform/env/encoding.h"
#include "platform/env/file_set.h"
#include "platform/env/scope_exit.h"
#include "platform/format/format.h"
#include "platform/memtable/datapacket.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "replenishment/rules/rules.h"
#include "replenishment/rules/tables.h"

namespace replenishment {
namespace {

const std::vector<std::string> kItemKey = {"NUMERO", "TIPO", "COD_PROD", "TAMANHO"};

// "U+1F6D2" for one well-formed UTF-8 character.
std::string CodePoint(std::string_view c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(env::DecodeUtf8(c, 0).code));
  return text;
}

// Why the host would not read a text back as it is; empty when it would.
std::string Unreadable(std::string_view text) {
  const std::string c = env::FirstNotInCp1252(text);
  if (!c.empty()) {
    if (!env::IsValidUtf8(c)) return "bytes que não formam um caractere";
    // The code too: a font without the character shows only a box.
    return "o caractere \"" + c + "\" (" + CodePoint(c) +
           "), que os arquivos do orçamento (Windows-1252) não comportam";
  }
  const std::size_t at = memtable::packet::FirstUnwritableControl(text);
  if (at != std::string_view::npos) {
    return "um caractere de controle (código " +
           std::to_string(static_cast<unsigned char>(text[at])) +
           "), que os arquivos do orçamento não comportam";
  }
  return {};
}

// A text as a message shows it: control characters as \xNN, which would
// otherwise vanish or cut the message.
std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

[[noreturn]] void Refuse(const std::string& what) {
  throw std::runtime_error("Não foi possível gerar o orçamento: " + what + ".");
}

// The CNPJ and code go into cnpj.xml, one line the host reads.
void CheckCnpjLine(const std::string& cnpj, const std::string& code) {
  if ((cnpj + code).find_first_of("\r\n") != std::string::npos) {
    throw std::runtime_error(
        "O CNPJ da filial ou o tipo de venda contém uma quebra de linha; o orçamento não foi "
        "gerado.");
  }
  for (const auto& [label, text] :
       {std::pair{"o CNPJ da filial", &cnpj}, std::pair{"o tipo de venda", &code}}) {
    if (std::string why = Unreadable(*text); !why.empty()) {
      Refuse(std::string(label) + " \"" + Shown(*text) + "\" tem " + why);
    }
  }
}

bool PlainAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string_view TextOf(const memtable::Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? std::string_view(*text) : std::string_view();
}

// The code and size of an item about to be added, as the tables will store
// them; the grid stands on the row that adds it. Every colour row of the
// item carries the same two texts, so one check per item covers them.
void CheckNewItem(const memtable::Table& grid, std::string_view code, std::string_view size) {
  if (PlainAscii(code) && PlainAscii(size)) return;
  for (const auto& [where, text] : {std::pair{"no código", env::Utf8Prefix(code, 13)},
                                    std::pair{"no tamanho", env::Utf8Prefix(size, 3)}}) {
    if (std::string why = Unreadable(text); !why.empty()) {
      const std::string colour_name = grid.AsString("NOME_COR");
      Refuse("o produto \"" + Shown(code) + "\" (tamanho \"" + Shown(size) + "\", cor " +
             grid.AsString("COR") +
             (colour_name.empty() ? std::string() : " \"" + Shown(colour_name) + "\"") + ") tem " +
             where + " " + why);
    }
  }
}

// Adds one grid row with something to send to its item and appends its
// colour row; the colour row takes its key from the item just posted. key
// holds NUMERO 0 and TIPO 1 and is reused from row to row.
void AddGridRow(const memtable::Table& grid, double possiv, QuotationTables& tables,
                std::vector<memtable::Value>& key) {
  memtable::Table& item = tables.item;
  key[2] = grid.Get("CODIGO");
  key[3] = grid.Get("TAMANHO");
  if (item.FindKey(kItemKey, key)) {
    item.Edit();
    item.Set("QUANT", item.AsFloat("QUANT") + possiv);
  } else {
    CheckNewItem(grid, TextOf(key[2]), TextOf(key[3]));
    item.Append();
    item.Set("QUANT", possiv);
    item.Set("NUMERO", std::int32_t{0});
    item.Set("TIPO", std::int32_t{1});
    item.Set("COD_PROD", key[2]);
    item.Set("TAMANHO", key[3]);
  }
  item.Post();

  memtable::Table& colour = tables.colour;
  colour.Append();
  colour.Set("COR", grid.Get("COR"));
  colour.Set("QUANT", possiv);
  colour.Post();
}

}  // namespace

std::filesystem::path HandoffFolder(const std::filesystem::path& windows_folder) {
  return windows_folder / kHandoffFolder;
}

QuotationTables::QuotationTables()
    : item("ITEM_PED", QuotationItemFields()), colour("COR_PED", QuotationColourFields()) {
  item.AddIndex("ITEM_PED_KEY", kItemKey);
  // The colour rows are found only through the link, which keeps its own
  // index on the four key fields; an index on the key and COR besides would
  // be kept up on every row and read by nothing (this table shows its rows in
  // the order they were added, and the packet in the order of the versions).
  colour.SetMaster(&item, kItemKey, kItemKey);
}

HandoffFigures FiguresOf(const memtable::Table& grid) {
  HandoffFigures figures;
  if (!grid.Active()) return figures;
  const std::size_t enviar = grid.FieldIndex("ENVIAR");
  const std::size_t possiv = grid.FieldIndex("POSSIV");
  for (std::size_t row = 0; row < grid.StoredRowCount(); ++row) {
    const double sendable = NumberOrZero(grid.ValueAt(row, possiv));
    if (sendable > 0) {
      ++figures.rows;
      figures.pieces += sendable;
    }
    const double lacking = rules::Shortfall(NumberOrZero(grid.ValueAt(row, enviar)), sendable);
    if (lacking > 0) {
      ++figures.short_rows;
      figures.short_pieces += lacking;
    }
  }
  return figures;
}

namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
  return ui::FormatFloat("#,##0", static_cast<double>(n)) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string HandoffSummary(const HandoffFigures& figures) {
  return Count(figures.rows, "item", "itens") + ", " +
         ui::FormatFloat(kQuantityPicture, figures.pieces) +
         (figures.pieces == 1 ? " peça" : " peças");
}

std::string HandoffQuestion(const HandoffFigures& figures, const std::string& branch) {
  std::string text = kHandoffQuestion;
  text += "\n\nFilial: " + (branch.empty() ? std::string("(nenhuma)") : branch);
  text += "\nVão " + HandoffSummary(figures) + ".";
  if (figures.short_rows == 0) {
    text += "\nNada fica de fora por falta de estoque.";
  } else {
    text += "\nFicam de fora, em falta no estoque: " +
            ui::FormatFloat(kQuantityPicture, figures.short_pieces) +
            (figures.short_pieces == 1 ? " peça" : " peças") + " de " +
            Count(figures.short_rows, "item", "itens") + ".";
  }
  return text;
}

HandoffResult GerarOrcamento(HandoffContext& context) {
  memtable::Table& grid = context.cds3;
  HandoffResult result;
  if (!grid.Active() || grid.RecordCount() == 0) {
    context.dialogs.ShowMessage("Processe os dados primeiro.");
    return result;
  }
  const std::string question = context.branch_shown
                                   ? HandoffQuestion(FiguresOf(grid), *context.branch_shown)
                                   : std::string(kHandoffQuestion);
  if (context.dialogs.AskYesNo("ATENÇÃO", question) != ui::Answer::Yes) {
    result.outcome = HandoffOutcome::Declined;
    return result;
  }

  const std::filesystem::path folder = HandoffFolder(context.windows_folder);
  CheckCnpjLine(context.branch_cnpj, context.sale_type_code);
  const std::string cnpj_line =
      env::Utf8ToCp1252(context.branch_cnpj + "|" + context.sale_type_code + "\r\n");

  QuotationTables& tables = context.tables;
  // Both quotation tables closed however the run leaves: their rows and
  // change logs must never reach a later run, and the screen may be left open.
  const env::ScopeExit close_tables([&tables] {
    tables.colour.Close();
    tables.item.Close();
  });
  tables.item.CreateDataSet();
  tables.colour.CreateDataSet();

  ui::Progress& progress = context.progress;
  grid.First();
  progress.SetMax(static_cast<int>(grid.RecordCount()));
  // The bar may hold the position of an earlier run; counting from 0 keeps
  // the pauses every 20 rows of this run.
  progress.Reset();
  std::size_t colour_rows = 0;
  std::vector<memtable::Value> key = {std::int32_t{0}, std::int32_t{1}, {}, {}};
  while (!grid.Eof()) {
    const double possiv = grid.AsFloat("POSSIV");
    if (possiv > 0) {
      AddGridRow(grid, possiv, tables, key);
      ++colour_rows;
    }
    grid.Next();
    progress.Step();
    if (progress.Position() % 20 == 0) progress.ProcessPendingEvents();
  }
  grid.First();

  const std::string item_packet = tables.item.SaveToString();
  const std::string colour_packet = tables.colour.SaveToString();
  const std::size_t items = tables.item.RecordCount();
  env::WriteFileSet(
      folder,
      {{kCnpjFile, cnpj_line}, {kItemPacketFile, item_packet}, {kColourPacketFile, colour_packet}},
      context.observer);

  result.outcome = HandoffOutcome::Written;
  result.cnpj_file = folder / kCnpjFile;
  result.item_file = folder / kItemPacketFile;
  result.colour_file = folder / kColourPacketFile;
  result.items = items;
  result.colour_rows = colour_rows;
  result.sha256 = {env::Sha256Hex(cnpj_line), env::Sha256Hex(item_packet),
                   env::Sha256Hex(colour_packet)};
  return result;
}

}  // namespace replenishment
