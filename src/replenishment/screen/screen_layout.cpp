/*
 * Places a form's widgets relative to their design bounds and works out column widths and the
 * window's opening size. FormAnchors records each direct child's bounds and anchor once, and Apply
 * then derives positions from that record and the form's current size. Because nothing is computed
 * from the previous placement, repeated resizing adds no drift. FitColumnsToContents and
 * OpeningSize keep no state; they take what they need as arguments.
 */
#include "replenishment/screen/screen_layout.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <QWidget>
#include <algorithm>
#include <array>

namespace replenishment {
namespace {

// Room a cell's text needs beyond its glyphs: the delegate's margins and the
// grid line.
constexpr int kCellPadding = 10;
// A title also holds the sort arrow.
constexpr int kTitlePadding = 22;
// Least room kept between two widgets of a row, and the grid's least height.
constexpr int kGap = 4;
constexpr int kLeastGridHeight = 120;
constexpr int kLeastStretchWidth = 60;

// Glyph advances of one font, those below U+0100 kept in a table: a grid
// of many rows is measured without laying out each text.
class Advances {
 public:
  explicit Advances(const QFont& font) : metrics_(font) {
    for (std::size_t c = 0; c < latin_.size(); ++c) {
      latin_[c] = metrics_.horizontalAdvance(QChar(static_cast<char16_t>(c)));
    }
  }
  // Adds up single advances, so kerning and shaping are not counted; the result is a close
  // estimate rather than the laid-out width.
  int Of(const QString& text) const {
    int width = 0;
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      width += u < latin_.size() ? latin_[u] : metrics_.horizontalAdvance(c);
    }
    return width;
  }

 private:
  QFontMetrics metrics_;
  std::array<int, 256> latin_{};
};

}  // namespace

FormAnchors::FormAnchors(QWidget& form, QWidget& grid)
    : form_(form), design_(form.size()), grid_design_(grid.geometry()) {
  const int grid_bottom = grid_design_.y() + grid_design_.height();
  // Only direct children are taken: deeper widgets move with their parents, and their coordinates
  // are not the form's.
  for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isWindow()) continue;
    // The 2 pixels of tolerance count a widget slightly overlapping the grid's edge as below: with
    // the grid ending at 400, a top of 398 is enough.
    Item item{w, w->geometry(), Anchor::Fixed, w->geometry().top() >= grid_bottom - 2};
    const QString asked = w->property("anchors").toString();
    if (w == &grid) {
      item.anchor = Anchor::Grid;
    } else if (asked == QLatin1String("stretch")) {
      item.anchor = Anchor::Stretch;
    } else if (asked == QLatin1String("right")) {
      item.anchor = Anchor::Right;
    } else if (asked == QLatin1String("left")) {
      // This explicit branch keeps a widget marked "left" from reaching the automatic rules that
      // follow.
      item.anchor = Anchor::Fixed;
    } else if (item.design.width() * 10 >= design_.width() * 9) {
      // Nine tenths of the form's width is enough: in a form 1000 wide, 900 stretches and 899 does
      // not.
      item.anchor = Anchor::Stretch;
    } else if (item.below && item.design.center().x() > design_.width() / 2) {
      item.anchor = Anchor::Right;
    }
    items_.push_back(item);
  }
}

QPoint FormAnchors::Delta() const {
  return {form_.width() - design_.width(), form_.height() - design_.height()};
}

// With the form grown from 1000x600 to 1100x650, the grid gains 100 in width and 50 in height, and
// a right-anchored widget below it moves by both.
void FormAnchors::Apply() const {
  const QPoint d = Delta();
  for (const Item& item : items_) {
    // The QPointer turns null when its widget is deleted, so such an item is skipped.
    if (!item.widget) continue;
    const QRect r = item.design;
    const int y = r.y() + (item.below ? d.y() : 0);
    switch (item.anchor) {
      case Anchor::Grid:
        item.widget->setGeometry(r.x(), r.y(), r.width() + d.x(), r.height() + d.y());
        break;
      case Anchor::Stretch:
        item.widget->setGeometry(r.x(), y, std::max(1, r.width() + d.x()), r.height());
        break;
      case Anchor::Right:
        item.widget->move(r.x() + d.x(), y);
        break;
      case Anchor::Fixed:
        item.widget->move(r.x(), y);
        break;
    }
  }
}

