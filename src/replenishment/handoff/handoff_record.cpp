/*
 * Turns a written hand-off into a journal proposal and reads back what the journal holds open.
 * ProposalOf gathers the run's choices, the users, the digests and the grid rows sent;
 * RecordProposal stores that proposal. JournalPending gives later runs a reader of the open
 * proposals of a branch.
 */
#include "replenishment/handoff/handoff_record.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/db/alias.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/rules/tables.h"

namespace replenishment {
namespace {

// Keeps an empty cell apart from 0, which NumberOrZero would merge; a value of a type other than
// double also gives none.
std::optional<double> MaybeNumber(const memtable::Table& grid, std::size_t row, std::size_t field) {
  const memtable::Value v = grid.ValueAt(row, field);
  if (const auto* n = std::get_if<double>(&v)) return *n;
  return std::nullopt;
}

// An alias that cannot be resolved gives an empty user instead of stopping the proposal.
std::string StoreUser(const env::Settings& settings) {
  try {
    return db::ResolveAlias(settings, "SISTEMA").user;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::string SystemUserName() {
  // Goes by the effective user id: the account's name, else USER, else the id itself as text.
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr ? user : std::to_string(::geteuid());
}

journal::Proposal ProposalOf(const memtable::Table& cds3, const HandoffResult& written,
                             const HandoffSource& source, const env::Settings& settings) {
  journal::Proposal p;
  p.moment = env::Now();
  p.system_user = SystemUserName();
  p.settings_user = StoreUser(settings);
  p.origin = source.origin;
  // A run without a branch number is recorded under 0.
  p.branch = source.choices.branch_number.value_or(0);
  p.branch_name = source.branch_name;
  p.branch_cnpj = source.branch_cnpj;
  p.start = source.choices.start;
  p.end = source.choices.end;
  p.sale_type = source.sale_type_code;
  p.deduct_shipped = source.choices.deduct_shipped;
  p.deduct_pending = source.choices.deduct_pending;
  // With 30 cover days the mode reads "Repor para 30 dias"; without them it keeps its default.
  if (source.choices.cover_days) {
    p.mode = "Repor para " + std::to_string(*source.choices.cover_days) + " dias";
  }
  p.sha256 = written.sha256;

  const auto at = [&](const char* field) { return cds3.FieldIndex(field); };
  const std::size_t code = at("CODIGO"), size = at("TAMANHO"), colour = at("COR"),
                    colour_name = at("NOME_COR"), sold = at("ORC_VENDA"),
                    returned = at("DEVOLUCAO"), shipped = at("JA_ENVIADO"),
                    pending = at("EM_ORCAMENTO"), need = at("ENVIAR"), sent = at("POSSIV"),
                    stock = at("ESTOQUE");
  // Rows are read by stored position, without moving the grid's cursor, and the same position
  // indexes source.branch below.
  for (std::size_t row = 0; row < cds3.StoredRowCount(); ++row) {
    // An empty POSSIV counts as 0, so its row is skipped; the negated test below skips a NaN too.
    const double possiv = NumberOrZero(cds3.ValueAt(row, sent));
    // What the hand-off takes, by its own rule.
    if (!(possiv > 0)) continue;
    journal::Item item;
    item.product = TextOrEmpty(cds3.ValueAt(row, code));
    item.size = TextOrEmpty(cds3.ValueAt(row, size));
    item.colour = IntegerOrZero(cds3.ValueAt(row, colour));
    item.colour_name = TextOrEmpty(cds3.ValueAt(row, colour_name));
    item.sold = NumberOrZero(cds3.ValueAt(row, sold));
    item.returned = NumberOrZero(cds3.ValueAt(row, returned));
    // Shipped and pending may be empty, and the item keeps that rather than a 0.
    item.shipped = MaybeNumber(cds3, row, shipped);
    item.pending = MaybeNumber(cds3, row, pending);
    item.need = NumberOrZero(cds3.ValueAt(row, need));
    item.sent = possiv;
    item.store_stock = NumberOrZero(cds3.ValueAt(row, stock));
    // A grid row beyond the end of the branch figures leaves branch_stock unset by this loop.
    if (source.branch != nullptr && row < source.branch->size()) {
      item.branch_stock = (*source.branch)[row].stock;
    }
    p.items.push_back(std::move(item));
  }
  return p;
}

std::int64_t RecordProposal(journal::Proposal& proposal, const env::Settings& settings) {
  journal::Journal journal = journal::Journal::ForWriting(journal::PlaceOf(settings));
  return journal.Record(proposal);
}

std::string NotRecordedMessage(const std::string& why) {
  return "O orçamento foi gerado, mas não foi registrado no histórico de orçamentos: ele não "
         "será descontado como pendente nem aparecerá no histórico.\r\n\r\n" +
         why;
}

PendingReader JournalPending(const env::Settings& settings) {
  // The settings are captured by copy, so the reader can outlive the caller's object. Place and
  // date are worked out at each call, so a reader kept past midnight uses the new day.
  return [settings](std::int32_t branch) {
    const journal::Place place = journal::PlaceOf(settings);
    std::optional<journal::Journal> journal = journal::Journal::ForReading(place);
    // No journal to read means nothing is pending, not an error.
    if (!journal) return journal::OpenProposals{};
    return journal->OpenOf(branch, env::Today());
  };
}

}  // namespace replenishment
