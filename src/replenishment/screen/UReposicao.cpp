// The widgets of TSimulaVenda, laid out at the screen's fixed bounds (96 dpi).
#include "replenishment/screen/UReposicao.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include "directory/uquorin_param.h"
#include "platform/env/numbers.h"
#include "platform/format/format.h"
#include "platform/ui/handler.h"
#include "platform/ui/qt_dialogs.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/rules/rules.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/branch_link.h"
#include "replenishment/screen/UReposicao_run.h"
#include "replenishment/screen/screen_input.h"
#include "replenishment/screen/screen_layout.h"
#include "replenishment/screen/screen_look.h"

namespace replenishment {
namespace {

// DBGrid1DrawColumnCell: every cell is drawn with the text colour, weight
// and background of the model's roles, the selected cell included; only a
// cell whose background the rule replaces shows it under the selection.
class GridCellPainter : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem look(option);
    const QVariant text = index.data(Qt::ForegroundRole);
    if (text.canConvert<QColor>()) {
      look.palette.setColor(QPalette::HighlightedText, text.value<QColor>());
      look.palette.setColor(QPalette::Text, text.value<QColor>());
    }
    if (index.data(GridModel::kBackgroundReplacedRole).toBool()) {
      const QColor fill = index.data(Qt::BackgroundRole).value<QColor>();
      look.palette.setColor(QPalette::Highlight, fill);
    }
    QStyledItemDelegate::paint(painter, look, index);
  }
};

QString QtDateForm(const std::string& short_date) {
  // The toolkit's "m" is the month; Qt's month is "M".
  QString form;
  for (const char c : short_date) form += c == 'm' ? QChar('M') : QChar::fromLatin1(c);
  return form;
}

}  // namespace

TSimulaVenda::TSimulaVenda(shell::TDados& dados, ScreenFolders folders, ui::Dialogs* dialogs,
                           QWidget* parent)
    : QDialog(parent),
      cds1("cds1", directory::BranchListFields()),
      cds2("cds2", ChoicesFields()),
      Table1("Table1", SaleTypeFields()),
      cds3("cds3", GridFields()),
      cds4("cds4", ReportFields()),
      dados_(dados),
      folders_(std::move(folders)),
      own_dialogs_(dialogs ? nullptr
                           : std::make_unique<ui::QtDialogs>(this, "DLL_Reposicao_Estoque")),
      dialogs_(dialogs ? *dialogs : *own_dialogs_),
      quotation_(std::make_unique<QuotationTables>()) {
  RegisterScreenFonts();
  BuildWidgets();
  ConnectHandlers();
  SetUpRun();
}

TSimulaVenda::~TSimulaVenda() {
  // A run still going is stopped and its thread waited for first.
  run_.reset();
  branch_link_.reset();
  // The widgets outlive this class's members (QWidget deletes them later):
  // no handler may run on their last signals, such as a focus change.
  DBGrid1->removeEventFilter(this);
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  // The view lets go of the model before the model and the grid go.
  DBGrid1->setModel(nullptr);
}

