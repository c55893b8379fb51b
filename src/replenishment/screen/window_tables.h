// The read-only tables of the screen's own windows, and their cells.
#pragma once

#include <QFont>
#include <QString>

class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace replenishment {

// A table that selects one cell and edits nothing, its rows as tall as the
// font needs.
QTableWidget* MakeTable(QWidget* parent, int rows, int columns, const QFont& font);
// A cell of that text, aligned so, in the font, bold or not.
QTableWidgetItem* Item(const QString& text, Qt::Alignment align, const QFont& font,
                       bool bold = false);

}  // namespace replenishment
