#include "export/plan.h"

#include <stdexcept>

#include "platform/env/encoding.h"
#include "platform/env/strings.h"
#include "platform/format/colours.h"

namespace exporting {
namespace {

// Entries of the column spec, the totals and the colour lists are read
// within this many characters from where they were found.
constexpr std::size_t kEntryWindow = 1000;

// Upper case of the letters a to z only, so offsets stay those of text.
std::string UpperAZ(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Window(std::string_view text, std::size_t from) {
  return env::Utf8Prefix(text.substr(from), kEntryWindow);
}

// The text between open and the next close in window (to its end when there
// is no close).
std::string Between(const std::string& window, std::size_t open, char close) {
  const std::size_t end = window.find(close, open + 1);
  return window.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
}

// A ";"-separated list with its blanks trimmed and a ";" at each end, so every
// entry is found as ";LABEL"; "" when the list is.
std::string Delimited(const std::string& list) {
  return list.empty() ? std::string() : ";" + std::string(env::TrimBlanks(list)) + ";";
}

// Caption and picture of a column from the column spec: KEY=>'Caption' or
// KEY=>'Caption[picture]'; the display label when the spec leaves it out.
void ReadCaption(const std::string& spec, const std::string& upper_spec,
                 const std::string& upper_label, PlannedColumn& col,
                 const ui::FormatSettings& format) {
  const std::size_t at = upper_spec.find(" " + upper_label + "=>");
  if (at == std::string::npos) return;
  const std::string window = Window(spec, at);
  const std::size_t open = 1 + upper_label.size() + 2;  // the opening quote
  col.caption = open < window.size() ? Between(window, open, '\'') : std::string();
  if (const std::size_t bracket = col.caption.find('['); bracket != std::string::npos) {
    col.picture = ConvertPicture(Between(col.caption, bracket, ']'), format);
    col.caption.resize(bracket);
  }
}

// Whether the totals list names the column, and the picture it gives it.
// Case is ignored, so a listed "estoque" sums the column labelled ESTOQUE.
void ReadTotal(const std::string& totals, const std::string& upper_totals,
               const std::string& upper_label, PlannedColumn& col,
               const ui::FormatSettings& format) {
  const std::size_t with_picture = upper_totals.find(";" + upper_label + "[");
  const std::size_t plain = upper_totals.find(";" + upper_label + ";");
  col.totalled = with_picture != std::string::npos || plain != std::string::npos;
  col.summed = col.totalled && col.Numeric();
  if (with_picture != std::string::npos) {
    col.total_picture =
        ConvertPicture(Between(Window(totals, with_picture), upper_label.size() + 1, ']'), format);
  }
}

// The column's colour from the colour list, label[colour].
void ReadColour(const std::string& colours, const std::string& upper_colours,
                const std::string& upper_label, PlannedColumn& col) {
  const std::size_t at = upper_colours.find(";" + upper_label + "[");
  if (at == std::string::npos) return;
  const std::string name = Between(Window(colours, at), upper_label.size() + 1, ']');
  ListedColour colour;
  try {
    colour.value = ui::StringToColor(name);
  } catch (const std::exception& e) {
    // Told when the colours are laid on, as a name the sheet cannot show.
    colour.error = e.what();
  }
  col.colour = std::move(colour);
}

}  // namespace

ExportPlan PlanExport(const ExportArguments& args, const ui::FormatSettings& format) {
  const memtable::Table& table = args.Table;
  const auto& defs = table.FieldDefs();
  const int nc = args.ColumnCount == -1 ? static_cast<int>(defs.size()) : args.ColumnCount;
  if (nc < 1) throw std::runtime_error("Número de colunas inválido: " + std::to_string(nc));
  if (static_cast<std::size_t>(nc) > defs.size()) {
    throw std::runtime_error("A tabela " + table.Name() + " tem " + std::to_string(defs.size()) +
                             " campos; pedidas " + std::to_string(nc) + " colunas");
  }

  ExportPlan plan;
  plan.data_rows = static_cast<int>(table.RecordCount());
  plan.title_column = args.TitleColumn;
  plan.titled = !args.Title.empty();
  plan.subtitled = !args.Subtitle.empty();
  plan.dated = plan.titled && nc != args.TitleColumn;
  plan.subtitle_row = plan.titled ? 2 : 1;
  plan.height = plan.titled && plan.subtitled ? 3 : (plan.titled || plan.subtitled ? 2 : 0);
  plan.framed = args.Framed == "S";
  plan.striped = args.Striped == "S";
  plan.totals_row = !args.TotalsList.empty();
  plan.grouped = !args.GroupFields.empty();
  plan.page_setup = args.PageSetup;

  const std::string spec = " " + args.ColumnSpec;
  const std::string upper_spec = UpperAZ(spec);
  const std::string totals = Delimited(args.TotalsList);
  const std::string upper_totals = UpperAZ(totals);
  const std::string colours = Delimited(args.ColourList);
  const std::string upper_colours = UpperAZ(colours);
  plan.columns.reserve(static_cast<std::size_t>(nc));
  for (int j = 0; j < nc; ++j) {
    const memtable::FieldDef& def = defs[static_cast<std::size_t>(j)];
    PlannedColumn col;
    col.name = def.name;
    col.type = def.type;
    col.display_format = def.display_format;
    col.converted_format = ConvertPicture(def.display_format, format);
    col.caption = table.DisplayLabel(static_cast<std::size_t>(j));
    const std::string upper_label = UpperAZ(col.caption);
    ReadCaption(spec, upper_spec, upper_label, col, format);
    if (plan.totals_row) ReadTotal(totals, upper_totals, upper_label, col, format);
    if (!colours.empty()) ReadColour(colours, upper_colours, upper_label, col);
    plan.columns.push_back(std::move(col));
  }
  return plan;
}

}  // namespace exporting
