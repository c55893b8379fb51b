/*
 * Lists the individual documents behind one quantity of the grid. ReadDocuments picks the
 * statement and the database by column: shipments use the store's query, while sales and returns
 * first need the branch opened and clean up after it. Run opens the query, ReadAll copies its rows
 * into groups by exact spelling of product and size and closes it, and DocumentsOf reduces those
 * groups to the one list the caller gets. The small lookups at the end tie a document column to
 * its grid field and title.
 */
#include "replenishment/drilldown/documents.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "data_module/UDatabase.h"
#include "platform/db/query.h"
#include "platform/env/numbers.h"
#include "platform/format/format.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/branch_run.h"
#include "replenishment/run/choices.h"
#include "replenishment/sql/statements.h"

namespace replenishment {
namespace {

constexpr const char* kReturnKind = "Devolução";

// A timestamp is cut down to its day; a value that is neither date nor timestamp, such as a null,
// gives no date.
std::optional<env::Date> DateOf(const db::Field& field) {
  const db::Value& v = field.Raw();
  if (const auto* d = std::get_if<env::Date>(&v)) return *d;
  if (const auto* t = std::get_if<env::DateTime>(&v)) return env::DateOf(*t);
  return std::nullopt;
}

// The documents of one spelling of the product and size.
struct Spelling {
  // total is the running sum of the group's quantities, which DocumentsOf compares with the grid's
  // figure.
  std::string product, size;
  std::vector<Document> documents;
  double total = 0;
};

// Groups stay in the order their first row arrived, which DocumentsOf relies on when it takes the
// first that fits. with_kind is false for returns: "tipo" is then not read and the fixed kind is
// used.
std::vector<Spelling> ReadAll(db::Query& q, bool with_kind) {
  std::vector<Spelling> spellings;
  for (; !q.Eof(); q.Next()) {
    Document d;
    d.number = q.FieldByName("numero").AsInteger();
    d.kind = with_kind ? q.FieldByName("tipo").AsString() : kReturnKind;
    d.date = DateOf(q.FieldByName("data"));
    d.quantity = q.FieldByName("quant").AsFloat();
    const std::string product = q.FieldByName("cod_prod").AsString();
    const std::string size = q.FieldByName("tamanho").AsString();
    auto it = std::find_if(spellings.begin(), spellings.end(), [&](const Spelling& s) {
      return s.product == product && s.size == size;
    });
    if (it == spellings.end())
      it = spellings.insert(spellings.end(), Spelling{product, size, {}, 0});
    it->total += d.quantity;
    it->documents.push_back(std::move(d));
  }
  q.Close();
  return spellings;
}

// The tolerance is relative for large figures and absolute for small ones, as sums of doubles can
// differ in their last bits: against 2000 it is 0.000002, against 0.5 it is 0.000000001.
bool SameFigure(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); }

// The grid took, of the groups whose product and size differ only in letter
// case, the first the server delivered: the one whose sum is the grid's
// figure. Without such a one (the figure is not known, or the database
// changed since the run), all of them, a document's lines of both
// spellings together.
std::vector<Document> DocumentsOf(std::vector<Spelling> spellings,
                                  const std::optional<double>& figure) {
  if (spellings.empty()) return {};
  // A single spelling is taken whole, even when its sum differs from the figure.
  if (spellings.size() == 1) return std::move(spellings.front().documents);
  if (figure) {
    // With sums 3 and 5 and a figure of 5, the second spelling is returned; if two sums fit, the
    // earlier one wins.
    for (Spelling& s : spellings) {
      if (SameFigure(s.total, *figure)) return std::move(s.documents);
    }
  }
  std::vector<Document> all;
  for (Spelling& s : spellings) {
    for (Document& d : s.documents) {
      // Number, kind and date together identify a document: note 120 with 2 pieces under one
      // spelling and 1 under the other becomes one entry of 3.
      const auto same = std::find_if(all.begin(), all.end(), [&](const Document& x) {
        return x.number == d.number && x.kind == d.kind && x.date == d.date;
      });
      if (same != all.end()) {
        same->quantity += d.quantity;
      } else {
        all.push_back(std::move(d));
      }
    }
  }
  // Joining spellings breaks the order the rows came in, so it is restored here. Documents without
  // a date come first, since an empty optional compares less than a filled one.
  std::stable_sort(all.begin(), all.end(), [](const Document& a, const Document& b) {
    return std::tie(a.date, a.number, a.kind) < std::tie(b.date, b.number, b.kind);
  });
  return all;
}

// The query objects belong to dados and outlive this call, so the earlier text is cleared before
// the new one is added.
void Run(db::Query& q, const std::string& text, std::vector<db::Value> params) {
  q.ClearSql();
  q.AddSql(text);
  q.SetParams(std::move(params));
  q.Open();
}

}  // namespace

