/*
 * Shows the journal's proposals in an upper table and the items of the current one in a lower
 * table, and cancels a proposal on request. Reload reads the list into listed_ and fills the upper
 * table in the same order, so a table row is also an index into listed_; the other methods depend
 * on that. A change of the current cell leads to ShowItemsOf, which loads that proposal's items
 * from the journal. CancelSelected records the cancellation and then goes through Reload, so the
 * tables show what the journal holds and not a local guess.
 */
#include "replenishment/screen/history_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/env/datetime.h"
#include "platform/ui/dialogs.h"
#include "platform/format/format.h"
#include "replenishment/handoff/handoff_record.h"
#include "replenishment/screen/screen_look.h"
#include "replenishment/rules/tables.h"
#include "replenishment/screen/window_tables.h"

namespace replenishment {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString Quantity(double value) { return Q(ui::FormatFloat(kQuantityPicture, value)); }
// A figure that is absent gives an empty cell, which keeps it apart from a recorded zero.
QString Quantity(const std::optional<double>& value) {
  return value ? Quantity(*value) : QString();
}

QString Moment(env::DateTime t) { return Q(ui::FormatDateTime(t)); }

// Each column as wide as its widest text and a little room.
void FitColumns(QTableWidget& table) {
  table.resizeColumnsToContents();
  for (int c = 0; c < table.columnCount(); ++c) table.setColumnWidth(c, table.columnWidth(c) + 12);
}

constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

}  // namespace

