// The screen's fonts and button images.
#pragma once

#include <QFont>
#include <QIcon>

namespace replenishment {

// Makes "Tahoma" and "MS Sans Serif" known to Qt from the files of the
// fonts-wine package (they are not on fontconfig's path); once per process.
// Without them Qt falls back to a wider font.
void RegisterScreenFonts();

// A font of the screen: family and height in pixels.
QFont ScreenFont(const char* family, int pixels, bool bold = false);

// Button images drawn here, at the sizes of the screen's buttons.
QIcon ExitImage();                  // "&Sair", 25 x 25
QIcon ProcessImage();               // "Processar", 24 x 24
QIcon SpreadsheetImage(bool full);  // "Excel Resumido" / "Excel Completo", 32 x 32
QIcon QuotationImage();             // "Gerar Orçamento", 24 x 24, with its own disabled form

}  // namespace replenishment
