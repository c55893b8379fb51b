/*
 * Tooltips for cut texts and keyboard and mouse handling for the date picker and the search box.
 * The tips come from an event filter on a view's viewport, and for a combo box also from a tooltip
 * recomputed when its text changes. The date picker sends its own section moves through
 * SelectSection, while digits go to QDateEdit, which edits the date and may move on by itself. The
 * flag moved_on_by_digit_ links one key press to the next, so a separator typed after such a move
 * is swallowed instead of skipping a part.
 */
#include "replenishment/screen/screen_input.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QToolTip>
#include <algorithm>

namespace replenishment {
namespace {

bool IsDigitKey(const QKeyEvent* event) {
  const QString text = event->text();
  return text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
}

bool IsSeparatorKey(const QKeyEvent* event) {
  const QString text = event->text();
  return text.size() == 1 && text[0].isPrint() && !text[0].isLetterOrNumber() && !text[0].isSpace();
}

// Shows an entry's whole text over the view when the entry cuts it.
class CutTextTips : public QObject {
 public:
  explicit CutTextTips(QAbstractItemView* view) : QObject(view), view_(view) {}

 protected:
  // Over empty space the index is invalid and its text empty, so an earlier tip is hidden.
  // Returning true keeps the view's own tooltip handling from running as well.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || watched != view_->viewport()) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = view_->indexAt(help->pos());
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect cell = view_->visualRect(index);
    const QVariant font = index.data(Qt::FontRole);
    const QFontMetrics metrics(font.canConvert<QFont>() ? font.value<QFont>() : view_->font());
    // The item's text margins, as the styles draw them.
    const int margin =
        view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
    // With a margin of 3, a cell 80 pixels wide holds 74 pixels of text; 75 bring up the tip.
    if (index.isValid() && metrics.horizontalAdvance(text) > cell.width() - 2 * margin) {
      QToolTip::showText(help->globalPos(), text, view_->viewport(), cell);
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 private:
  QAbstractItemView* view_;
};

void UpdateBoxTip(QComboBox* box) {
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.editable = box->isEditable();
  option.currentText = box->currentText();
  option.frame = box->hasFrame();
  const QRect field =
      box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
  // The style leaves a few pixels of the field around the text.
  const bool cut = box->fontMetrics().horizontalAdvance(box->currentText()) > field.width() - 4;
  box->setToolTip(cut ? box->currentText() : QString());
}

}  // namespace

QLocale ScreenLocale() { return QLocale(QLocale::Portuguese, QLocale::Brazil); }

DatePicker::DatePicker(QWidget* parent) : QDateEdit(parent) {
  setLocale(ScreenLocale());
  setCalendarPopup(true);
  // Qt hands out the calendar only while the popup is on, so setCalendarPopup must come first.
  if (QCalendarWidget* calendar = calendarWidget()) {
    calendar->setLocale(ScreenLocale());
    calendar->setFirstDayOfWeek(Qt::Sunday);
  }
  lineEdit()->installEventFilter(this);
}

// Naming QWidget's version skips QDateEdit's, which would step through the sections first.
bool DatePicker::focusNextPrevChild(bool next) {
  // Tab leaves the picker instead of walking its parts.
  return QWidget::focusNextPrevChild(next);
}

void DatePicker::focusInEvent(QFocusEvent* event) {
  QDateEdit::focusInEvent(event);
  moved_on_by_digit_ = false;
  // Entered by Tab either way, the day is the part typed first.
  if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
    SelectSection(0);
  }
}

void DatePicker::keyPressEvent(QKeyEvent* event) {
  // Keypad arrows carry KeypadModifier, so it is masked out; arrows with Shift or Ctrl go on to
  // QDateEdit.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  const int current = std::max(0, currentSectionIndex());
  if (plain && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
    moved_on_by_digit_ = false;
    SelectSection(
        std::clamp(current + (event->key() == Qt::Key_Right ? 1 : -1), 0, sectionCount() - 1));
    event->accept();
    return;
  }
  if (IsDigitKey(event)) {
    QDateEdit::keyPressEvent(event);
    // Typing "23/12": after the 3 the picker stands on the month and the flag is set, so the slash
    // only clears it and 12 goes into the month.
    moved_on_by_digit_ = currentSectionIndex() != current;
    return;
  }
  if (IsSeparatorKey(event)) {
    if (!moved_on_by_digit_ && current + 1 < sectionCount()) SelectSection(current + 1);
    moved_on_by_digit_ = false;
    event->accept();
    return;
  }
  moved_on_by_digit_ = false;
  QDateEdit::keyPressEvent(event);
}

// Calling event() directly bypasses the event filters, so this does not call itself, and returning
// true prevents a second delivery. Text selected by dragging is left as it is.
bool DatePicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease) {
    // The edit places the caret first; then the part under it is selected,
    // so that the digits typed next replace it.
    static_cast<QObject*>(lineEdit())->event(event);
    if (!lineEdit()->hasSelectedText()) {
      const int section = SectionAtCursor();
      if (section >= 0) SelectSection(section);
    }
    moved_on_by_digit_ = false;
    return true;
  }
  return QDateEdit::eventFilter(watched, event);
}

// Counts runs of digits as sections, so it relies on a date format whose parts are all numeric.
int DatePicker::SectionAtCursor() const {
  const QString text = lineEdit()->text();
  const int cursor = lineEdit()->cursorPosition();
  int section = -1;
  for (int i = 0; i < text.size();) {
    if (!text[i].isDigit()) {
      ++i;
      continue;
    }
    const int start = i;
    while (i < text.size() && text[i].isDigit()) ++i;
    ++section;
    // In "23/12/2026" cursor 2 still belongs to the day and cursor 3 to the month.
    if (cursor >= start && cursor <= i) return section < sectionCount() ? section : -1;
  }
  return -1;
}

void DatePicker::SelectSection(int index) {
  if (index < 0 || index >= sectionCount()) return;
  setCurrentSectionIndex(index);
  setSelectedSection(sectionAt(index));
}

// The view owns the filter as its parent. Each call adds another one, so call this once per view.
void ShowCutTextsAsTips(QAbstractItemView* view) {
  view->viewport()->installEventFilter(new CutTextTips(view));
}

void ShowCutTextAsTip(QComboBox* box) {
  QObject::connect(box, &QComboBox::currentTextChanged, box, [box] { UpdateBoxTip(box); });
  ShowCutTextsAsTips(box->view());
  UpdateBoxTip(box);
}

// An accepted key is not passed on to the parent, where a dialog would close on Esc or press its
// default button on Enter.
void SearchBox::keyPressEvent(QKeyEvent* event) {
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

}  // namespace replenishment
