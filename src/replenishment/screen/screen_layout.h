// The screen's room: its widgets follow the window as it grows or shrinks,
// the grid's columns are as wide as what they show, and the window opens at
// a size the display can hold.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <vector>

class QTableView;
class QWidget;

namespace replenishment {

// Keeps each widget of a form placed as the form's design put it, for any
// size of the form: the widget given as the grid takes the room gained or
// lost; widgets above it stay; those below it move down with the bottom
// edge, and the ones in the right half also move with the right edge. A
// widget as wide as the form (a band, a frame) stretches with it. The
// dynamic property "anchors" overrides this for a widget: "stretch" (left
// and right edges follow), "right" or "left".
class FormAnchors {
 public:
  // Takes the widgets' current bounds as their design; call once the form
  // is laid out at its design size.
  FormAnchors(QWidget& form, QWidget& grid);

  // Places every widget for the form's current size.
  void Apply() const;
  // The least size at which no two widgets of a row overlap and the grid
  // keeps a few rows.
  QSize MinimumSize() const;
  QSize DesignSize() const { return design_; }
  // The design's room beside the grid: form width minus grid width.
  int GridMargin() const { return design_.width() - grid_design_.width(); }
  // Where a widget of the form would be at its design (for labels placed by
  // hand, such as the legend's captions).
  QRect DesignOf(const QWidget* widget) const;
  // The horizontal and vertical change from the design.
  QPoint Delta() const;

 private:
  enum class Anchor { Fixed, Right, Stretch, Grid };
  struct Item {
    QPointer<QWidget> widget;
    QRect design;
    Anchor anchor;
    bool below;  // under the grid: moves down with the bottom edge
  };
  QWidget& form_;
  QSize design_;
  QRect grid_design_;
  std::vector<Item> items_;
};

// Each column at least as wide as its widest text (title with its own font,
// cells measured with the bold font so that a bolded cell fits) and never
// below its least width; returns the columns' total.
int FitColumnsToContents(QTableView& grid, const std::vector<int>& least_widths);

// The window's opening size: the design, or wider when the grid's columns
// want more room and the display has it, never larger than the display
// (frame included); positioned by the caller.
QSize OpeningSize(QSize design, QSize least, int wanted_width, const QRect& available, QSize frame);

}  // namespace replenishment
