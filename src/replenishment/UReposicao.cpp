// The widgets of TSimulaVenda, laid out at the screen's fixed bounds (96 dpi).
#include "replenishment/UReposicao.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include "directory/uquorin_param.h"
#include "platform/env/numbers.h"
#include "platform/ui/format.h"
#include "platform/ui/handler.h"
#include "platform/ui/qt_dialogs.h"
#include "replenishment/grid_model.h"
#include "replenishment/UReposicao_run.h"
#include "replenishment/grid_view_model.h"
#include "replenishment/quotation_handoff.h"
#include "replenishment/screen_input.h"
#include "replenishment/screen_look.h"
#include "replenishment/tables.h"

namespace replenishment {
namespace {

// A filled or outlined rectangle, square or rounded, as the toolkit's shape.
class ShapeWidget : public QWidget {
 public:
  ShapeWidget(QWidget* parent, bool rounded, QColor outline, QColor fill)
      : QWidget(parent), rounded_(rounded), outline_(outline), fill_(fill) {
    // The shapes are decoration, so a click on one goes through to the window beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, rounded_);
    p.setPen(QPen(outline_, 1));
    // An invalid colour, which {} gives, stands for no fill: the shape is then an outline and what
    // lies behind it shows.
    p.setBrush(fill_.isValid() ? QBrush(fill_) : QBrush(Qt::NoBrush));
    // A pen one pixel wide is centred on its path, so the path is drawn in by half a pixel to keep
    // the whole line inside the widget: at 23 by 14 it runs from 0.5 to 22.5 and from 0.5 to 13.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (rounded_) {
      // The toolkit rounds with a quarter of the shorter side.
      const double radius = std::min(width(), height()) / 4.0;
      // For the 1033 by 31 frame the shorter side gives 31 / 4 = 7.75 pixels.
      p.drawRoundedRect(r, radius, radius);
    } else {
      p.drawRect(r);
    }
  }

 private:
  bool rounded_;
  QColor outline_;
  QColor fill_;
};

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
      // A selected cell is drawn with HighlightedText and any other with Text, so both are set;
      // with Text alone a cell would lose its colour on being selected.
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

// The font has to be set before adjustSize, which measures the text with it. Only the top left
// corner is given, so the right edge depends on the font.
QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top, const QFont& font) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setFont(font);
  label->adjustSize();
  label->move(left, top);
  return label;
}

// For example, "dd/mm/yyyy" becomes "dd/MM/yyyy"; left as it was, Qt would show minutes in the
// month's place.
QString QtDateForm(const std::string& short_date) {
  // The toolkit's "m" is the month; Qt's month is "M".
  QString form;
  for (const char c : short_date) form += c == 'm' ? QChar('M') : QChar::fromLatin1(c);
  return form;
}

}  // namespace

// When the caller passes no dialogs, dialogs_ refers to the object held by own_dialogs_, which
// therefore has to be initialised first. Dialogs passed in stay the caller's and have to outlive
// the screen.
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
  // The order matters: fonts are registered before widgets ask for them, and the handlers are
  // connected once the widgets exist, so the values set while building do not reach them.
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
  // The lambdas were connected with this as their context object, so this call drops them too. The
  // search takes in children of children.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  // The view lets go of the model before the model and the grid go.
  DBGrid1->setModel(nullptr);
}