void TSimulaVenda::BuildWidgets() {
  setupUi(this);
  UseScreenFonts(this);
  // Resizable and maximisable: the grid takes the room (FormAnchors).
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QPalette face = palette();
  face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
  setPalette(face);
  // Month and weekday names and the calendar in Portuguese whatever the
  // system's language.
  setLocale(ScreenLocale());

  DBEdit1->setValidator(new QIntValidator(DBEdit1));
  DBEdit2->setValidator(new QIntValidator(DBEdit2));
  const QString date_form = QtDateForm(ui::CurrentFormat().short_date);
  for (QDateEdit* picker : {dt1, dt2}) picker->setDisplayFormat(date_form);
  BitBtn1->setIcon(ProcessImage());
  BitBtn2->setIcon(ExitImage());
  BitBtn3->setIcon(SpreadsheetImage(false));
  BitBtn4->setIcon(SpreadsheetImage(true));
  Button1->setIcon(QuotationImage());
  // The screen's colour numbers; the legend's swatches are the grid's own.
  for (ShapeWidget* band : {Shape1, Shape2}) band->setOutline(ColourNumber(rules::kBandOutlineColour));
  Shape3->setFill(ColourNumber(rules::kPossibleColour));
  Shape4->setFill(ColourNumber(rules::kShortStockColour));
  progress_ = std::make_unique<ui::QtProgress>(*pb1);

  const QFont cells = DBGrid1->font();
  DBGrid1->horizontalHeader()->setFont(cells);
  DBGrid1->setItemDelegate(new GridCellPainter(DBGrid1));
  DBGrid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(cells).height() + 3);
  DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  DBGrid1->verticalHeader()->setMinimumWidth(11);
  DBGrid1->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  grid_model_ = std::make_unique<GridModel>(cds3);
  grid_model_->SetFonts(cells, cells);
  grid_model_->SetEdits(&edits_);
  grid_view_ = std::make_unique<GridViewModel>(*grid_model_, cds3, &summary_.branch, &edits_);
  grid_view_->SetEditHandler([this](std::size_t row, const QString& typed) {
    bool taken = false;
    ui::RunHandler(dialogs_, [&] { taken = EditSendable(row, typed); });
    return taken;
  });
  DBGrid1->setModel(grid_view_.get());
  {
    // The least width of each column: its own, else the width of its
    // field's display size, at least its title's; the code as wide as its
    // 14 digits in bold, so that no code is ever cut. Contents widen them
    // after each run (FitGridColumns).
    const QFontMetrics metrics(cells);
    const int average = metrics.averageCharWidth();
    QFont bold = cells;
    bold.setBold(true);
    const auto& columns = GridColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      int width = columns[i].width;
      if (width == 0) {
        QFont title_font = cells;
        title_font.setBold(columns[i].bold_title);
        const int by_size = 10 * average - average / 2 + 3;
        const int by_title =
            QFontMetrics(title_font).horizontalAdvance(QString::fromUtf8(columns[i].title)) + 4;
        width = std::max(by_size, by_title);
      }
      if (std::string_view(columns[i].field) == "CODIGO") {
        width = std::max(width, QFontMetrics(bold).horizontalAdvance(QString(14, QChar('0'))) + 10);
      }
      least_widths_.push_back(width);
      DBGrid1->setColumnWidth(static_cast<int>(i), width);
    }
  }

  // Texts cut by their cell or box show whole in a tooltip.
  ShowCutTextsAsTips(DBGrid1);
  ShowCutTextAsTip(DBLookupComboBox1);
  ShowCutTextAsTip(DBLookupComboBox2);

  ShowCoverMode();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);
  BuildViewWidgets();
  BuildPeriodMenu();

  // The widgets follow the window from their design bounds on.
  anchors_ = std::make_unique<FormAnchors>(*this, *DBGrid1);
  setMinimumSize(anchors_->MinimumSize());
}

void TSimulaVenda::PlaceOnDisplay() {
  QRect area;
  if (display_area_) {
    area = *display_area_;
  } else if (const QScreen* shown_on = screen()) {
    area = shown_on->availableGeometry();
  } else {
    return;
  }
  // Room for the columns a person needs side by side: up to "Falta", the
  // view's last of them, with the row titles and a vertical scroll bar.
  const QHeaderView* titles = DBGrid1->horizontalHeader();
  const int last = titles->visualIndex(GridView::ShortfallColumn());
  int wanted = 0;
  for (int v = 0; v <= last; ++v) wanted += titles->sectionSize(titles->logicalIndex(v));
  wanted += DBGrid1->verticalHeader()->width() + 2 * DBGrid1->frameWidth() +
            DBGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
  const QSize frame_now = frameGeometry().size() - geometry().size();
  const QSize frame = frame_now.isEmpty() ? QSize(10, 40) : frame_now;
  const QSize least = anchors_->MinimumSize();
  if (const QSize room = least.boundedTo(QSize(area.width(), area.height()) - frame);
      room != minimumSize()) {
    setMinimumSize(room);
  }
  const QSize size =
      OpeningSize(anchors_->DesignSize(), least, wanted + anchors_->GridMargin(), area, frame);
  resize(size);
  const QPoint centre = area.center() - QPoint((size.width() + frame.width()) / 2,
                                               (size.height() + frame.height()) / 2);
  move(std::max(centre.x(), area.x()), std::max(centre.y(), area.y()));
}

