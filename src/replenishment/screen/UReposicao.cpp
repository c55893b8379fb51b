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
#include <QScreen>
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
#include "replenishment/screen/UReposicao_run.h"
#include "replenishment/screen/screen_input.h"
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
  // The widgets outlive this class's members (QWidget deletes them later):
  // no handler may run on their last signals, such as a focus change.
  DBEdit2->removeEventFilter(this);
  DBGrid1->removeEventFilter(this);
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  // The view lets go of the model before the model and the grid go.
  DBGrid1->setModel(nullptr);
}

void TSimulaVenda::BuildWidgets() {
  setupUi(this);
  UseScreenFonts(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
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
  qtd_right_ = qtd->x() + qtd->width();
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
  grid_view_ = std::make_unique<GridViewModel>(*grid_model_, cds3, &summary_.branch);
  DBGrid1->setModel(grid_view_.get());
  {
    // Columns without a width take the width of their field's display size,
    // at least their title's.
    const QFontMetrics metrics(cells);
    const int average = metrics.averageCharWidth();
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

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    move(desktop.center() - QPoint(width() / 2, height() / 2));
  }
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
  ConnectDrillDowns();

  // The choice-changed rule and its triggers; DBEdit2 counts a click into
  // the box, not its text, since the typed code is what a quotation carries.
  const auto changed = [this] { Handle(&TSimulaVenda::DBEdit1Change); };
  connect(DBEdit1, &QLineEdit::textChanged, this, changed);
  connect(dt1, &QDateEdit::dateChanged, this, changed);
  connect(dt2, &QDateEdit::dateChanged, this, changed);
  connect(CheckBox1, &QCheckBox::clicked, this, changed);
  connect(CheckBox4, &QCheckBox::clicked, this, [this, changed] {
    ShowCoverMode();
    changed();
  });
  connect(SpinEdit1, &QSpinBox::valueChanged, this, [this, changed] {
    if (CheckBox4->isChecked()) changed();
  });
  connect(CheckBox5, &QCheckBox::clicked, this, changed);
  DBEdit2->installEventFilter(this);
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
  connect(DBLookupComboBox2, &QComboBox::activated, this, [this, changed](int index) {
    if (!cds2.Active() || index < 0) return;
    cds2.Set("tipo", DBLookupComboBox2->itemData(index).toInt());
    ShowChoices();
    changed();
  });
}

bool TSimulaVenda::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBEdit2 && event->type() == QEvent::MouseButtonPress) {
    Handle(&TSimulaVenda::DBEdit1Change);
  }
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
    // From a box, on to the next control, as point-of-sale screens do.
    for (QWidget* box :
         std::initializer_list<QWidget*>{DBEdit1, DBLookupComboBox1, dt1, dt2, CheckBox1, CheckBox4,
                                         SpinEdit1, CheckBox5, DBEdit2, DBLookupComboBox2, CheckBox2,
                                         CheckBox3}) {
      if (focus != nullptr && (focus == box || box->isAncestorOf(focus))) {
        focusNextChild();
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

void TSimulaVenda::Handle(void (TSimulaVenda::*handler)()) {
  ui::RunHandler(dialogs_, [&] { (this->*handler)(); });
}

void TSimulaVenda::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  Handle(&TSimulaVenda::FormShow);
}

void TSimulaVenda::done(int result) {
  if (run_ && !MayCloseDuringRun()) return;
  if (busy_) return;  // a running step ends first
  if (!closed_) {
    // An error in the close step cancels the close.
    if (!ui::RunHandler(dialogs_, [this] { FormClose(); })) return;
    closed_ = true;
    CloseDrillDowns();
  }
  QDialog::done(result);
}

void TSimulaVenda::BitBtn2Click() { close(); }

void TSimulaVenda::Timer1Timer() { close(); }

void TSimulaVenda::SetTotalCaption(double total) {
  qtd->setText(QString::fromStdString(ui::FormatFloat(kQuantityPicture, total)));
  qtd->adjustSize();
  qtd->move(qtd_right_ - qtd->width(), qtd->y());
}

void TSimulaVenda::SetCommandsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           BitBtn1, BitBtn3, BitBtn4, BitBtn5, BitBtn6, Button1, DBEdit1, DBLookupComboBox1, dt1,
           dt2, CheckBox1, DBEdit2, DBLookupComboBox2, CheckBox4, CheckBox5}) {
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
  choices.deduct_pending = CheckBox5->isChecked();
  choices.sale_type_code = DBEdit2->text().toStdString();
  choices.sale_type_named = !DBLookupComboBox2->currentText().isEmpty();
  return choices;
}

}  // namespace replenishment
