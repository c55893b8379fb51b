// The grid as a working view: a click on a title sorts it (DBGrid1TitleClick),
// the search and the two filters narrow it (Edit1Change), and the legend
// band counts the rows shown and their shortfall. None of it touches cds3.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <algorithm>

#include "platform/ui/handler.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/screen/UReposicao.h"
#include "replenishment/screen/screen_layout.h"
#include "replenishment/rules/tables.h"

namespace replenishment {

void TSimulaVenda::BuildViewWidgets() {
  QHeaderView* titles = DBGrid1->horizontalHeader();
  titles->setSectionsClickable(true);
  titles->setSortIndicator(-1, Qt::AscendingOrder);
  FitGridColumns();
  // The branch's columns stand next to the store's Estoque; the view keeps
  // them last, so every other column keeps its place in the model.
  for (const int column :
       {GridView::BranchStockColumn(), GridView::SpeedColumn(), GridView::CoverColumn()}) {
    titles->moveSection(titles->visualIndex(column),
                        titles->visualIndex(GridView::ShortfallColumn() - 1));
  }
  DBGrid1->setColumnWidth(GridViewModel::PendingColumn(),
                          std::max(DBGrid1->columnWidth(4),
                                   titles->fontMetrics().horizontalAdvance(QStringLiteral("Em orçamento")) +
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
  // The rows a person changed are counted beside the rows.
  const std::size_t edited = edits_.Count();
  Label17->setText(grid_view_->CountCaption() +
                   (edited == 0   ? QString()
                    : edited == 1 ? QStringLiteral(", 1 alterado")
                                  : QStringLiteral(", %1 alterados").arg(edited)));
  Label17->adjustSize();
  // Red as the column's cells, while something is short.
  QPalette look = falta->palette();
  look.setColor(QPalette::WindowText,
                grid_view_->View().ShownShortfall() > 0 ? Qt::red : Qt::black);
  falta->setPalette(look);
  falta->setText(grid_view_->ShortfallCaption());
  necessidade->setText(grid_view_->NeedCaption());
  if (cds3.Active() && cds3.StoredRowCount() > 0) {
    qtd->setText(grid_view_->TotalCaption());
  } else {
    qtd->setText(QString::fromStdString(total_caption_));
  }
  LayOutLegend();
  // Qt's styles draw the arrow of AscendingOrder pointing down; the usual
  // look is the other way round: up while the smallest come first.
  const GridView& view = grid_view_->View();
  DBGrid1->horizontalHeader()->setSortIndicator(
      view.SortColumn(),
      view.Order() == SortOrder::Descending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TSimulaVenda::LayOutLegend() {
  if (!anchors_) return;
  const int dx = anchors_->Delta().x();
  const int dy = anchors_->Delta().y();
  const QRect count = anchors_->DesignOf(Label17);
  Label17->move(count.x(), count.y() + dy);
  // From the right edge leftwards: Total, Falta, Necessidade, each figure
  // right-aligned where the design put it and its caption before it; a
  // figure that grows pushes what lies to its left further left.
  int limit = width();
  const std::pair<QLabel*, QLabel*> pairs[] = {
      {Label9, qtd}, {Label18, falta}, {Label21, necessidade}};
  for (const auto& [caption, figure] : pairs) {
    figure->adjustSize();
    caption->adjustSize();
    const int right = std::min(anchors_->DesignOf(figure).right() + 1 + dx, limit);
    figure->move(right - figure->width(), anchors_->DesignOf(figure).y() + dy);
    const int x =
        std::min(anchors_->DesignOf(caption).x() + dx, figure->x() - 6 - caption->width());
    caption->move(x, anchors_->DesignOf(caption).y() + dy);
    limit = caption->x() - 8;
  }
}

}  // namespace replenishment