const char* FieldOf(DocumentColumn column) {
  switch (column) {
    case DocumentColumn::Sales:
      return "ORC_VENDA";
    case DocumentColumn::Returns:
      return "DEVOLUCAO";
    case DocumentColumn::Shipments:
      return "JA_ENVIADO";
  }
  return "";
}

std::optional<DocumentColumn> DocumentColumnOf(std::string_view grid_field) {
  for (const DocumentColumn c :
       {DocumentColumn::Sales, DocumentColumn::Returns, DocumentColumn::Shipments}) {
    if (grid_field == FieldOf(c)) return c;
  }
  return std::nullopt;
}

std::string TitleOf(DocumentColumn column) {
  for (const GridColumn& c : GridColumns()) {
    if (std::string_view(c.field) == FieldOf(column)) return c.title;
  }
  return {};
}

RunCaption CaptionOf(const ProcessChoices& choices) {
  RunCaption caption;
  caption.branch = BranchShown(choices.branch_number, choices.branch_name_shown);
  caption.period = ui::FormatDate(choices.start) + " à " + ui::FormatDate(choices.end);
  return caption;
}

DocumentList ReadDocuments(shell::TDados& dados, ui::Dialogs& dialogs, const RunOrigin& origin,
                           DocumentColumn column, const DocumentKey& key,
                           std::optional<double> grid_figure) {
  const ProcessChoices& choices = origin.choices;
  // The order matters: period, product, size and colour are common to the three statements, and
  // the shipments branch appends its own values after them.
  std::vector<db::Value> params{choices.start, choices.end, key.product, key.size,
                                std::int64_t{key.colour}};
  DocumentList list;
  if (column == DocumentColumn::Shipments) {
    params.emplace_back(origin.summary.branch_cnpj);
    // One optional decides both the variant of the statement and whether its value is appended, so
    // text and parameters agree in number.
    std::optional<std::int32_t> sale_type;
    if (choices.deduct_shipped && !choices.sale_type_code.empty()) {
      sale_type = env::ParseInt32(choices.sale_type_code);
    }
    if (sale_type) params.emplace_back(std::int64_t{*sale_type});
    db::Query& q = dados.QueCon;
    Run(q, sql::ShipmentsDocuments(sale_type.has_value()), std::move(params));
    list.documents = DocumentsOf(ReadAll(q, true), grid_figure);
  } else {
    BranchRun branch(dados.Branch);
    if (!OpenBranch(dados, origin.summary.connection_text, dialogs,
                    CaptionOf(origin.choices).branch)) {
      // list.read is still false here, which tells the caller that nothing was read, as opposed to
      // an empty result.
      return list;
    }
    const bool sales = column == DocumentColumn::Sales;
    db::Query& q = sales ? static_cast<db::Query&>(dados.IBQuery1) : dados.IBQuery2;
    Run(q, sales ? sql::SalesDocuments() : sql::ReturnsDocuments(), std::move(params));
    list.documents = DocumentsOf(ReadAll(q, sales), grid_figure);
    // The rows are already copied and the query closed by ReadAll, so the list does not depend on
    // the branch any more.
    branch.CleanUp();
  }
  list.read = true;
  for (const Document& d : list.documents) list.total += d.quantity;
  return list;
}

}  // namespace replenishment
