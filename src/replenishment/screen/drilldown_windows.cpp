/*
 * Builds two dialogs from figures the caller has already computed, and reads no data source. Both
 * constructors take the same path: SetUpWindow gives the title, heading and layout, MakeTable the
 * grid, Item or LookedItem the cells, and Fit then fixes the table's size before the dialog
 * shrinks around it. Fit measures the cells that exist when it runs, so the filling has to be
 * finished first. MakeTable and Item stand outside the unnamed namespace because the history
 * window builds its tables with them too.
 */
#include "replenishment/screen/drilldown_windows.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/format/format.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/rules/tables.h"
#include "replenishment/screen/screen_look.h"
#include "replenishment/screen/window_tables.h"

namespace replenishment {

// The table belongs to parent, which deletes it. It is read-only with one selection at a time, and
// its row height follows the font, so a caller wanting another text size only passes another font.
QTableWidget* MakeTable(QWidget* parent, int rows, int columns, const QFont& font) {
  auto* table = new QTableWidget(rows, columns, parent);
  table->setFont(font);
  table->horizontalHeader()->setFont(font);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setWordWrap(false);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 3);
  return table;
}

// Callers give the horizontal alignment alone; the vertical centring is added here. The font is
// copied before bold is set, so the caller's font stays usable for the next cell. The item has no
// owner until setItem hands it to a table.
QTableWidgetItem* Item(const QString& text, Qt::Alignment align, const QFont& font, bool bold) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(align | Qt::AlignVCenter);
  QFont f = font;
  f.setBold(bold);
  item->setFont(f);
  return item;
}

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString Quantity(double value) { return Q(ui::FormatFloat(kQuantityPicture, value)); }

// A number cell drawn by the grid's rule for its field.
QTableWidgetItem* LookedItem(const QString& text, const char* field, double enviar, double estoque,
                             const QFont& font) {
  // The rule decides from the raw numbers, not from the formatted text, which is why both are
  // passed. A look without a background leaves the cell in the table's own colour.
  const rules::CellLook look = rules::LookOf(field, enviar, estoque);
  QTableWidgetItem* item = Item(text, Qt::AlignRight, font, look.bold);
  item->setForeground(ColourNumber(look.text));
  if (look.background) item->setBackground(ColourNumber(*look.background));
  return item;
}

