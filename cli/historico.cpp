// reposicao historico: the proposals of the journal of hand-offs, one with
// its items, and the cancelling of one.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/grid_text.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/settings_file.h"
#include "cli/stderr_dialogs.h"
#include "platform/env/numbers.h"
#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "replenishment/handoff/handoff_record.h"
#include "replenishment/journal/journal.h"

namespace cli {
namespace {

// The moment as the settings' short date and long time show it.
std::string MomentCell(env::DateTime t) { return ui::FormatDateTime(t); }

std::string DayCell(env::Date d) { return env::DayMonthYearText(d); }

// The test is on the optional and not on the number: an absent value gives an empty cell in both
// forms, while a present zero still goes through NumberCell.
std::string Optional(const std::optional<double>& v, bool tsv) {
  return v ? NumberCell(*v, tsv) : std::string();
}

// Accepts whole numbers from 1 up. Text that does not parse fails the first test, and "0" parses
// but fails the second; the order matters because *n may be read only once n is known to hold a
// value.
std::int64_t ProposalNumber(const std::string& text) {
  const auto n = env::ParseInt32(text);
  if (!n || *n < 1) throw UsageError("Número de orçamento inválido: \"" + text + "\".");
  return *n;
}

// A null journal still prints the header, with no rows under it. The filters are read before the
// journal is looked at, so a wrong --filial or --desde is a usage error in that case too.
void PrintList(const journal::Journal* journal, const Options& o, bool tsv) {
  std::optional<std::int32_t> branch;
  if (const auto it = o.values.find("filial"); it != o.values.end()) {
    branch = env::ParseInt32(it->second);
    if (!branch) throw UsageError("Filial inválida: \"" + it->second + "\".");
  }
  std::optional<env::Date> since;
  if (const auto it = o.values.find("desde"); it != o.values.end()) since = ParseDate(it->second);

  // Titles, fields, number and the cells of each row match by position, eleven of each. A new
  // column has to go into all four lists at the same place, or the cells end up under the wrong
  // heading.
  GridText text;
  text.titles = {"Número", "Data e hora", "Usuário", "Usuário da configuração", "Filial",
                 "Nome da filial", "Início", "Fim", "Itens", "Unidades", "Situação"};
  text.fields = {"NUMERO", "DATA_HORA", "USUARIO", "USUARIO_CONFIG", "FILIAL", "NOME_FILIAL",
                 "INICIO", "FIM", "ITENS", "UNIDADES", "SITUACAO"};
  text.number = {true, false, false, false, true, false, false, false, true, true, false};
  if (journal != nullptr) {
    // Read once, so that every row is judged against the same day even if the listing runs past
    // midnight. The state shown is worked out from this day and the place's expiry_days, so the
    // same proposal can show another state on a later day.
    const env::Date today = env::Today();
    for (const journal::Proposal& p : journal->List(branch, since)) {
      text.rows.push_back(
          {std::to_string(p.number), MomentCell(p.moment), TextCell(p.system_user, tsv),
           TextCell(p.settings_user, tsv), std::to_string(p.branch), TextCell(p.branch_name, tsv),
           DayCell(p.start), DayCell(p.end), std::to_string(p.item_count),
           NumberCell(p.units, tsv),
           journal::StateText(p.StateOn(today, journal->Where().expiry_days))});
    }
  }
  if (tsv) {
    PrintTsv(std::cout, text.fields, text.rows);
  } else {
    PrintTable(std::cout, text.titles, text.rows, text.number);
  }
}

// Prints one proposal with its items. A missing journal and a number that Load does not find end
// alike, with the same message and kExitMessage.
int PrintOne(const journal::Journal* journal, std::int64_t number, bool tsv) {
  // Load is called only through a non-null pointer, so a found proposal also proves that journal
  // is not null. The use of journal->Where() further down relies on this.
  const std::optional<journal::Proposal> found = journal ? journal->Load(number) : std::nullopt;
  if (!found) {
    PrintMessage("Não há orçamento de número " + std::to_string(number) + " no histórico.");
    return kExitMessage;
  }
  const journal::Proposal& p = *found;
  GridText text;
  text.titles = {"Código", "TAM", "Cor", "Nome da Cor", "Orç.Venda", "Devolução",
                 "Já Enviado", "Em orçamento", "ENVIAR", "Saldo à Enviar", "Estoque",
                 "Estoque da filial"};
  text.fields = {"CODIGO", "TAMANHO", "COR", "NOME_COR", "ORC_VENDA", "DEVOLUCAO", "JA_ENVIADO",
                 "EM_ORCAMENTO", "ENVIAR", "POSSIV", "ESTOQUE", "ESTOQUE_FILIAL"};
  // Cor is a code but is aligned as a number; only the code, size and colour name stay on the
  // left. The twelve entries follow the order of the titles, the fields and the cells pushed for
  // each item.
  text.number = {false, false, true, false, true, true, true, true, true, true, true, true};
  for (const journal::Item& i : p.items) {
    text.rows.push_back({TextCell(i.product, tsv), TextCell(i.size, tsv),
                         std::to_string(i.colour), TextCell(i.colour_name, tsv),
                         NumberCell(i.sold, tsv), NumberCell(i.returned, tsv),
                         Optional(i.shipped, tsv), Optional(i.pending, tsv),
                         NumberCell(i.need, tsv), NumberCell(i.sent, tsv),
                         NumberCell(i.store_stock, tsv), Optional(i.branch_stock, tsv)});
  }
  // TSV output ends here, before the heading is put together, so a program reading it gets one
  // header line and the item rows with no prose around them.
  if (tsv) {
    PrintTsv(std::cout, text.fields, text.rows);
    return 0;
  }
  const journal::State state = p.StateOn(env::Today(), journal->Where().expiry_days);
  std::string situation = journal::StateText(state);
  // A cancelled proposal also tells when and by whom: the state's text, then " em ", the moment, "
  // por " and the user. Without cancelled_at the state stands alone.
  if (p.cancelled_at) {
    situation += " em " + MomentCell(*p.cancelled_at) + " por " + GridCell(p.cancelled_by);
  }
  // These texts go straight to the stream and not through TextCell, so GridCell is applied here: a
  // line break inside a stored name would otherwise split the heading's line.
  std::cout << "Orçamento " << p.number << " de " << MomentCell(p.moment) << " (" << situation
            << ")\n"
            << "Usuário: " << GridCell(p.system_user)
            << "; usuário da configuração: " << GridCell(p.settings_user) << '\n'
            << "Filial: " << p.branch << " " << GridCell(p.branch_name) << ", CNPJ "
            << GridCell(p.branch_cnpj) << '\n'
            << "Período: " << DayCell(p.start) << " à " << DayCell(p.end)
            << "; tipo de venda: " << (p.sale_type.empty() ? "todos" : GridCell(p.sale_type))
            << '\n'
            << "Descontar envios já efetivados: " << (p.deduct_shipped ? "S" : "N")
            << "; descontar orçamentos pendentes: " << (p.deduct_pending ? "S" : "N");
  // Continues the line of the two deduction answers, which is why the line break is written only
  // afterwards. An empty mode adds nothing, not even the semicolon.
  if (!p.mode.empty()) std::cout << "; " << GridCell(p.mode);
  // The three sums are taken by index, so sha256 must hold them in the order cnpj.xml,
  // rep_item_ped.xml, rep_cor_ped.xml. The units use the plain form outright, as the TSV case has
  // already returned.
  std::cout << '\n'
            << "Gerado por: " << p.origin << '\n'
            << "SHA-256: cnpj.xml " << p.sha256[0] << ", rep_item_ped.xml " << p.sha256[1]
            << ", rep_cor_ped.xml " << p.sha256[2] << '\n'
            << "Itens: " << p.item_count << "; unidades: " << NumberCell(p.units, false) << "\n\n";
  PrintTable(std::cout, text.titles, text.rows, text.number);
  return 0;
}

}  // namespace

// Lists the proposals, shows one or cancels one, depending on --mostrar and --cancelar.
// Conflicting options and a wrong proposal number are refused before the settings are loaded and
// the journal is opened; the list's own filters are checked later, in PrintList.
int Historico(int argc, char** argv) {
  const Options o =
      Parse(argc, argv, {"filial", "desde", "mostrar", "cancelar", "config"}, {"tsv", "help"});
  if (o.Has("help")) {
    std::cout << kUsage;
    return 0;
  }
  if (!o.positional.empty()) throw UsageError("Argumento inesperado: " + o.positional[0] + ".");
  const bool show = o.values.count("mostrar") > 0;
  const bool cancel = o.values.count("cancelar") > 0;
  if (show && cancel) throw UsageError("Use --mostrar ou --cancelar, não os dois.");
  if ((show || cancel) && (o.values.count("filial") || o.values.count("desde"))) {
    throw UsageError("--filial e --desde servem só para a lista.");
  }
  if (cancel && o.Has("tsv")) throw UsageError("--tsv não serve para --cancelar.");
  // The 0 stands for the plain list, which does not use the number. ProposalNumber refuses
  // anything below 1, so 0 cannot come from the user.
  const std::int64_t number =
      show ? ProposalNumber(o.values.at("mostrar"))
           : cancel ? ProposalNumber(o.values.at("cancelar")) : 0;
  // Has to come before PlaceOf, which works from the current settings: in the other order the
  // journal would be looked for without regard to --config.
  UseConfig(o);
  const journal::Place place = journal::PlaceOf(env::CurrentSettings());

  std::optional<journal::Journal> journal = journal::Journal::ForReading(place);
  if (cancel) {
    if (!journal) {
      PrintMessage("Não há orçamento de número " + std::to_string(number) + " no histórico.");
      return kExitMessage;
    }
    // The confirmation follows the call, so an exception thrown by Cancel leaves this function
    // without the line having been written.
    journal->Cancel(number, replenishment::SystemUserName(), env::Now());
    std::cout << "Orçamento " << number << " cancelado.\n";
    return 0;
  }
  // Points into the optional above, which lives until the function returns; null tells the two
  // printing functions that there is no journal.
  const journal::Journal* read = journal ? &*journal : nullptr;
  if (show) return PrintOne(read, number, o.Has("tsv"));
  PrintList(read, o, o.Has("tsv"));
  return 0;
}

}  // namespace cli
