// The screen under the keyboard and the mouse, as a user meets it: bold
// texts drawn bold, Enter and Esc that close nothing, date pickers that take
// typing, a calendar in Portuguese, tooltips for cut texts.
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "replenishment/grid/grid_model.h"
#include "replenishment/screen/screen_look.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

// Dark pixels of text drawn black on white in font.
int Ink(const QString& text, const QFont& font) {
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
  }
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  }
  return dark;
}

QFont Regular(QFont font) {
  font.setBold(false);
  return font;
}

TEST_F(ScreenTest, BoldTextsAreDrawnBoldAndFitTheirBounds) {
  auto& s = Show();
  SaveShot("bold");
  const QFont title = s.GridModelOf().headerData(7, Qt::Horizontal, Qt::FontRole).value<QFont>();
  // What the colouring rule makes of the grid's cell font.
  const QFont cell = replenishment::ScreenFont("Tahoma", 13, true);
  struct Case {
    const char* what;
    QFont font;
    QString text;
  } cases[] = {
      {"Label15", s.Label15->font(), s.Label15->text()},
      {"Processar", s.BitBtn1->font(), s.BitBtn1->text()},
      {"qtd", s.qtd->font(), QStringLiteral("12.345")},
      {"grid title", title, QStringLiteral("Saldo à Enviar")},
      {"bold cell", cell, QStringLiteral("1.234,5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.font.bold());
    const int bold = Ink(c.text, c.font);
    const int regular = Ink(c.text, Regular(c.font));
    EXPECT_GT(bold, regular * 13 / 10) << bold << " against " << regular;
  }

  // The widths the bounds rely on.
  EXPECT_LE(QFontMetrics(s.Label15->font()).horizontalAdvance(s.Label15->text()),
            s.Label15->width());
  EXPECT_LE(s.BitBtn1->sizeHint().width(), s.BitBtn1->width());
  const QHeaderView* header = s.DBGrid1->horizontalHeader();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int column : {7, 8, 9}) {
    const QString text =
        s.GridModelOf().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    SCOPED_TRACE(text.toStdString());
    EXPECT_LE(QFontMetrics(title).horizontalAdvance(text) + 2 * margin,
              header->sectionSize(column));
  }
  // A bold quantity in the 96-pixel "Saldo à Enviar" column.
  EXPECT_LE(QFontMetrics(cell).horizontalAdvance(QStringLiteral("99.999,999")) + 6,
            header->sectionSize(9));
  // A large total keeps clear of "Total:".
  s.qtd->setText(QStringLiteral("999.999,999"));
  s.qtd->adjustSize();
  EXPECT_LE(s.qtd->width(), s.Bevel2->geometry().right() - s.Label9->geometry().right());
}

// The form names fonts in pixels, which Designer cannot: each widget gets
// its height whatever the screen's dots per inch, and a fitted label is as
// wide as its text in that font.
TEST_F(ScreenTest, TheFormsFontsHaveTheirPixelHeightsAndItsLabelsFitTheirTexts) {
  auto& s = Show();
  const struct {
    const QWidget* widget;
    int pixels;
    bool bold;
  } cases[] = {
      {&s, 16, false},        {s.Label2, 16, false},  {s.Label15, 16, true},
      {s.Label6, 11, false},  {s.DBEdit2, 13, false}, {s.BitBtn1, 16, true},
      {s.DBGrid1, 13, false}, {s.qtd, 16, true},      {s.Label17, 13, false},
      {s.Label8, 13, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.widget->objectName().toStdString());
    EXPECT_EQ(c.widget->font().family().toStdString(), "Tahoma");
    EXPECT_EQ(c.widget->font().pixelSize(), c.pixels);
    EXPECT_EQ(c.widget->font().bold(), c.bold);
  }
  for (const QLabel* label : {s.Label2, s.Label6, s.Label1, s.Label16, s.Label17, s.falta}) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->size(), label->sizeHint());
  }
}