// Each widget has this screen as its parent, directly or through another widget, and is deleted
// with it. Widgets made later lie above earlier ones, so a frame or shape is created before the
// controls that sit on it.
void TSimulaVenda::BuildWidgets() {
  setWindowTitle(QStringLiteral("Reposição de Estoque"));
  // CustomizeWindowHint switches off the default title bar set, so the window has just the parts
  // named here: a title, the system menu and a close button, and no maximise or help button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(1044, 614);
  setAutoFillBackground(true);
  QPalette face = palette();
  face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
  setPalette(face);
  // Month and weekday names and the calendar in Portuguese whatever the
  // system's language.
  setLocale(ScreenLocale());
  const QFont base = ScreenFont("Tahoma", 16);
  const QFont small = ScreenFont("Tahoma", 13);
  setFont(base);

  const QColor outline = ColourNumber(rules::kBandOutlineColour);
  Shape1 = new ShapeWidget(this, true, outline, {});
  Shape1->setGeometry(5, 5, 1033, 31);
  Label15 = new QLabel(QStringLiteral("Reposição de Estoque"), this);
  Label15->setFont(ScreenFont("MS Sans Serif", 16, true));
  Label15->setAlignment(Qt::AlignCenter);
  Label15->setStyleSheet(QStringLiteral("color: navy"));
  Label15->setGeometry(16, 10, 183, 20);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel1->setGeometry(5, 38, 1032, 99);

  Label2 = MakeLabel(this, "Para Empresa:", 16, 47, base);
  DBEdit1 = new QLineEdit(this);
  DBEdit1->setGeometry(120, 45, 28, 27);
  // Lets in whole numbers only. The box can still be emptied while typing, and ChoiceEdited then
  // stores an empty value.
  DBEdit1->setValidator(new QIntValidator(DBEdit1));
  DBLookupComboBox1 = new QComboBox(this);
  DBLookupComboBox1->setGeometry(149, 45, 164, 27);

  Label3 = MakeLabel(this, "Período:", 16, 81, base);
  const QString date_form = QtDateForm(ui::CurrentFormat().short_date);
  dt1 = new DatePicker(this);
  dt1->setGeometry(120, 78, 111, 27);
  Label4 = MakeLabel(this, "à", 238, 81, base);
  dt2 = new DatePicker(this);
  dt2->setGeometry(256, 78, 111, 27);
  for (QDateEdit* picker : {dt1, dt2}) picker->setDisplayFormat(date_form);

  CheckBox1 = new QCheckBox(QStringLiteral("Descontar envios já efetivados"), this);
  CheckBox1->setGeometry(121, 111, 240, 17);
  Label5 = MakeLabel(this, "- do tipo:", 360, 110, base);
  Label6 = MakeLabel(this, "Opcional (vazio para todos)", 428, 94, ScreenFont("Tahoma", 11));
  Label6->setStyleSheet(QStringLiteral("color: green"));
  DBEdit2 = new QLineEdit(this);
  DBEdit2->setFont(small);
  DBEdit2->setGeometry(428, 109, 27, 24);
  DBEdit2->setValidator(new QIntValidator(DBEdit2));
  DBLookupComboBox2 = new QComboBox(this);
  DBLookupComboBox2->setFont(small);
  DBLookupComboBox2->setGeometry(456, 109, 164, 24);

  BitBtn1 = new QPushButton(ProcessImage(), QStringLiteral("Processar"), this);
  BitBtn1->setFont(ScreenFont("Tahoma", 16, true));
  BitBtn1->setIconSize(QSize(24, 24));
  BitBtn1->setGeometry(622, 104, 130, 32);

  DBGrid1 = new QTableView(this);
  DBGrid1->setGeometry(5, 139, 1033, 406);
  DBGrid1->setFont(small);
  DBGrid1->horizontalHeader()->setFont(small);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
  // A view does not own its delegate, so the grid is made its parent to delete it.
  DBGrid1->setItemDelegate(new GridCellPainter(DBGrid1));
  DBGrid1->setWordWrap(false);
  DBGrid1->setTextElideMode(Qt::ElideNone);  // a long text is cut at the cell, as the toolkit does
  DBGrid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(small).height() + 3);
  DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  DBGrid1->verticalHeader()->setMinimumWidth(11);
  DBGrid1->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // Though hidden, the vertical header still sets the row height through the section size given
  // above.
  DBGrid1->verticalHeader()->hide();
  // Built from the inside out: the model reads cds3, the view model wraps that model, and the grid
  // shows the wrapper.
  grid_model_ = std::make_unique<GridModel>(cds3);
  grid_model_->SetFonts(small, small);
  grid_view_ = std::make_unique<GridViewModel>(*grid_model_, cds3);
  DBGrid1->setModel(grid_view_.get());
  {
    // Columns without a width take the width of their field's display size,
    // at least their title's.
    const QFontMetrics cells(small);
    const int average = cells.averageCharWidth();
    const auto& columns = GridColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      int width = columns[i].width;
      if (width == 0) {
        QFont title_font = small;
        // Measured in the weight it is drawn in, as a bold title is usually wider.
        title_font.setBold(columns[i].bold_title);
        const int by_size = 10 * average - average / 2 + 3;
        const int by_title =
            QFontMetrics(title_font).horizontalAdvance(QString::fromUtf8(columns[i].title)) + 4;
        // With an average character of 7 pixels the size gives 70 - 3 + 3 = 70; a title 75 pixels
        // wide needs 75 + 4 = 79, so the column gets 79.
        width = std::max(by_size, by_title);
      }
      DBGrid1->setColumnWidth(static_cast<int>(i), width);
    }
  }

  Bevel2 = new QFrame(this);
  Bevel2->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel2->setGeometry(6, 545, 1031, 26);
  Shape3 = new ShapeWidget(this, false, Qt::black, ColourNumber(rules::kPossibleColour));
  Shape3->setGeometry(13, 551, 23, 14);
  Label1 = MakeLabel(this, "Possibilidade de Envio", 40, 550, small);
  Shape4 = new ShapeWidget(this, false, Qt::black, ColourNumber(rules::kShortStockColour));
  Shape4->setGeometry(181, 551, 23, 14);
  Label7 = MakeLabel(this, "Estoque Insuficiente", 208, 550, small);
  Label9 = MakeLabel(this, "Total:", 904, 549, small);
  qtd = MakeLabel(this, "0", 1006, 547, ScreenFont("Tahoma", 16, true));
  qtd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The right edge is remembered because the label is as wide as its text: SetTotalCaption keeps
  // this edge still and lets longer numbers grow to the left.
  qtd_right_ = qtd->x() + qtd->width();

  Shape2 = new ShapeWidget(this, true, outline, {});
  Shape2->setGeometry(5, 572, 1033, 39);
  BitBtn2 = new QPushButton(ExitImage(), QStringLiteral("&Sair"), this);
  BitBtn2->setIconSize(QSize(25, 25));
  BitBtn2->setGeometry(12, 573, 73, 36);
  BitBtn3 = new QPushButton(SpreadsheetImage(false), QStringLiteral("Excel Resumido"), this);
  BitBtn3->setIconSize(QSize(32, 32));
  BitBtn3->setGeometry(136, 573, 169, 36);
  BitBtn4 = new QPushButton(SpreadsheetImage(true), QStringLiteral("Excel Completo"), this);
  BitBtn4->setIconSize(QSize(32, 32));
  BitBtn4->setGeometry(328, 573, 169, 36);
  Button1 = new QPushButton(QuotationImage(), QStringLiteral("Gerar Orçamento"), this);
  Button1->setIconSize(QSize(24, 24));
  Button1->setGeometry(759, 573, 168, 36);
  pb1 = new QProgressBar(this);
  pb1->setGeometry(934, 581, 97, 17);
  pb1->setTextVisible(false);
  pb1->setRange(0, 100);
  pb1->setValue(0);
  progress_ = std::make_unique<ui::QtProgress>(*pb1);

  // No button is a default button: Enter in a box presses none of them.
  for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, Button1}) {
    // In a QDialog push buttons are auto-default from the start, so each has to be switched off.
    // What Enter does is decided in keyPressEvent.
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  // Texts cut by their cell or box show whole in a tooltip.
  ShowCutTextsAsTips(DBGrid1);
  ShowCutTextAsTip(DBLookupComboBox1);
  ShowCutTextAsTip(DBLookupComboBox2);

  Timer1 = new QTimer(this);
  // The timer is set up but not started here. When it fires, Timer1Timer closes the screen.
  Timer1->setInterval(100);

  // Named as the handlers name them, so a host or a test can find them.
  const std::pair<QObject*, const char*> names[] = {
      {this, "SimulaVenda"},
      {Shape1, "Shape1"},
      {Label15, "Label15"},
      {Bevel1, "Bevel1"},
      {Label2, "Label2"},
      {DBEdit1, "DBEdit1"},
      {DBLookupComboBox1, "DBLookupComboBox1"},
      {Label3, "Label3"},
      {dt1, "dt1"},
      {Label4, "Label4"},
      {dt2, "dt2"},
      {CheckBox1, "CheckBox1"},
      {Label5, "Label5"},
      {Label6, "Label6"},
      {DBEdit2, "DBEdit2"},
      {DBLookupComboBox2, "DBLookupComboBox2"},
      {BitBtn1, "BitBtn1"},
      {DBGrid1, "DBGrid1"},
      {Bevel2, "Bevel2"},
      {Shape3, "Shape3"},
      {Label1, "Label1"},
      {Shape4, "Shape4"},
      {Label7, "Label7"},
      {Label9, "Label9"},
      {qtd, "qtd"},
      {Shape2, "Shape2"},
      {BitBtn2, "BitBtn2"},
      {BitBtn3, "BitBtn3"},
      {BitBtn4, "BitBtn4"},
      {Button1, "Button1"},
      {pb1, "pb1"},
      {Timer1, "Timer1"},
  };
  for (const auto& [object, name] : names) object->setObjectName(QString::fromUtf8(name));

  // Tab order: "&Sair" first, then the choices, the grid and the commands.
  QWidget* order[] = {BitBtn2, DBEdit1,           DBLookupComboBox1, dt1,     dt2,     CheckBox1,
                      DBEdit2, DBLookupComboBox2, DBGrid1,           BitBtn1, Button1, BitBtn3,
                      BitBtn4};
  // Each call places one control right after the one before it, so the pairs have to be linked
  // from first to last.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  BuildViewWidgets();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    // Centred in the area the taskbar leaves free: with 1920 by 1040 available from the origin,
    // the centre (959, 519) less (522, 307) puts the corner at (437, 212).
    move(desktop.center() - QPoint(width() / 2, height() / 2));
  }
}

