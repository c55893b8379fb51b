#include "replenishment/screen/screen_look.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace replenishment {
namespace {

QPixmap Canvas(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

void RegisterScreenFonts() {
  static const bool registered = [] {
    // Not the package's tahomabd.ttf: its bold glyphs are wide with thin
    // strokes, no heavier than regular. Qt emboldens the regular face.
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/ms_sans_serif.ttf"}) {
      if (QFile::exists(QString::fromUtf8(file))) {
        QFontDatabase::addApplicationFont(QString::fromUtf8(file));
      }
    }
    return true;
  }();
  (void)registered;
}

QFont ScreenFont(const char* family, int pixels, bool bold) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif);
  // "MS Sans Serif" comes as bitmaps of a few heights only; where the height
  // asked for is not among them, Tahoma has the same look and scales.
  if (QFontInfo(font).pixelSize() != pixels && font.family() != QStringLiteral("Tahoma")) {
    return ScreenFont("Tahoma", pixels, bold);
  }
  return font;
}

void UseScreenFonts(QWidget* form) {
  // Parents first, so that a child without a height of its own inherits the
  // final font before a label measures its text.
  QList<QWidget*> widgets = form->findChildren<QWidget*>();
  widgets.prepend(form);
  for (QWidget* widget : widgets) {
    const QVariant pixels = widget->property("pixelSize");
    if (pixels.isValid()) {
      const QFont font = widget->font();
      widget->setFont(ScreenFont(font.family().toUtf8().constData(), pixels.toInt(), font.bold()));
    }
    auto* label = qobject_cast<QLabel*>(widget);
    if (label != nullptr && label->property("autoSize").toBool()) label->adjustSize();
  }
}

QIcon ExitImage() {
  QPixmap pixmap = Canvas(25);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // A door frame with the door ajar and an arrow going out.
  p.setPen(QPen(QColor(90, 60, 30), 1.5));
  p.setBrush(QColor(205, 160, 100));
  p.drawRect(QRectF(3.5, 2.5, 11, 20));
  p.setBrush(QColor(150, 100, 50));
  QPolygonF door;
  door << QPointF(3.5, 2.5) << QPointF(10.5, 5.5) << QPointF(10.5, 23.5) << QPointF(3.5, 22.5);
  p.drawPolygon(door);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 30, 30));
  QPolygonF arrow;
  arrow << QPointF(13, 10.5) << QPointF(18, 10.5) << QPointF(18, 7) << QPointF(24, 12.5)
        << QPointF(18, 18) << QPointF(18, 14.5) << QPointF(13, 14.5);
  p.drawPolygon(arrow);
  return QIcon(pixmap);
}

namespace {

// A shaded disc, lit from its upper left, on which a white sign is drawn.
QPixmap ShadedDisc(QColor light, QColor dark, QColor rim) {
  QPixmap pixmap = Canvas(24);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient fill(QPointF(9, 8), 14);
  fill.setColorAt(0, light);
  fill.setColorAt(1, dark);
  p.setPen(QPen(rim, 1));
  p.setBrush(fill);
  p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
  return pixmap;
}

}  // namespace

QIcon ProcessImage() {
  // A green "run" disc.
  QPixmap pixmap = ShadedDisc(QColor(120, 220, 120), QColor(20, 130, 40), QColor(10, 90, 25));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  QPolygonF play;
  play << QPointF(9, 6.5) << QPointF(17.5, 12) << QPointF(9, 17.5);
  p.drawPolygon(play);
  return QIcon(pixmap);
}

QIcon StopImage() {
  // A red "stop" disc with a white square.
  QPixmap pixmap = ShadedDisc(QColor(240, 120, 110), QColor(170, 25, 20), QColor(120, 15, 10));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(7.5, 7.5, 9, 9));
  return QIcon(pixmap);
}

QIcon SpreadsheetImage(bool full) {
  QPixmap pixmap = Canvas(32);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // A sheet with a grid, and a green band with an "X" on its left.
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(9.5, 3.5, 20, 25));
  p.setPen(QPen(QColor(150, 180, 150), 1));
  const int rows = full ? 6 : 3;
  for (int i = 1; i < rows; ++i) {
    const double y = 3.5 + 25.0 * i / rows;
    p.drawLine(QPointF(10, y), QPointF(29, y));
  }
  p.drawLine(QPointF(19.5, 4), QPointF(19.5, 28));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(16, 124, 65));
  p.drawRoundedRect(QRectF(2, 8, 16, 16), 2, 2);
  p.setPen(QPen(Qt::white, 2.2));
  p.drawLine(QPointF(6, 12), QPointF(14, 20));
  p.drawLine(QPointF(14, 12), QPointF(6, 20));
  return QIcon(pixmap);
}

QIcon QuotationImage() {
  const auto draw = [](bool enabled) {
    QPixmap pixmap = Canvas(24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = enabled ? QColor(30, 60, 140) : QColor(150, 150, 150);
    // A page with lines and a coin.
    p.setPen(QPen(enabled ? QColor(70, 70, 70) : QColor(160, 160, 160), 1));
    p.setBrush(enabled ? QColor(255, 255, 240) : QColor(235, 235, 235));
    QPainterPath page;
    page.moveTo(4.5, 1.5);
    page.lineTo(15.5, 1.5);
    page.lineTo(19.5, 5.5);
    page.lineTo(19.5, 22.5);
    page.lineTo(4.5, 22.5);
    page.closeSubpath();
    p.drawPath(page);
    p.setPen(QPen(ink, 1));
    for (const double y : {7.5, 10.5, 13.5}) p.drawLine(QPointF(7, y), QPointF(17, y));
    p.setPen(QPen(enabled ? QColor(150, 110, 0) : QColor(140, 140, 140), 1));
    p.setBrush(enabled ? QColor(250, 200, 40) : QColor(200, 200, 200));
    p.drawEllipse(QRectF(12.5, 14.5, 9, 9));
    return pixmap;
  };
  QIcon icon;
  icon.addPixmap(draw(true), QIcon::Normal);
  icon.addPixmap(draw(false), QIcon::Disabled);
  return icon;
}

ShapeWidget::ShapeWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShapeWidget::setRounded(bool rounded) {
  rounded_ = rounded;
  update();
}

void ShapeWidget::setOutline(const QColor& outline) {
  outline_ = outline;
  update();
}

void ShapeWidget::setFill(const QColor& fill) {
  fill_ = fill;
  update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, rounded_);
  p.setPen(QPen(outline_, 1));
  p.setBrush(fill_.isValid() ? QBrush(fill_) : QBrush(Qt::NoBrush));
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (rounded_) {
    // The toolkit rounds with a quarter of the shorter side.
    const double radius = std::min(width(), height()) / 4.0;
    p.drawRoundedRect(r, radius, radius);
  } else {
    p.drawRect(r);
  }
}

}  // namespace replenishment