TEST_F(ScreenTest, EnterMovesOnFromEachBoxAndPressesOnlyAFocusedButton) {
  auto& s = Show();
  for (QPushButton* b : {s.BitBtn1, s.BitBtn2, s.BitBtn3, s.BitBtn4, s.BitBtn5, s.BitBtn6, s.Button1}) {
    EXPECT_FALSE(b->isDefault() || b->autoDefault()) << b->objectName().toStdString();
  }
  // The search box keeps Enter to itself; Enter in the last choice runs
  // "Processar" (ScreenKeys). The days of "Repor para N dias" are off while
  // the choice is.
  QWidget* const shortcuts = s.findChild<QWidget*>(QStringLiteral("PeriodShortcuts"));
  QWidget* const boxes[] = {s.DBEdit1,   s.DBLookupComboBox1, s.dt1,       s.dt2,
                            s.CheckBox1, s.CheckBox4,         s.CheckBox6, s.DBEdit2,
                            s.CheckBox2, s.CheckBox3,         s.CheckBox5};
  QWidget* const next[] = {s.DBLookupComboBox1, s.dt1,       s.dt2,     shortcuts,
                           s.CheckBox4,         s.CheckBox6, s.DBEdit2,
                           s.DBLookupComboBox2, s.CheckBox3, s.DBGrid1,
                           s.BitBtn4};
  s.activateWindow();
  for (std::size_t i = 0; i < std::size(boxes); ++i) {
    SCOPED_TRACE(boxes[i]->objectName().toStdString());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      boxes[i]->setFocus();
      QTest::keyClick(QApplication::focusWidget(), key);
      EXPECT_TRUE(s.isVisible());
      EXPECT_EQ(QApplication::focusWidget(), next[i]);
    }
  }
  EXPECT_TRUE(dialogs_.entries.empty());

  // On a focused button Enter and Space press it: "Processar" without a
  // branch says so.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    dialogs_.entries.clear();
    s.BitBtn1->setFocus();
    QTest::keyClick(s.BitBtn1, key);
    WaitForRunEnd();
    EXPECT_EQ(dialogs_.entries.size(), 1u) << key;
  }
  s.BitBtn2->setFocus();
  QTest::keyClick(s.BitBtn2, Qt::Key_Return);
  EXPECT_FALSE(s.isVisible());
}

TEST_F(ScreenTest, EscClosesAnOpenListOrCalendarAndNothingElse) {
  auto& s = Show();
  ProcessMarch();
  const int rows = s.GridModelOf().rowCount();
  ASSERT_GT(rows, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{s.DBEdit1, s.DBGrid1, s.BitBtn1, s.dt1}) {
    w->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(s.isVisible()) << w->objectName().toStdString();
  }
  EXPECT_EQ(s.GridModelOf().rowCount(), rows);

  // The branch list.
  s.DBLookupComboBox1->showPopup();
  QWidget* list = QApplication::activePopupWidget();
  ASSERT_NE(list, nullptr);
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(s.isVisible());

  // The calendar, opened by a click on the picker's arrow.
  QTest::mouseClick(s.dt2, Qt::LeftButton, {}, QPoint(s.dt2->width() - 6, s.dt2->height() / 2));
  QWidget* calendar = QApplication::activePopupWidget();
  ASSERT_NE(calendar, nullptr);
  ASSERT_NE(calendar->findChild<QCalendarWidget*>(), nullptr);
  calendar->grab().save(QString::fromStdString((dir_ / "calendar.png").string()));
  QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Escape);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(s.isVisible());
  EXPECT_EQ(s.GridModelOf().rowCount(), rows);
  EXPECT_EQ(s.dt2->date(), QDate(2024, 3, 31));
}

// The point of the picker's edit over character position at.
QPoint OverCharacter(QLineEdit* edit, int at) {
  for (int x = 0; x < edit->width(); ++x) {
    if (edit->cursorPositionAt(QPoint(x, edit->height() / 2)) == at + 1) {
      return {x - 2, edit->height() / 2};
    }
  }
  return {};
}