// The button, timer and choice-changed handlers run through Handle, because an exception must not
// travel up through Qt's event loop. Each connection names this as context, which is what the
// destructor relies on to cut them.
void TSimulaVenda::ConnectHandlers() {
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn1Click); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn2Click); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn3Click); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::BitBtn4Click); });
  connect(Button1, &QPushButton::clicked, this, [this] { Handle(&TSimulaVenda::Button1Click); });
  connect(Timer1, &QTimer::timeout, this, [this] { Handle(&TSimulaVenda::Timer1Timer); });
  ConnectDrillDowns();

  // The choice-changed rule and its triggers; DBEdit2 counts a click into
  // the box, not its text, since the typed code is what a quotation carries.
  const auto changed = [this] { Handle(&TSimulaVenda::DBEdit1Change); };
  // Unlike textEdited below, textChanged also fires when ShowChoices sets the text. A branch
  // picked in the list can therefore run the rule twice, once through this box and once directly,
  // so the rule has to bear repetition.
  connect(DBEdit1, &QLineEdit::textChanged, this, changed);
  connect(dt1, &QDateEdit::dateChanged, this, changed);
  connect(dt2, &QDateEdit::dateChanged, this, changed);
  // clicked comes from the user alone; a setChecked in code does not run the rule.
  connect(CheckBox1, &QCheckBox::clicked, this, changed);
  // A line edit has no signal for a mouse press, so eventFilter watches for it.
  DBEdit2->installEventFilter(this);
  ConnectViewHandlers();

  // The bound widgets edit the choices record.
  connect(DBEdit1, &QLineEdit::textEdited, this,
          [this](const QString& text) { ChoiceEdited("empresa", text); });
  // textEdited fires for typing but not for setText, so ShowChoices can rewrite the box without
  // storing the value again.
  connect(DBEdit2, &QLineEdit::textEdited, this,
          [this](const QString& text) { ChoiceEdited("tipo", text); });
  // While typing, the text is left alone; when the box is left or Enter is pressed it takes the
  // record's form, so 007 becomes 7 if the field has no display format.
  connect(DBEdit1, &QLineEdit::editingFinished, this, [this] { ShowChoices(); });
  connect(DBEdit2, &QLineEdit::editingFinished, this, [this] { ShowChoices(); });
  // activated fires for a pick by the user and not for setCurrentIndex, so PickKey does not come
  // back here. The key goes into the record first, then ShowChoices brings the code box in line,
  // and the rule runs last on the finished state.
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