// Window flags of both: a title, a close box, no help button.
constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Each column as wide as its widest text (spanned cells included, which
// the view's own fitting leaves out), the table as tall as its rows up to
// max_rows, then scrolling.
void Fit(QTableWidget& table, int max_rows) {
  // The style's margin on both sides of the text plus 8 pixels of air; without it a width taken
  // from the bare text would cut the text off.
  const int padding =
      2 * table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 8;
  int width = 2 * table.frameWidth() + 2;
  for (int c = 0; c < table.columnCount(); ++c) {
    const QTableWidgetItem* title = table.horizontalHeaderItem(c);
    int column =
        (title ? QFontMetrics(table.horizontalHeader()->font()).horizontalAdvance(title->text())
               : 0) +
        padding;
    for (int r = 0; r < table.rowCount(); ++r) {
      if (const QTableWidgetItem* item = table.item(r, c)) {
        // Measured in the cell's own font, because a bold total is wider than the same digits in
        // the table's font. Cells that were never filled have no item and are passed over.
        column =
            std::max(column, QFontMetrics(item->font()).horizontalAdvance(item->text()) + padding);
      }
    }
    table.setColumnWidth(c, column);
    width += column;
  }
  int height = 2 * table.frameWidth() + table.horizontalHeader()->sizeHint().height();
  for (int r = 0; r < std::min(table.rowCount(), max_rows); ++r) height += table.rowHeight(r);
  // An empty table keeps the height of one row, so it does not shrink to a bare title line.
  if (table.rowCount() == 0) height += table.verticalHeader()->defaultSectionSize();
  // The width is the sum of the columns, so nothing is left to scroll sideways, and a bar here
  // would cover part of the last row.
  table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (table.rowCount() > max_rows) {
    // The vertical bar takes its room from inside the table; its width is added so that it does
    // not hide the end of the last column.
    width += table.verticalScrollBar()->sizeHint().width();
  } else {
    table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  table.setFixedSize(width, height);
}

// Hands back what the constructors still need: the heading they keep for their accessor and the
// layout they go on filling. Both objects belong to the window.
struct WindowTop {
  QLabel* heading;
  QVBoxLayout* layout;
};

// What both windows begin with: their name, title and font, the bold heading
// and, under it, the branch and period of the run.
WindowTop SetUpWindow(QDialog& window, const QString& name, const QString& title,
                      const std::string& heading, const RunCaption& run) {
  // The window deletes itself when closed, so it has to be created with new, and a pointer to it
  // is dead after that. The layout is installed on the window here, and what a constructor adds
  // later falls below the two labels.
  window.setObjectName(name);
  window.setAttribute(Qt::WA_DeleteOnClose);
  window.setWindowTitle(title);
  RegisterScreenFonts();
  window.setFont(ScreenFont("Tahoma", 16));
  auto* heading_label = new QLabel(Q(heading), &window);
  heading_label->setFont(ScreenFont("Tahoma", 16, true));
  auto* run_label = new QLabel(Q("Filial: " + run.branch + "    Período: " + run.period), &window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(heading_label);
  layout->addWidget(run_label);
  return {heading_label, layout};
}

}  // namespace

ProductMatrixWindow::ProductMatrixWindow(const ProductMatrix& m, const RunCaption& run,
                                         QWidget* parent)
    : QDialog(parent, kFlags) {
  const WindowTop top = SetUpWindow(*this, QStringLiteral("GradeProduto"),
                                    QStringLiteral("Grade do produto"), m.product + " - " + m.name,
                                    run);
  heading_ = top.heading;
  const QFont font = ScreenFont("Tahoma", 13);

  const int sizes = static_cast<int>(m.sizes.size());
  const int colours = static_cast<int>(m.colours.size());
  // ENVIAR and "Saldo à Enviar" per colour, and the branch's stock when known.
  const int lines = m.branch_stock_known ? 3 : 2;
  // One block of rows per colour and a last one for the totals. With 2 colours, 3 sizes and the
  // branch's stock known, lines is 3: 9 rows, colour 1 starting at row 3 and the totals at row 6;
  // 6 columns, with "Total" in column 5.
  table_ = MakeTable(this, lines * (colours + 1), sizes + kFirstSizeColumn + 1, font);
  QStringList titles{QStringLiteral("Cor"), QString()};
  for (const std::string& s : m.sizes) titles << Q(s);
  titles << QStringLiteral("Total");
  table_->setHorizontalHeaderLabels(titles);
  const int total_column = kFirstSizeColumn + sizes;

  // Writes the measure names of the block that starts at row. Their order fixes the offsets used
  // below: ENVIAR at row, "Saldo à Enviar" at row + 1, the stock at row + 2.
  const auto measures = [&](int row, bool bold) {
    table_->setItem(row, 1, Item(QStringLiteral("ENVIAR"), Qt::AlignLeft, font, bold));
    table_->setItem(row + 1, 1, Item(QStringLiteral("Saldo à Enviar"), Qt::AlignLeft, font, bold));
    if (lines == 3) {
      table_->setItem(row + 2, 1, Item(Q(kBranchStockTitle), Qt::AlignLeft, font, bold));
    }
  };
  // Does nothing when the stock is unknown: blocks are then two rows high, and row + 2 would
  // already be the first row of the next colour.
  const auto branch_stock = [&](int row, int column, const MatrixTotals& t, bool bold) {
    if (lines == 3) {
      table_->setItem(row + 2, column, Item(Quantity(t.branch_stock), Qt::AlignRight, font, bold));
    }
  };
  for (int c = 0; c < colours; ++c) {
    const int row = lines * c;
    // The colour's name covers its whole block, so only the block's top row gets an item in column
    // 0.
    table_->setSpan(row, 0, lines, 1);
    QTableWidgetItem* colour =
        Item(Q(m.colours[static_cast<std::size_t>(c)].name), Qt::AlignLeft, font);
    colour->setToolTip(Q(m.colours[static_cast<std::size_t>(c)].code));
    table_->setItem(row, 0, colour);
    measures(row, false);
    for (int s = 0; s < sizes; ++s) {
      const MatrixCell& cell = m.cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)];
      // A colour and size that do not occur together get no items at all, and their cells stay
      // blank.
      if (!cell.present) continue;
      table_->setItem(row, kFirstSizeColumn + s,
                      LookedItem(Quantity(cell.enviar), "ENVIAR", cell.enviar, cell.estoque, font));
      table_->setItem(row + 1, kFirstSizeColumn + s,
                      LookedItem(Quantity(cell.possiv), "POSSIV", 0, 0, font));
      // The stock is optional per cell as well: the row can exist for the matrix while this
      // combination has no figure, and its cell is then left blank.
      if (lines == 3 && cell.branch_stock) {
        table_->setItem(row + 2, kFirstSizeColumn + s,
                        Item(Quantity(*cell.branch_stock), Qt::AlignRight, font));
      }
    }
    const MatrixTotals& t = m.colour_totals[static_cast<std::size_t>(c)];
    // The ENVIAR total is plain bold, since the grid's rule for that field takes the enviar and
    // estoque of one cell; the total below it still goes through the rule for its own field.
    table_->setItem(row, total_column, Item(Quantity(t.enviar), Qt::AlignRight, font, true));
    table_->setItem(row + 1, total_column, LookedItem(Quantity(t.possiv), "POSSIV", 0, 0, font));
    branch_stock(row, total_column, t, true);
  }
  const int totals = lines * colours;
  table_->setSpan(totals, 0, lines, 1);
  table_->setItem(totals, 0, Item(QStringLiteral("Total"), Qt::AlignLeft, font, true));
  measures(totals, true);
  // Runs one step past the last size on purpose: at s == sizes the column is total_column and the
  // figures are the grand total, which fills the bottom right corner.
  for (int s = 0; s <= sizes; ++s) {
    const MatrixTotals& t = s < sizes ? m.size_totals[static_cast<std::size_t>(s)] : m.total;
    table_->setItem(totals, kFirstSizeColumn + s,
                    Item(Quantity(t.enviar), Qt::AlignRight, font, true));
    table_->setItem(totals + 1, kFirstSizeColumn + s,
                    LookedItem(Quantity(t.possiv), "POSSIV", 0, 0, font));
    branch_stock(totals, kFirstSizeColumn + s, t, true);
  }

  top.layout->addWidget(table_);
  top.layout->addStretch();
  // At most 24 rows show without scrolling. With three lines per colour that is 7 colours and the
  // totals (3 × 8 = 24); an eighth colour makes 27 rows and brings the scroll bar. adjustSize
  // comes last because it needs the table's fixed size.
  Fit(*table_, 24);
  adjustSize();
}