TEST_F(ScreenTest, DatePickersTakeDigitsAfterOneClickAndWholeDates) {
  auto& s = Show();
  struct Case {
    int click_at;  // character under the click; -1: entered by Tab
    const char* typed;
    QDate date;
  } cases[] = {
      {0, "05", QDate(2026, 12, 5)},           {1, "3\t", QDate(2026, 12, 3)},
      {4, "03", QDate(2026, 3, 22)},           {7, "2025", QDate(2025, 12, 22)},
      {0, "23/1/2025", QDate(2025, 1, 23)},    {-1, "23122026", QDate(2026, 12, 23)},
      {-1, "23/12/2026", QDate(2026, 12, 23)}, {-1, "1/3/2024", QDate(2024, 3, 1)},
  };
  for (QDateEdit* picker : {s.dt1, s.dt2}) {
    auto* edit = picker->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(picker->objectName().toStdString() + " " + c.typed);
      picker->setDate(QDate(2026, 12, 22));
      if (c.click_at < 0) {
        // Into dt1 forwards from the branch list, into dt2 backwards from
        // the period shortcuts.
        const bool forward = picker == s.dt1;
        (forward ? static_cast<QWidget*>(s.DBLookupComboBox1)
                 : s.findChild<QWidget*>(QStringLiteral("PeriodShortcuts")))
            ->setFocus();
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), picker);
      } else {
        s.DBEdit1->setFocus();
        QTest::mouseClick(edit, Qt::LeftButton, {}, OverCharacter(edit, c.click_at));
      }
      QTest::keyClicks(QApplication::focusWidget(), c.typed);
      EXPECT_EQ(picker->date(), c.date) << picker->text().toStdString();
      EXPECT_EQ(picker->text(), c.date.toString(QStringLiteral("dd/MM/yyyy")));
    }
    // Left and Right move between the parts.
    picker->setDate(QDate(2026, 12, 22));
    s.DBEdit1->setFocus();
    QTest::mouseClick(edit, Qt::LeftButton, {}, OverCharacter(edit, 0));
    QTest::keyClick(picker, Qt::Key_Right);
    QTest::keyClicks(picker, "07");
    EXPECT_EQ(picker->date(), QDate(2026, 7, 22));
    QTest::keyClick(picker, Qt::Key_Left);
    QTest::keyClick(picker, Qt::Key_Left);
    QTest::keyClicks(picker, "09");
    EXPECT_EQ(picker->date(), QDate(2026, 7, 9));
  }
  // After a run a typed date is a choice change: the grid empties.
  ProcessMarch();
  ASSERT_GT(s.GridModelOf().rowCount(), 0);
  auto* edit = s.dt1->findChild<QLineEdit*>();
  QTest::mouseClick(edit, Qt::LeftButton, {}, OverCharacter(edit, 0));
  QTest::keyClicks(s.dt1, "02");
  EXPECT_EQ(s.dt1->date(), QDate(2024, 3, 2));
  EXPECT_EQ(s.GridModelOf().rowCount(), 0);
  EXPECT_EQ(s.qtd->text().toStdString(), "0");
}

TEST_F(ScreenTest, TabStopsOnceInEachPicker) {
  auto& s = Show();
  s.activateWindow();
  s.DBEdit1->setFocus();
  int presses = 0;
  while (QApplication::focusWidget() != s.BitBtn1 && presses < 20) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ++presses;
  }
  // The list, dt1, dt2, the period shortcuts, the check box, "Repor para"
  // (its days are off with it), "Descontar orçamentos pendentes", the type's
  // code and list: "Processar" comes right after the choices.
  EXPECT_EQ(presses, 10);
}