// Sees the events of the watched widgets before they do. The press on DBEdit2 runs the rule and
// still reaches the box, which needs it to place the cursor; a key that GridKeyPressed takes stops
// here and the grid does not get it.
bool TSimulaVenda::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBEdit2 && event->type() == QEvent::MouseButtonPress) {
    Handle(&TSimulaVenda::DBEdit1Change);
  }
  if (watched == DBGrid1 && GridKeyPressed(event)) return true;
  return QDialog::eventFilter(watched, event);
}

// Receives the keys that the focused widget has not used up. Enter and Escape are dealt with here
// and not passed to QDialog, which would press a default button or close the screen.
void TSimulaVenda::keyPressEvent(QKeyEvent* event) {
  // The Enter key of the number pad carries KeypadModifier, so that flag is masked out;
  // Shift+Enter or Ctrl+Enter does not count as plain.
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
         std::initializer_list<QWidget*>{DBEdit1, DBLookupComboBox1, dt1, dt2, CheckBox1, DBEdit2,
                                         DBLookupComboBox2, CheckBox2, CheckBox3}) {
      // The focus may be on an editor inside a compound control, so a descendant counts as the
      // control itself.
      if (focus != nullptr && (focus == box || box->isAncestorOf(focus))) {
        focusNextChild();
        return;
      }
    }
    // Enter anywhere else, such as in the grid, has been accepted above and does nothing.
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    EscapePressed();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Does nothing, so Escape leaves the screen open.
void TSimulaVenda::EscapePressed() {}

