// The windows a grid row opens: "Grade do produto", the size × colour matrix
// of the row's product, and "Documentos", the documents behind a quantity.
// Both show what they were given and read nothing themselves; Esc or the
// close box closes them.
#pragma once

#include <QDialog>
#include <string>

#include "replenishment/drilldown/documents.h"
#include "replenishment/drilldown/product_matrix.h"

class QTableWidget;
class QLabel;

namespace replenishment {

class ProductMatrixWindow : public QDialog {
 public:
  // Rows: two per colour (ENVIAR, then "Saldo à Enviar"), then the totals;
  // columns: colour, measure, the sizes, "Total".
  ProductMatrixWindow(const ProductMatrix& matrix, const RunCaption& run, QWidget* parent);

  QTableWidget* Table() const { return table_; }
  QLabel* Heading() const { return heading_; }

  static constexpr int kFirstSizeColumn = 2;

 private:
  QTableWidget* table_;
  QLabel* heading_;
};

class DocumentsWindow : public QDialog {
 public:
  // What the list stands behind: the column's title and the grid row.
  DocumentsWindow(const DocumentList& list, const std::string& column_title, const DocumentKey& key,
                  const std::string& product_name, const std::string& colour_name,
                  const RunCaption& run, QWidget* parent);

  QTableWidget* Table() const { return table_; }
  QLabel* Heading() const { return heading_; }
  QLabel* Total() const { return total_; }

 private:
  QTableWidget* table_;
  QLabel* heading_;
  QLabel* total_;
};

}  // namespace replenishment
