// The screen's fonts, button images and drawn shapes.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QWidget>

namespace replenishment {

// Makes "Tahoma" and "MS Sans Serif" known to Qt from the files of the
// fonts-wine package (they are not on fontconfig's path); once per process.
// Without them Qt falls back to a wider font.
void RegisterScreenFonts();

// A font of the screen: family and height in pixels.
QFont ScreenFont(const char* family, int pixels, bool bold = false);

// Gives the screen's fonts to a form and its widgets: a widget with the
// dynamic property "pixelSize" gets ScreenFont of its font's family and
// weight at that height (a form speaks points; the fixed bounds want
// pixels), and then a label with "autoSize" fits its text from its top-left
// corner, as the toolkit's labels do.
void UseScreenFonts(QWidget* form);

// Button images drawn here, at the sizes of the screen's buttons.
QIcon ExitImage();                  // "&Sair", 25 x 25
QIcon ProcessImage();               // "Processar", 24 x 24
QIcon StopImage();                  // "Cancelar" while a run goes, 24 x 24
QIcon SpreadsheetImage(bool full);  // "Excel Resumido" / "Excel Completo", 32 x 32
QIcon QuotationImage();             // "Gerar Orçamento", 24 x 24, with its own disabled form

// A filled or outlined rectangle, square or rounded, as the toolkit's
// shape; mouse events go through it to what lies under it.
class ShapeWidget : public QWidget {
 public:
  explicit ShapeWidget(QWidget* parent);
  void setRounded(bool rounded);
  void setOutline(const QColor& outline);
  // An invalid colour (the default) leaves the inside unpainted.
  void setFill(const QColor& fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool rounded_ = false;
  QColor outline_ = Qt::black;
  QColor fill_;
};

}  // namespace replenishment