// Lets one of the screen's methods run under RunHandler, which shows an escaping error. The result
// is dropped: callers carry on in the same way after an error.
void TSimulaVenda::Handle(void (TSimulaVenda::*handler)()) {
  ui::RunHandler(dialogs_, [&] { (this->*handler)(); });
}

void TSimulaVenda::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  // Set before FormShow runs: a message box opened there processes events, and a further show
  // event must not start it again. It also means that FormShow is not retried after an error.
  shown_ = true;
  Handle(&TSimulaVenda::FormShow);
}

// The exit button, the timer and the title bar all lead here, since QDialog turns a close into a
// reject and that into done. Returning without the base call keeps the screen open, and a later
// close goes through the same checks again.
void TSimulaVenda::done(int result) {
  if (run_ && !MayCloseDuringRun()) return;
  if (busy_) return;  // a running step ends first
  if (!closed_) {
    // An error in the close step cancels the close.
    if (!ui::RunHandler(dialogs_, [this] { FormClose(); })) return;
    // Set only after FormClose has succeeded, so it runs again after a failed attempt but not
    // after a completed one. The drill-downs are closed past this point, so a cancelled close
    // leaves them open.
    closed_ = true;
    CloseDrillDowns();
  }
  QDialog::done(result);
}

void TSimulaVenda::BitBtn2Click() { close(); }

void TSimulaVenda::Timer1Timer() { close(); }

// The label is resized to the new text and then moved so that its right edge stays put: with the
// edge at 1016, a text 40 pixels wide starts at 976 and one 10 pixels wide at 1006.
void TSimulaVenda::SetTotalCaption(const std::string& caption) {
  qtd->setText(QString::fromStdString(caption));
  qtd->adjustSize();
  qtd->move(qtd_right_ - qtd->width(), qtd->y());
}

// The exit button is left out on purpose: SetBusy handles it separately, so the choices and
// commands can be locked while the user may still leave.
void TSimulaVenda::SetCommandsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtn1, BitBtn3, BitBtn4, Button1, DBEdit1,
                                                    DBLookupComboBox1, dt1, dt2, CheckBox1, DBEdit2,
                                                    DBLookupComboBox2}) {
    w->setEnabled(enabled);
  }
}

