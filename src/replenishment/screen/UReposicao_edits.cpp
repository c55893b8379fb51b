// Quantities a person decides before the grid goes on: "Saldo à Enviar"
// typed over in its cell (F2 or a digit), a row left out of the sending (Del)
// and put back; the period shortcuts beside the dates. cds3 keeps what the
// run computed; the hand-off, the reports and the band take the changes.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>

#include "platform/env/numbers.h"
#include "platform/ui/dialogs.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/rules/tables.h"
#include "replenishment/screen/UReposicao.h"

namespace replenishment {

bool TSimulaVenda::EditSendable(std::size_t grid_row, const QString& typed) {
  if (!run_origin_ || busy_ || !cds3.Active() || grid_row >= cds3.StoredRowCount()) return false;
  const double stock = NumberOrZero(cds3.ValueAt(grid_row, cds3.FieldIndex("ESTOQUE")));
  const EditCheck check = CheckEditedSendable(typed.toStdString(), stock);
  if (!check.value) {
    dialogs_.ShowMessage(check.refusal);
    return false;
  }
  const double computed = NumberOrZero(cds3.ValueAt(grid_row, cds3.FieldIndex("POSSIV")));
  if (*check.value == computed) {
    edits_.Restore(grid_row);  // what the run computed is no change
  } else {
    edits_.Set(grid_row, *check.value);
  }
  // The cell's editor is still closing: the view is told once it has.
  QMetaObject::invokeMethod(
      this, [this, grid_row] { EditsChanged(grid_row); }, Qt::QueuedConnection);
  return true;
}

void TSimulaVenda::ExcludeRow(std::size_t grid_row) {
  if (!run_origin_ || busy_ || grid_row >= cds3.StoredRowCount()) return;
  edits_.Exclude(grid_row);
  EditsChanged(grid_row);
}

void TSimulaVenda::RestoreRow(std::size_t grid_row) {
  if (!run_origin_ || busy_ || edits_.Of(grid_row) == nullptr) return;
  edits_.Restore(grid_row);
  EditsChanged(grid_row);
}

void TSimulaVenda::EditsChanged(std::size_t grid_row) {
  if (!cds3.Active() || grid_row >= cds3.StoredRowCount()) return;
  grid_model_->EditsChanged(grid_row);
  ShowViewLegend();
}

void TSimulaVenda::EditedCopy(memtable::Table& out) const { EditedGrid(cds3, edits_, out); }

bool TSimulaVenda::MayDropEdits() {
  if (edits_.Empty()) return true;
  const std::size_t n = edits_.Count();
  const std::string rows = n == 1 ? "1 linha alterada" : std::to_string(n) + " linhas alteradas";
  return dialogs_.AskYesNo("ATENÇÃO", "A grade tem " + rows +
                                          " por você (Saldo à Enviar ou excluídas do envio). "
                                          "Descartar as alterações?") == ui::Answer::Yes;
}

void TSimulaVenda::ShowRunChoices() {
  if (!run_origin_ || !cds2.Active()) return;
  const ProcessChoices& c = run_origin_->choices;
  showing_run_choices_ = true;
  if (c.branch_number) {
    cds2.Set("empresa", *c.branch_number);
  } else {
    cds2.Set("empresa", memtable::Value{});
  }
  if (const auto code = env::ParseInt32(c.sale_type_code)) {
    cds2.Set("tipo", *code);
  } else {
    cds2.Set("tipo", memtable::Value{});
  }
  const auto day = [](env::Date d) {
    return QDate(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                 static_cast<int>(static_cast<unsigned>(d.day())));
  };
  dt1->setDate(day(c.start));
  dt2->setDate(day(c.end));
  CheckBox1->setChecked(c.deduct_shipped);
  CheckBox4->setChecked(c.cover_days.has_value());
  if (c.cover_days) SpinEdit1->setValue(*c.cover_days);
  ShowCoverMode();
  ShowChoices();
  DBEdit2->setText(QString::fromStdString(c.sale_type_code));
  showing_run_choices_ = false;
}

void TSimulaVenda::BuildPeriodMenu() {
  auto* button = new QToolButton(this);
  button->setObjectName(QStringLiteral("PeriodShortcuts"));
  button->setText(QStringLiteral("Atalhos ▾"));
  // The arrow is in the text: the style's own would cover its end.
  button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  button->setToolTip(
      QStringLiteral("Períodos prontos: últimos 7 ou 30 dias, este mês, mês passado"));
  button->setPopupMode(QToolButton::InstantPopup);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setFont(DBGrid1->font());
  const QRect after = dt2->geometry();
  button->setGeometry(after.right() + 4, after.y(), 56, after.height());
  auto* menu = new QMenu(button);
  const auto add = [&](const QString& text, auto period) {
    connect(menu->addAction(text), &QAction::triggered, this, [this, period] {
      const QDate today = QDate::currentDate();
      const auto [first, last] = period(today);
      SetPeriod(first, last);
    });
  };
  add(QStringLiteral("Últimos &7 dias"), [](const QDate& t) {
    return std::pair{t.addDays(-6), t};
  });
  add(QStringLiteral("Últimos &30 dias"), [](const QDate& t) {
    return std::pair{t.addDays(-29), t};
  });
  add(QStringLiteral("Este &mês"), [](const QDate& t) {
    return std::pair{QDate(t.year(), t.month(), 1), t};
  });
  add(QStringLiteral("Mês &passado"), [](const QDate& t) {
    const QDate first = QDate(t.year(), t.month(), 1).addMonths(-1);
    return std::pair{first, first.addDays(first.daysInMonth() - 1)};
  });
  button->setMenu(menu);
  setTabOrder(dt2, button);
  setTabOrder(button, CheckBox1);
}

void TSimulaVenda::SetPeriod(const QDate& first, const QDate& last) {
  if (first == dt1->date() && last == dt2->date()) return;
  // One question for both dates.
  if (run_origin_ && !MayDropEdits()) return;
  edits_.Clear();
  // The end first when the period moves back, so that no step shows an end
  // before its start.
  if (first > dt2->date()) {
    dt2->setDate(last);
    dt1->setDate(first);
  } else {
    dt1->setDate(first);
    dt2->setDate(last);
  }
}

}  // namespace replenishment