// The dialogs object is held by reference and has to outlive the window, which deletes itself on
// closing. place is moved into the member, so code in the body must use place_.
HistoryWindow::HistoryWindow(journal::Place place, std::optional<std::int32_t> branch,
                             const std::string& branch_caption, ui::Dialogs& dialogs,
                             QWidget* parent)
    : QDialog(parent, kFlags), place_(std::move(place)), branch_(branch), dialogs_(dialogs) {
  setObjectName(QStringLiteral("Historico"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Histórico de orçamentos"));
  RegisterScreenFonts();
  setFont(ScreenFont("Tahoma", 16));
  const QFont font = ScreenFont("Tahoma", 13);

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(Q(branch ? "Filial: " + branch_caption : "Todas as filiais"), this);
  heading->setFont(ScreenFont("Tahoma", 16, true));
  layout->addWidget(heading);

  proposals_ = MakeTable(this, 0, 8, font);
  proposals_->setHorizontalHeaderLabels(
      {QStringLiteral("Número"), QStringLiteral("Data e hora"), QStringLiteral("Usuário"),
       QStringLiteral("Filial"), QStringLiteral("Período"), QStringLiteral("Itens"),
       QStringLiteral("Unidades"), QStringLiteral("Situação")});
  // With the single selection set by MakeTable, a click anywhere marks one whole proposal.
  proposals_->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(proposals_, 1);

  items_heading_ = new QLabel(this);
  layout->addWidget(items_heading_);
  items_ = MakeTable(this, 0, 11, font);
  items_->setHorizontalHeaderLabels(
      {QStringLiteral("Código"), QStringLiteral("TAM"), QStringLiteral("Nome da Cor"),
       QStringLiteral("Orç.Venda"), QStringLiteral("Devolução"), QStringLiteral("Já Enviado"),
       QStringLiteral("Em orçamento"), QStringLiteral("ENVIAR"), QStringLiteral("Saldo à Enviar"),
       QStringLiteral("Estoque"), QStringLiteral("Estoque da filial")});
  // The stretch factors 1 and 2 give the items twice the share of extra height that the proposals
  // get.
  layout->addWidget(items_, 2);

  auto* buttons = new QHBoxLayout;
  cancel_ = new QPushButton(QStringLiteral("Cancelar orçamento"), this);
  cancel_->setObjectName(QStringLiteral("CancelarOrcamento"));
  // Push buttons in a QDialog answer Enter by default; with that left on, Enter pressed in a list
  // could start a cancellation.
  cancel_->setAutoDefault(false);
  auto* close_button = new QPushButton(QStringLiteral("Fechar"), this);
  close_button->setAutoDefault(false);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  // Connected before Reload runs, because Reload only sets the current cell and relies on this
  // signal to show the first proposal's items.
  connect(proposals_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { ShowItemsOf(row); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // Qt does not support exceptions leaving a slot, so a failed cancellation is turned into a
    // message here.
    try {
      CancelSelected();
    } catch (const std::exception& e) {
      dialogs_.ShowError(e.what());
    }
  });
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);

  // Comes after the widgets and connections are made, since it fills both tables, the items
  // heading and the state of the cancel button.
  Reload();
  resize(980, 620);
}

void HistoryWindow::Reload() {
  listed_.clear();
  // With no journal to open, listed_ stays empty and the window shows its "nothing registered"
  // text.
  if (std::optional<journal::Journal> j = journal::Journal::ForReading(place_)) {
    listed_ = j->List(branch_, std::nullopt);
  }
  const QFont font = proposals_->font();
  // Taken once, so that the whole list is judged against the same day even when it is filled
  // around midnight.
  const env::Date today = env::Today();
  // Keeps the column titles but resets the table's model, which also drops the current cell.
  // Setting cell (0, 0) further down therefore counts as a change and reloads the items, even if
  // the first row was current before.
  proposals_->clearContents();
  proposals_->setRowCount(static_cast<int>(listed_.size()));
  for (int r = 0; r < proposals_->rowCount(); ++r) {
    const journal::Proposal& p = listed_[static_cast<std::size_t>(r)];
    const auto right = Qt::AlignRight, left = Qt::AlignLeft;
    proposals_->setItem(r, 0, Item(QString::number(p.number), right, font));
    proposals_->setItem(r, 1, Item(Moment(p.moment), left, font));
    proposals_->setItem(r, 2, Item(Q(p.system_user + " / " + p.settings_user), left, font));
    // The branch number is padded to two digits: 7 shows as "07" before the name, 12 stays "12".
    proposals_->setItem(r, 3, Item(QStringLiteral("%1 %2").arg(p.branch, 2, 10, QLatin1Char('0')).arg(Q(p.branch_name)),
                             left, font));
    proposals_->setItem(r, 4,
                        Item(Q(env::DayMonthYearText(p.start) + " à " + env::DayMonthYearText(p.end)),
                             left, font));
    proposals_->setItem(r, 5, Item(QString::number(p.item_count), right, font));
    proposals_->setItem(r, 6, Item(Quantity(p.units), right, font));
    // The state is worked out for today from the expiry days of the place, so the same proposal
    // can read differently on a later day.
    proposals_->setItem(r, 7, Item(Q(journal::StateText(p.StateOn(today, place_.expiry_days))),
                                   left, font));
  }
  FitColumns(*proposals_);
  if (!listed_.empty()) {
    proposals_->setCurrentCell(0, 0);
  } else {
    // With no row to select no signal comes, so the empty state is set by a direct call; -1 is the
    // row that means none.
    ShowItemsOf(-1);
  }
}

void HistoryWindow::ShowItemsOf(int row) {
  // The old items go first, so whichever way the method ends, the rows of another proposal do not
  // stay on view.
  items_->clearContents();
  items_->setRowCount(0);
  const bool valid = row >= 0 && row < static_cast<int>(listed_.size());
  // Only a recorded cancellation disables the button; a proposal that has merely expired can still
  // be cancelled.
  cancel_->setEnabled(valid && !listed_[static_cast<std::size_t>(row)].cancelled_at);
  if (!valid) {
    items_heading_->setText(QStringLiteral("Nenhum orçamento registrado."));
    return;
  }
  const journal::Proposal& header = listed_[static_cast<std::size_t>(row)];
  std::optional<journal::Proposal> p;
  if (std::optional<journal::Journal> j = journal::Journal::ForReading(place_)) {
    p = j->Load(header.number);
  }
  if (!p) return;
  QString caption = QStringLiteral("Itens do orçamento %1").arg(p->number);
  if (p->cancelled_at) {
    // Both values go into one arg call, which replaces them in a single pass; a "%1" inside a
    // user's name would not be taken for a placeholder.
    caption += QStringLiteral(" (cancelado em %1 por %2)")
                   .arg(Moment(*p->cancelled_at), Q(p->cancelled_by));
  }
  items_heading_->setText(caption);
  const QFont font = items_->font();
  items_->setRowCount(static_cast<int>(p->items.size()));
  for (int r = 0; r < items_->rowCount(); ++r) {
    const journal::Item& i = p->items[static_cast<std::size_t>(r)];
    const auto right = Qt::AlignRight, left = Qt::AlignLeft;
    items_->setItem(r, 0, Item(Q(i.product), left, font));
    items_->setItem(r, 1, Item(Q(i.size), left, font));
    items_->setItem(r, 2, Item(Q(i.colour_name), left, font));
    items_->setItem(r, 3, Item(Quantity(i.sold), right, font));
    items_->setItem(r, 4, Item(Quantity(i.returned), right, font));
    items_->setItem(r, 5, Item(Quantity(i.shipped), right, font));
    items_->setItem(r, 6, Item(Quantity(i.pending), right, font));
    // Titles and fields differ here: "ENVIAR" shows need and "Saldo à Enviar" shows sent. These
    // two results are bold, the figures around them plain.
    items_->setItem(r, 7, Item(Quantity(i.need), right, font, true));
    items_->setItem(r, 8, Item(Quantity(i.sent), right, font, true));
    items_->setItem(r, 9, Item(Quantity(i.store_stock), right, font));
    items_->setItem(r, 10, Item(Quantity(i.branch_stock), right, font));
  }
  FitColumns(*items_);
}

void HistoryWindow::CancelSelected() {
  const int row = proposals_->currentRow();
  if (row < 0 || row >= static_cast<int>(listed_.size())) return;
  // Copied by value, because Reload empties listed_ and the number is still needed afterwards to
  // find the row again.
  const std::int64_t number = listed_[static_cast<std::size_t>(row)].number;
  if (dialogs_.AskYesNo("ATENÇÃO", "Cancelar o orçamento " + std::to_string(number) +
                                       "? O que ele entregou volta a ser necessidade.") !=
      ui::Answer::Yes) {
    return;
  }
  std::optional<journal::Journal> j = journal::Journal::ForReading(place_);
  if (!j) return;
  j->Cancel(number, SystemUserName(), env::Now());
  Reload();
  // Reload leaves the first row current. The proposal is looked up by number, since its row may
  // have moved if others were added meanwhile; if it is not in the new list, the first row stays
  // selected.
  for (int r = 0; r < static_cast<int>(listed_.size()); ++r) {
    if (listed_[static_cast<std::size_t>(r)].number == number) proposals_->setCurrentCell(r, 0);
  }
}

}  // namespace replenishment