void TSimulaVenda::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!anchors_) return;
  anchors_->Apply();
  LayOutLegend();
}

void TSimulaVenda::FitGridColumns() {
  std::vector<int> least = least_widths_;
  // "Falta" at least as wide as the other quantities; the branch's columns
  // as their titles and figures.
  least.resize(static_cast<std::size_t>(GridView::ColumnCount()), 0);
  least[static_cast<std::size_t>(GridView::ShortfallColumn())] = least_widths_.at(4);
  FitColumnsToContents(*DBGrid1, least);
}

void TSimulaVenda::ConnectHandlers() {
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn1Click); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn2Click); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn3Click); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn4Click); });
  connect(Button1, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::Button1Click); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn5Click); });
  connect(BitBtn6, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn6Click); });
  connect(Timer1, &QTimer::timeout, this, [this] { Handle(&TSimulaVenda::Timer1Timer); });
  // F5 runs "Processar" again from anywhere on the screen, never a cancel.
  auto* again = new QShortcut(QKeySequence(Qt::Key_F5), this);
  again->setContext(Qt::WindowShortcut);
  connect(again, &QShortcut::activated, this, [this] {
    if (!RunGoing() && BitBtn1->isEnabled()) Handle(&TSimulaVenda::BitBtn1Click);
  });
  ConnectDrillDowns();

  // The choice-changed rule and its triggers; the sale type by its value
  // (DBEdit2Change), whether typed or picked from the list.
  const auto changed = [this] { Handle(&TSimulaVenda::DBEdit1Change); };
  connect(DBEdit1, &QLineEdit::textChanged, this, changed);
  connect(dt1, &QDateEdit::dateChanged, this, changed);
  connect(dt2, &QDateEdit::dateChanged, this, changed);
  connect(CheckBox1, &QCheckBox::clicked, this, changed);
  connect(DBEdit2, &QLineEdit::textChanged, this, [this] { Handle(&TSimulaVenda::DBEdit2Change); });
  connect(CheckBox4, &QCheckBox::clicked, this, [this, changed] {
    ShowCoverMode();
    changed();
  });
  connect(SpinEdit1, &QSpinBox::valueChanged, this, [this, changed] {
    if (CheckBox4->isChecked()) changed();
  });
  connect(CheckBox6, &QCheckBox::clicked, this, changed);
  ConnectViewHandlers();

  // The bound widgets edit the choices record.
  connect(DBEdit1, &QLineEdit::textEdited, this,
          [this](const QString& text) { ChoiceEdited("empresa", text); });
  connect(DBEdit2, &QLineEdit::textEdited, this,
          [this](const QString& text) { ChoiceEdited("tipo", text); });
  connect(DBEdit1, &QLineEdit::editingFinished, this, [this] { ShowChoices(); });
  connect(DBEdit2, &QLineEdit::editingFinished, this, [this] { ShowChoices(); });
  connect(DBLookupComboBox1, &QComboBox::activated, this, [this, changed](int index) {
    if (!cds2.Active() || index < 0) return;
    cds2.Set("empresa", DBLookupComboBox1->itemData(index).toInt());
    ShowChoices();
    changed();
  });
  connect(DBLookupComboBox2, &QComboBox::activated, this, [this](int index) {
    if (!cds2.Active() || index < 0) return;
    cds2.Set("tipo", DBLookupComboBox2->itemData(index).toInt());
    ShowChoices();  // the code's change is the choice's
  });
}

bool TSimulaVenda::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBGrid1 && GridKeyPressed(event)) return true;
  return QDialog::eventFilter(watched, event);
}

