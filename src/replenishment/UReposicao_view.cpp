// The grid as a working view: a click on a title sorts it (DBGrid1TitleClick),
// the search and the two filters narrow it (Edit1Change), and the legend
// band counts the rows shown and their shortfall. None of it touches cds3.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "platform/ui/handler.h"
#include "replenishment/UReposicao.h"
#include "replenishment/grid_view_model.h"
#include "replenishment/screen_look.h"

namespace replenishment {
namespace {

// Esc clears the search (and never closes the screen from the box); Enter
// does not press a button.
class SearchBox : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Escape:
        clear();
        event->accept();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        event->accept();
        return;
      default:
        QLineEdit::keyPressEvent(event);
    }
  }
};

QLabel* PlaceLabel(QWidget* parent, const QString& text, int left, int top, const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->adjustSize();
  label->move(left, top);
  return label;
}

}  // namespace

void TSimulaVenda::BuildViewWidgets() {
  const QFont base = ScreenFont("Tahoma", 16);
  const QFont small = ScreenFont("Tahoma", 13);
  // In the choices frame, right of the sale type, where nothing else sits.
  Label16 = PlaceLabel(this, QStringLiteral("Pesquisar:"), 622, 48, base);
  Edit1 = new SearchBox(this);
  Edit1->setGeometry(700, 45, 330, 27);
  Edit1->setPlaceholderText(QStringLiteral("código, produto ou cor"));
  Edit1->setClearButtonEnabled(true);
  CheckBox2 = new QCheckBox(QStringLiteral("Só com saldo"), this);
  CheckBox2->setGeometry(700, 82, 130, 17);
  CheckBox3 = new QCheckBox(QStringLiteral("Só com falta"), this);
  CheckBox3->setGeometry(840, 82, 130, 17);

  // In the legend band, between the swatches and "Total:".
  Label17 = PlaceLabel(this, QStringLiteral("0 itens"), 420, 550, small);
  Label18 = PlaceLabel(this, QStringLiteral("Falta:"), 744, 549, small);
  falta = PlaceLabel(this, QStringLiteral("0"), 880, 547, ScreenFont("Tahoma", 16, true));
  falta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  falta_right_ = falta->x() + falta->width();

  QHeaderView* titles = DBGrid1->horizontalHeader();
  titles->setSectionsClickable(true);
  titles->setSortIndicatorShown(true);
  titles->setSortIndicator(-1, Qt::AscendingOrder);
  // "Falta" as wide as the other quantities; past the grid's width it scrolls.
  DBGrid1->setColumnWidth(GridView::ShortfallColumn(), DBGrid1->columnWidth(4));
  DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  const std::pair<QObject*, const char*> names[] = {
      {Label16, "Label16"},     {Edit1, "Edit1"},     {CheckBox2, "CheckBox2"},
      {CheckBox3, "CheckBox3"}, {Label17, "Label17"}, {Label18, "Label18"},
      {falta, "falta"},
  };
  for (const auto& [object, name] : names) object->setObjectName(QString::fromUtf8(name));
  // After the sale type, before the grid.
  setTabOrder(DBLookupComboBox2, Edit1);
  setTabOrder(Edit1, CheckBox2);
  setTabOrder(CheckBox2, CheckBox3);
  setTabOrder(CheckBox3, DBGrid1);
  ShowViewLegend();
}

void TSimulaVenda::ConnectViewHandlers() {
  const auto narrowed = [this] { Handle(&TSimulaVenda::Edit1Change); };
  connect(Edit1, &QLineEdit::textChanged, this, narrowed);
  connect(CheckBox2, &QCheckBox::toggled, this, narrowed);
  connect(CheckBox3, &QCheckBox::toggled, this, narrowed);
  connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { ui::RunHandler(dialogs_, [&] { DBGrid1TitleClick(column); }); });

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