// Changes in size are negative here when the form shrinks. The search starts from no limit and
// each constraint can only raise least_dx, so the tightest one wins.
QSize FormAnchors::MinimumSize() const {
  // The most the form may narrow: no right-anchored widget onto a fixed one
  // of its row, no stretched widget below its least width.
  int least_dx = -design_.width();
  for (const Item& item : items_) {
    if (item.anchor == Anchor::Stretch && item.design.width() < design_.width() * 9 / 10) {
      // A stretched widget 200 wide allows the form to lose 140.
      least_dx = std::max(least_dx, kLeastStretchWidth - item.design.width());
    }
    if (item.anchor != Anchor::Right) continue;
    for (const Item& other : items_) {
      if (other.anchor != Anchor::Fixed || other.below != item.below) continue;
      const bool same_row =
          other.design.top() < item.design.bottom() && item.design.top() < other.design.bottom();
      if (!same_row || other.design.left() >= item.design.left()) continue;
      // A fixed widget whose right() is 299 and a right-anchored one starting at 400 give 299 + 4
      // - 400 = -97, so the form may narrow by 97.
      least_dx = std::max(least_dx, other.design.right() + kGap - item.design.left());
    }
  }
  const int least_dy = kLeastGridHeight - grid_design_.height();
  // Capping the changes at 0 keeps the minimum from exceeding the design size, even where the
  // design is already tighter than the limits.
  return {design_.width() + std::min(0, least_dx), design_.height() + std::min(0, least_dy)};
}

// A widget that was not recorded gets its current geometry; the pointer must not be null.
QRect FormAnchors::DesignOf(const QWidget* widget) const {
  for (const Item& item : items_) {
    if (item.widget == widget) return item.design;
  }
  return widget->geometry();
}

int FitColumnsToContents(QTableView& grid, const std::vector<int>& least_widths) {
  QAbstractItemModel* model = grid.model();
  if (model == nullptr) return 0;
  QFont bold = grid.font();
  bold.setBold(true);
  const Advances cells(bold);
  const int rows = model->rowCount();
  int total = 0;
  for (int c = 0; c < model->columnCount(); ++c) {
    // least_widths may be shorter than the column count; the remaining columns have no least
    // width.
    int width = c < static_cast<int>(least_widths.size()) ? least_widths[c] : 0;
    const QVariant title_font = model->headerData(c, Qt::Horizontal, Qt::FontRole);
    const QFontMetrics titles(title_font.canConvert<QFont>() ? title_font.value<QFont>()
                                                             : grid.horizontalHeader()->font());
    width = std::max(width, titles.horizontalAdvance(
                                model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
                                kTitlePadding);
    int widest = 0;
    for (int r = 0; r < rows; ++r) {
      widest = std::max(widest, cells.Of(model->index(r, c).data(Qt::DisplayRole).toString()));
    }
    // A title 50 wide needs 72 and a widest cell of 80 needs 90, so with a least width of 60 the
    // column gets 90.
    if (rows > 0) width = std::max(width, widest + kCellPadding);
    grid.setColumnWidth(c, width);
    total += width;
  }
  return total;
}

// Design 1000x700, wanted width 1300, available 1280x800 and frame 10x40 leave room for 1270x760,
// so the window opens at 1270x700.
QSize OpeningSize(QSize design, QSize least, int wanted_width, const QRect& available,
                  QSize frame) {
  const int room_w = available.width() - frame.width();
  const int room_h = available.height() - frame.height();
  int width = std::max(design.width(), wanted_width);
  width = std::min(width, room_w);
  int height = std::min(design.height(), room_h);
  // Below the least size the widgets would overlap; a display smaller than
  // that still gets a window it can hold.
  width = std::max(width, std::min(least.width(), room_w));
  // The least size is itself capped by the room, so raising to it cannot push the window past the
  // display.
  height = std::max(height, std::min(least.height(), room_h));
  return {width, height};
}

}  // namespace replenishment
