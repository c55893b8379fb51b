// The grid as a working view: a click on a title sorts it (DBGrid1TitleClick),
// the search and the two filters narrow it (Edit1Change), and the legend
// band counts the rows shown and their shortfall. None of it touches cds3.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>

#include "platform/ui/handler.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/screen/UReposicao.h"
#include "replenishment/rules/tables.h"

namespace replenishment {

void TSimulaVenda::BuildViewWidgets() {
  falta_right_ = falta->x() + falta->width();
  QHeaderView* titles = DBGrid1->horizontalHeader();
  titles->setSectionsClickable(true);
  titles->setSortIndicator(-1, Qt::AscendingOrder);
  // "Falta" as wide as the other quantities; past the grid's width it scrolls.
  DBGrid1->setColumnWidth(GridView::ShortfallColumn(), DBGrid1->columnWidth(4));
  // The branch's columns stand next to the store's Estoque, as wide as
  // their titles (their figures are short), so that as little as may be of
  // what follows goes past the grid's width; the view keeps them last, so
  // every other column keeps its place in the model.
  const QFontMetrics titles_metrics(titles->font());
  for (const int column :
       {GridView::BranchStockColumn(), GridView::SpeedColumn(), GridView::CoverColumn()}) {
    const int by_title =
        titles_metrics.horizontalAdvance(
            grid_view_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
        8;
    DBGrid1->setColumnWidth(column, by_title);
    titles->moveSection(titles->visualIndex(column),
                        titles->visualIndex(GridView::ShortfallColumn() - 1));
  }
  DBGrid1->setColumnWidth(GridViewModel::PendingColumn(),
                          std::max(DBGrid1->columnWidth(4),
                                   titles_metrics.horizontalAdvance(QStringLiteral("Em orçamento")) +
                                       12));
  ShowPendingColumn();
  ShowViewLegend();
}

void TSimulaVenda::ShowPendingColumn() {
  // Beside "Já Enviado", the other thing taken from what was sold; only its
  // place on the screen moves, the model keeps it last.
  QHeaderView* titles = DBGrid1->horizontalHeader();
  constexpr int kAfterShipped = 7;
  const int at = titles->visualIndex(GridViewModel::PendingColumn());
  if (at >= 0 && at != kAfterShipped) titles->moveSection(at, kAfterShipped);
  const bool shown = summary_.pending_shown && cds3.Active() && cds3.StoredRowCount() > 0;
  DBGrid1->setColumnHidden(GridViewModel::PendingColumn(), !shown);
  // "Produto" gives up the room, so that "Saldo à Enviar" stays in sight;
  // a name cut shows whole as a tooltip.
  constexpr int kProduct = 1;
  const int product = GridColumns()[kProduct].width;
  DBGrid1->setColumnWidth(
      kProduct, shown ? product - DBGrid1->columnWidth(GridViewModel::PendingColumn()) : product);
}

void TSimulaVenda::ConnectViewHandlers() {
  const auto narrowed = [this] { Handle(&TSimulaVenda::Edit1Change); };
  connect(Edit1, &QLineEdit::textChanged, this, narrowed);
  connect(CheckBox2, &QCheckBox::toggled, this, narrowed);
  connect(CheckBox3, &QCheckBox::toggled, this, narrowed);
  connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { ui::RunHandler(dialogs_, [&] { DBGrid1TitleClick(column); }); });

  connect(grid_view_.get(), &QAbstractItemModel::modelReset, this, [this] { ShowPendingColumn(); });

  // Every change of the view resets its model: the selected row is found
  // again wherever it went, unless cds3 itself was emptied or filled anew.
  connect(grid_view_.get(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    if (!grid_view_->ResetKeepsRows()) {
      kept_grid_row_ = -1;
      return;
    }
    // A kept row that is hidden now stays kept until another is selected.
    const QModelIndex current = DBGrid1->currentIndex();
    if (current.isValid()) {
      kept_grid_row_ = GridRowOf(current);
      kept_column_ = current.column();
    }
  });
  connect(grid_view_.get(), &QAbstractItemModel::modelReset, this, [this] {
    ShowViewLegend();
    const QModelIndex again = grid_view_->IndexOfGridRow(kept_grid_row_, kept_column_);
    if (again.isValid()) {
      DBGrid1->setCurrentIndex(again);
      DBGrid1->scrollTo(again);
    }
  });
}

void TSimulaVenda::Edit1Change() {
  grid_view_->SetFilter(
      GridFilter{Edit1->text().toStdString(), CheckBox2->isChecked(), CheckBox3->isChecked()});
}

void TSimulaVenda::DBGrid1TitleClick(int column) { grid_view_->ClickTitle(column); }

int TSimulaVenda::GridRowOf(const QModelIndex& index) const { return grid_view_->GridRowOf(index); }

void TSimulaVenda::ShowViewLegend() {
  Label17->setText(grid_view_->CountCaption());
  Label17->adjustSize();
  // Red as the column's cells, while something is short.
  QPalette look = falta->palette();
  look.setColor(QPalette::WindowText,
                grid_view_->View().ShownShortfall() > 0 ? Qt::red : Qt::black);
  falta->setPalette(look);
  falta->setText(grid_view_->ShortfallCaption());
  falta->adjustSize();
  falta->move(falta_right_ - falta->width(), falta->y());
  const GridView& view = grid_view_->View();
  DBGrid1->horizontalHeader()->setSortIndicator(
      view.SortColumn(),
      view.Order() == SortOrder::Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

}  // namespace replenishment