TEST_F(ScreenTest, TheCalendarAndTheDatesAreInPortuguese) {
  // The screen's tests run under LANG=C.UTF-8 (qt_main.cpp).
  ASSERT_STREQ(std::getenv("LANG"), "C.UTF-8");
  auto& s = Show();
  s.dt1->setDate(QDate(2026, 12, 23));
  EXPECT_EQ(s.dt1->text().toStdString(), "23/12/2026");
  QCalendarWidget* calendar = s.dt1->calendarWidget();
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Sunday);
  calendar->setCurrentPage(2026, 12);
  auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->text().toStdString(), "dezembro");
  auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
  ASSERT_NE(days, nullptr);
  QStringList names;
  for (int column = 0; column < days->model()->columnCount(); ++column) {
    names << days->model()->index(0, column).data().toString();
  }
  EXPECT_EQ(names.join(' ').toStdString(), "dom. seg. ter. qua. qui. sex. sáb.");
}

bool TipAt(QAbstractItemView* view, const QModelIndex& index, QString* shown) {
  // hideText() lets the tip linger a moment; the next one must start clean.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QStringLiteral("qtooltip_label")) w->hide();
  }
  const QPoint at = view->visualRect(index).center();
  QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &help);
  *shown = QToolTip::text();
  return QToolTip::isVisible();
}

TEST_F(ScreenTest, CutTextsShowWholeAsTooltips) {
  auto& s = Show();
  s.cds3.CreateDataSet();
  for (const char* code : {"7894512000022", "P1"}) {
    s.cds3.Append();
    s.cds3.Set("CODIGO", std::string(code));
    s.cds3.Set("NOME", std::string(code[0] == 'P' ? "Camiseta"
                                                  : "Camiseta básica de algodão "
                                                    "gola careca manga longa azul"));
    s.cds3.Post();
  }
  s.GridModelOf().ShowAppendedRows();
  const QAbstractItemModel* model = s.DBGrid1->model();
  QString tip;
  // A column narrowed by hand cuts its texts: they show whole as tips.
  s.DBGrid1->setColumnWidth(0, 60);
  EXPECT_TRUE(TipAt(s.DBGrid1, model->index(0, 0), &tip));
  EXPECT_EQ(tip.toStdString(), "7894512000022");
  EXPECT_TRUE(TipAt(s.DBGrid1, model->index(0, 1), &tip));
  EXPECT_FALSE(TipAt(s.DBGrid1, model->index(1, 0), &tip)) << tip.toStdString();
  EXPECT_FALSE(TipAt(s.DBGrid1, model->index(1, 1), &tip)) << tip.toStdString();
  // The screen itself never cuts a code: its column is as wide as the
  // widest (ScreenRoom).
  s.FitGridColumns();
  EXPECT_FALSE(TipAt(s.DBGrid1, model->index(0, 0), &tip)) << tip.toStdString();
  EXPECT_GE(s.DBGrid1->columnWidth(0), 89);

  // The branch name, in its box and in its list.
  QComboBox* box = s.DBLookupComboBox1;
  box->addItem(QStringLiteral("Filial São Paulo Tatuapé Zona Leste"), 9);
  box->setCurrentIndex(box->count() - 1);
  EXPECT_EQ(box->toolTip().toStdString(), "Filial São Paulo Tatuapé Zona Leste");
  box->setCurrentIndex(0);
  EXPECT_EQ(box->toolTip().toStdString(), "");
  // The open list widens to its longest entry; where it cannot, the tip shows it.
  box->showPopup();
  const QModelIndex entry = box->model()->index(box->count() - 1, 0);
  const bool whole = box->view()->visualRect(entry).width() >
                     box->fontMetrics().horizontalAdvance(box->itemText(box->count() - 1));
  EXPECT_TRUE(whole || (TipAt(box->view(), entry, &tip) && tip == box->itemText(box->count() - 1)));
  EXPECT_FALSE(TipAt(box->view(), box->model()->index(0, 0), &tip)) << tip.toStdString();
  box->hidePopup();
  EXPECT_EQ(box->width(), 164);
}

}  // namespace
}  // namespace screentest
