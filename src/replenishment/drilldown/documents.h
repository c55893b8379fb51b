// The documents behind a quantity of the grid: the branch's sales notes
// ("Orç.Venda") and returns ("Devolução"), and the head store's notes to the
// branch ("Já Enviado"), of one product, size and colour, read with the
// filters of the run that computed the grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env/datetime.h"
#include "replenishment/run/computation.h"

namespace shell {
class TDados;
}
namespace ui {
class Dialogs;
}

namespace replenishment {

enum class DocumentColumn { Sales, Returns, Shipments };

// The grid field a column of documents stands behind (ORC_VENDA,
// DEVOLUCAO, JA_ENVIADO), and back; nullopt for any other field.
const char* FieldOf(DocumentColumn column);
std::optional<DocumentColumn> DocumentColumnOf(std::string_view grid_field);
// The title of the grid column ("Orç.Venda", "Devolução", "Já Enviado").
std::string TitleOf(DocumentColumn column);

// What a grid was computed from: the choices and what the run kept.
struct RunOrigin {
  ProcessChoices choices;
  GridSummary summary;
};

// The texts that name the run a matrix or a list belongs to.
struct RunCaption {
  std::string branch;  // "03 - Filial Ribeirão Preto"
  std::string period;  // "01/03/2024 à 31/03/2024"
};
RunCaption CaptionOf(const ProcessChoices& choices);

// A product, size and colour of the grid, as its row holds them.
struct DocumentKey {
  std::string product;
  std::string size;
  std::int32_t colour = 0;
};

struct Document {
  std::int64_t number = 0;
  std::string kind;  // the note's TIPO; "Devolução" for a return
  std::optional<env::Date> date;
  double quantity = 0;  // of that product, size and colour in the document
};

struct DocumentList {
  bool read = false;                // false: the branch could not be opened (message shown)
  std::vector<Document> documents;  // oldest first, then by number and kind
  double total = 0;
};

// Reads the documents of one column. Sales and returns are read on the
// branch database of the run, opened for this and closed after it as the
// run does: a connection that fails shows the run's message and gives
// read = false. Shipments are read on the store. Rows are matched as the
// grid matched them: sales of exactly the row's product and size (the
// group the row came from), returns and shipments of its product and size
// whatever their letter case; when two spellings of them both have
// documents, those of the one whose sum is grid_figure (the grid took one
// of them), else all. Any other error is thrown.
DocumentList ReadDocuments(shell::TDados& dados, ui::Dialogs& dialogs, const RunOrigin& origin,
                           DocumentColumn column, const DocumentKey& key,
                           std::optional<double> grid_figure = std::nullopt);

}  // namespace replenishment