void TSimulaVenda::SetBusy(bool busy) {
  // Disabling the exit button is not enough, since the title bar can still ask for a close while a
  // step lets events through; done() reads this flag and refuses.
  busy_ = busy;
  SetCommandsEnabled(!busy);
  BitBtn2->setEnabled(!busy);
}

// Runs at each keystroke and keeps the record in step with the box: typing 12 stores 1 and then
// 12, and the list beside it follows both times.
void TSimulaVenda::ChoiceEdited(const char* field, const QString& text) {
  if (!cds2.Active()) return;
  const auto value = env::ParseInt32(text.trimmed().toStdString());
  if (value) {
    cds2.Set(field, *value);
  } else {
    // Text that is no 32-bit number, an emptied box included, stores an empty value, which also
    // clears the list beside it.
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
  // findData gives -1 for a key that is not in the list, so an unknown code blanks the list just
  // as a missing one does: with entries 1 and 2, code 99 shows no name.
  if (const auto* key = std::get_if<std::int32_t>(&value)) index = box->findData(*key);
  box->setCurrentIndex(index);
}

// Fills the list once, on the first call that finds the table open, and later calls return at
// once. Rows added to the table after that do not appear unless the box is cleared first.
void FillLookup(QComboBox* box, const memtable::Table& table, const char* key, const char* name) {
  if (box->count() == 0 && table.Active()) {
    const std::size_t k = table.FieldIndex(key);
    const std::size_t n = table.FieldIndex(name);
    for (std::size_t row = 0; row < table.StoredRowCount(); ++row) {
      const memtable::Value id = table.ValueAt(row, k);
      const memtable::Value text = table.ValueAt(row, n);
      const auto* number = std::get_if<std::int32_t>(&id);
      const auto* label = std::get_if<std::string>(&text);
      // A row without a text or a number still gets its entry, with an empty label or without a
      // key; PickKey cannot find an entry that has no key.
      box->addItem(label ? QString::fromStdString(*label) : QString(),
                   number ? QVariant(*number) : QVariant());
    }
  }
}

}  // namespace

void TSimulaVenda::FillBranchLookup() {
  // Filling comes before picking, because a key can be found only among entries already in the
  // list.
  FillLookup(DBLookupComboBox1, cds1, "NUMERO", "nome");
  PickKey(DBLookupComboBox1, cds2.Active() ? cds2.Get("empresa") : memtable::Value{});
}

void TSimulaVenda::FillSaleTypeLookup() {
  FillLookup(DBLookupComboBox2, Table1, "CODIGO", "DESCRICAO");
  // With the choices table closed there is no value to look for, and the list is left blank.
  PickKey(DBLookupComboBox2, cds2.Active() ? cds2.Get("tipo") : memtable::Value{});
}

// Carries the record to the widgets, the reverse of ChoiceEdited: both code boxes first, then both
// lists. A null field or a closed table gives an empty box.
void TSimulaVenda::ShowChoices() {
  const auto text_of = [this](const char* field) -> QString {
    if (!cds2.Active() || cds2.IsNull(field)) return {};
    const memtable::FieldDef& def = cds2.Field(field);
    const double value = cds2.AsInteger(field);
    return QString::fromStdString(def.display_format.empty()
                                      ? std::to_string(cds2.AsInteger(field))
                                      : ui::FormatFloat(def.display_format, value));
  };
  // Compared first because setText moves the cursor to the end and clears the undo history even
  // when the text is the same.
  if (DBEdit1->text() != text_of("empresa")) DBEdit1->setText(text_of("empresa"));
  if (DBEdit2->text() != text_of("tipo")) DBEdit2->setText(text_of("tipo"));
  FillBranchLookup();
  FillSaleTypeLookup();
}

// Gathers what a run needs at the moment of the call. The branch number comes from the record and
// is left at its default when null; the names, dates and check mark are read from the widgets.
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
  // The code is taken as the text in the box and not from the record, so an unknown code still
  // goes along: 7 without a matching entry gives the code "7" with sale_type_named false, and an
  // empty box gives an empty code.
  choices.sale_type_code = DBEdit2->text().toStdString();
  choices.sale_type_named = !DBLookupComboBox2->currentText().isEmpty();
  return choices;
}

}  // namespace replenishment
