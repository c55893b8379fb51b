// How the screen's controls take the keyboard and the mouse, as a user of a
// Brazilian desktop system expects: date pickers that take typing and stop
// once on Tab, a calendar in Portuguese, tooltips for cut texts.
#pragma once

#include <QDateEdit>
#include <QLineEdit>
#include <QLocale>
#include <QObject>

class QAbstractItemView;
class QComboBox;

namespace replenishment {

// Brazilian Portuguese: month and weekday names, week from Sunday. The
// screen shows it whatever the system's language.
QLocale ScreenLocale();

// A date picker with one Tab stop (Left and Right move between day, month
// and year), the part under the mouse selected by a click so that digits
// replace it, a whole date typed at once ("23122026" or "23/12/2026") taken,
// and its calendar in ScreenLocale().
class DatePicker : public QDateEdit {
 public:
  explicit DatePicker(QWidget* parent);

 protected:
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The section whose digits hold the cursor (the one before a separator
  // the cursor sits on), -1 when none.
  int SectionAtCursor() const;
  void SelectSection(int index);

  // A digit just completed a part and the picker moved on: a separator typed
  // next belongs to that part ("23/12"), not to the next.
  bool moved_on_by_digit_ = false;
};

// The grid's search box: Esc clears the search (and never closes the screen
// from the box); Enter presses no button.
class SearchBox : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Shows the whole text of an entry of view (grid cell, list entry) as a
// tooltip when the entry cannot show it all; nothing otherwise.
void ShowCutTextsAsTips(QAbstractItemView* view);

// Keeps box's tooltip the text it shows when that text is cut, empty
// otherwise; its list's entries get ShowCutTextsAsTips.
void ShowCutTextAsTip(QComboBox* box);

}  // namespace replenishment