// One row per document in the order of the list, with no sorting here. The heading repeats the
// grid row's product, size and colour so that the quantity can be traced back to its cell.
DocumentsWindow::DocumentsWindow(const DocumentList& list, const std::string& column_title,
                                 const DocumentKey& key, const std::string& product_name,
                                 const std::string& colour_name, const RunCaption& run,
                                 QWidget* parent)
    : QDialog(parent, kFlags) {
  const WindowTop top = SetUpWindow(*this, QStringLiteral("Documentos"),
                                    QStringLiteral("Documentos"),
                                    column_title + ": " + key.product + " - " + product_name +
                                        "    Tamanho: " + key.size + "    Cor: " + colour_name,
                                    run);
  heading_ = top.heading;
  const QFont font = ScreenFont("Tahoma", 13);

  const int rows = static_cast<int>(list.documents.size());
  table_ = MakeTable(this, rows, 4, font);
  table_->setHorizontalHeaderLabels({QStringLiteral("Número"), QStringLiteral("Tipo"),
                                     QStringLiteral("Data"), QStringLiteral("Quantidade")});
  for (int r = 0; r < rows; ++r) {
    const Document& d = list.documents[static_cast<std::size_t>(r)];
    table_->setItem(r, 0, Item(QString::number(d.number), Qt::AlignRight, font));
    table_->setItem(r, 1, Item(Q(d.kind), Qt::AlignLeft, font));
    // A document without a date gets an empty cell.
    table_->setItem(r, 2,
                    Item(d.date ? Q(ui::FormatDate(*d.date)) : QString(), Qt::AlignLeft, font));
    table_->setItem(r, 3, Item(Quantity(d.quantity), Qt::AlignRight, font));
  }
  // The total is the one that came with the list and is not added up from the rows, so whoever
  // builds the list has to keep the two in step.
  total_ = new QLabel(QStringLiteral("Total: ") + Quantity(list.total), this);
  total_->setFont(ScreenFont("Tahoma", 16, true));
  total_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  top.layout->addWidget(table_);
  top.layout->addWidget(total_);
  top.layout->addStretch();
  Fit(*table_, 20);
  adjustSize();
}

}  // namespace replenishment