void TSimulaVenda::keyPressEvent(QKeyEvent* event) {
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    event->accept();
    QWidget* focus = focusWidget();
    if (auto* button = qobject_cast<QPushButton*>(focus)) {
      if (button->isEnabled()) button->click();
      return;
    }
    // From a box, on to the next control, as point-of-sale screens do; from
    // the last choice (the one before "Processar") Enter runs it.
    for (QWidget* box :
         std::initializer_list<QWidget*>{DBEdit1, DBLookupComboBox1, dt1, dt2, CheckBox1, CheckBox4,
                                         SpinEdit1, CheckBox6, DBEdit2, DBLookupComboBox2, CheckBox2,
                                         CheckBox3, CheckBox5}) {
      if (focus != nullptr && (focus == box || box->isAncestorOf(focus))) {
        if (NextTabStop(box) == BitBtn1) {
          if (BitBtn1->isEnabled() && !RunGoing()) BitBtn1->click();
        } else {
          focusNextChild();
        }
        return;
      }
    }
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

QWidget* TSimulaVenda::NextTabStop(QWidget* from) const {
  for (QWidget* w = from->nextInFocusChain(); w != nullptr && w != from;
       w = w->nextInFocusChain()) {
    if (w->isWindow() || w->window() != this) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this) &&
        w->focusProxy() == nullptr) {
      // A widget inside a box (a picker's editor) belongs to the box.
      if (from->isAncestorOf(w)) continue;
      return w;
    }
  }
  return nullptr;
}

void TSimulaVenda::Handle(void (TSimulaVenda::*handler)()) {
  ui::RunHandler(dialogs_, [&] { (this->*handler)(); });
}

void TSimulaVenda::setVisible(bool visible) {
  // Sized and placed before the window exists, so that the platform is
  // told one size.
  if (visible && !placed_) {
    placed_ = true;
    PlaceOnDisplay();
  }
  QDialog::setVisible(visible);
}

void TSimulaVenda::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  Handle(&TSimulaVenda::FormShow);
  // Ready to type the branch's number.
  if (!Timer1->isActive()) DBEdit1->setFocus(Qt::OtherFocusReason);
}

void TSimulaVenda::done(int result) {
  if (run_ && !MayCloseDuringRun()) return;
  if (busy_) return;  // a running step ends first
  if (!closed_) {
    // An error in the close step cancels the close.
    if (!ui::RunHandler(dialogs_, [this] { FormClose(); })) return;
    closed_ = true;
    CloseDrillDowns();
    if (branch_link_) branch_link_->Drop();
  }
  QDialog::done(result);
}

void TSimulaVenda::BitBtn2Click() { close(); }

void TSimulaVenda::Timer1Timer() { close(); }

void TSimulaVenda::SetTotalCaption(double total) {
  total_caption_ = ui::FormatFloat(kQuantityPicture, total);
  ShowViewLegend();
}

void TSimulaVenda::SetCommandsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           BitBtn1, BitBtn3, BitBtn4, BitBtn5, BitBtn6, Button1, DBEdit1, DBLookupComboBox1, dt1,
           dt2, CheckBox1, DBEdit2, DBLookupComboBox2, CheckBox4, CheckBox6}) {
    w->setEnabled(enabled);
  }
  // The deduct box and the days follow the cover mode.
  CheckBox1->setEnabled(enabled && !CheckBox4->isChecked());
  SpinEdit1->setEnabled(enabled && CheckBox4->isChecked());
}

void TSimulaVenda::ShowCoverMode() {
  const bool cover = CheckBox4->isChecked();
  if (cover != cover_shown_) {
    // The deduct box is off while the cover holds: what it showed comes
    // back with the default mode.
    if (cover) {
      deduct_before_cover_ = CheckBox1->isChecked();
      CheckBox1->setChecked(false);
    } else {
      CheckBox1->setChecked(deduct_before_cover_);
    }
    cover_shown_ = cover;
  }
  CheckBox1->setToolTip(cover ? QString::fromUtf8(rules::kCoverDeducts) : QString());
  CheckBox1->setEnabled(!cover);
  SpinEdit1->setEnabled(cover);
}

void TSimulaVenda::SetBusy(bool busy) {
  busy_ = busy;
  SetCommandsEnabled(!busy);
  BitBtn2->setEnabled(!busy);
}

void TSimulaVenda::ChoiceEdited(const char* field, const QString& text) {
  if (!cds2.Active()) return;
  const auto value = env::ParseInt32(text.trimmed().toStdString());
  if (value) {
    cds2.Set(field, *value);
  } else {
    cds2.Set(field, memtable::Value{});
  }
  // The name beside the code follows it; the code stays as typed.
  if (std::string_view(field) == "empresa") {
    FillBranchLookup();
  } else {
    FillSaleTypeLookup();
  }
}

namespace {

// Puts the lookup list on the entry whose key is the value (no entry: empty).
void PickKey(QComboBox* box, const memtable::Value& value) {
  int index = -1;
  if (const auto* key = std::get_if<std::int32_t>(&value)) index = box->findData(*key);
  box->setCurrentIndex(index);
}

void FillLookup(QComboBox* box, const memtable::Table& table, const char* key, const char* name) {
  if (box->count() == 0 && table.Active()) {
    const std::size_t k = table.FieldIndex(key);
    const std::size_t n = table.FieldIndex(name);
    for (std::size_t row = 0; row < table.StoredRowCount(); ++row) {
      const memtable::Value id = table.ValueAt(row, k);
      const memtable::Value text = table.ValueAt(row, n);
      const auto* number = std::get_if<std::int32_t>(&id);
      const auto* label = std::get_if<std::string>(&text);
      box->addItem(label ? QString::fromStdString(*label) : QString(),
                   number ? QVariant(*number) : QVariant());
    }
  }
}

}  // namespace

void TSimulaVenda::FillBranchLookup() {
  FillLookup(DBLookupComboBox1, cds1, "NUMERO", "nome");
  PickKey(DBLookupComboBox1, cds2.Active() ? cds2.Get("empresa") : memtable::Value{});
}

void TSimulaVenda::FillSaleTypeLookup() {
  FillLookup(DBLookupComboBox2, Table1, "CODIGO", "DESCRICAO");
  PickKey(DBLookupComboBox2, cds2.Active() ? cds2.Get("tipo") : memtable::Value{});
}

void TSimulaVenda::ShowChoices() {
  const auto text_of = [this](const char* field) -> QString {
    if (!cds2.Active() || cds2.IsNull(field)) return {};
    const memtable::FieldDef& def = cds2.Field(field);
    const double value = cds2.AsInteger(field);
    return QString::fromStdString(def.display_format.empty()
                                      ? std::to_string(cds2.AsInteger(field))
                                      : ui::FormatFloat(def.display_format, value));
  };
  if (DBEdit1->text() != text_of("empresa")) DBEdit1->setText(text_of("empresa"));
  if (DBEdit2->text() != text_of("tipo")) DBEdit2->setText(text_of("tipo"));
  FillBranchLookup();
  FillSaleTypeLookup();
}

ProcessChoices TSimulaVenda::ChoicesShown() const {
  ProcessChoices choices;
  if (cds2.Active() && !cds2.IsNull("empresa")) choices.branch_number = cds2.AsInteger("empresa");
  choices.branch_name_shown = DBLookupComboBox1->currentText().toStdString();
  const auto day = [](const QDate& d) {
    return env::Date{std::chrono::year{d.year()},
                     std::chrono::month{static_cast<unsigned>(d.month())},
                     std::chrono::day{static_cast<unsigned>(d.day())}};
  };
  choices.start = day(dt1->date());
  choices.end = day(dt2->date());
  choices.deduct_shipped = CheckBox1->isChecked();
  if (CheckBox4->isChecked()) choices.cover_days = SpinEdit1->value();
  choices.deduct_pending = CheckBox6->isChecked();
  choices.sale_type_code = DBEdit2->text().toStdString();
  choices.sale_type_named = !DBLookupComboBox2->currentText().isEmpty();
  return choices;
}

}  // namespace replenishment
