// The grid's Qt model as the screen shows it: GridModel's cells in the rows
// and order of a GridView, plus the view columns "Falta" and the branch's
// "Estoque Filial", "Venda/dia" and "Cobertura". It follows
// GridModel as cds3 is emptied and filled, and never changes cds3.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>

#include "replenishment/grid/grid_view.h"

namespace replenishment {

class GridModel;

class GridViewModel : public QAbstractTableModel {
 public:
  // branch: the run's figures per cds3 row, shown in the view's last three
  // columns; edits: the person's changes, which the totals follow; both kept
  // by the caller.
  GridViewModel(GridModel& cells, const memtable::Table& grid,
                const std::vector<BranchFigures>* branch = nullptr,
                const GridEdits* edits = nullptr, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // "Saldo à Enviar" may be typed over when a change handler is set; the
  // handler takes the cds3 row and the text, and says whether it was taken.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  using EditHandler = std::function<bool(std::size_t grid_row, const QString& typed)>;
  void SetEditHandler(EditHandler handler) { edit_ = std::move(handler); }

  // Every change of the view resets the model; during the reset this tells
  // whether cds3 kept its rows (a sort, a search, a filter, rows added) or
  // was emptied or filled anew.
  bool ResetKeepsRows() const { return keeps_rows_; }

  // "Em orçamento", after the view's own "Falta": what the journal's open
  // proposals still hold (EM_ORCAMENTO); the screen shows it while the grid
  // holds a run whose branch has any. It does not sort.
  static int PendingColumn();

  void ClickTitle(int column);
  void SetFilter(GridFilter filter);
  const GridView& View() const { return view_; }

  // The cds3 row of an index of this model; -1 for none.
  int GridRowOf(const QModelIndex& index) const;
  // The index showing a cds3 row in a column; invalid when the row is hidden.
  QModelIndex IndexOfGridRow(int grid_row, int column) const;

  // "555 itens", or "32 de 555 itens" while a search or a filter is on.
  QString CountCaption() const;
  // The totals of the band, with the quantities' picture: the whole grid's,
  // or "12 de 435" (the shown rows' of the whole's) while a search or a
  // filter is on. The total and the need follow the person's changes.
  QString ShortfallCaption() const;
  QString TotalCaption() const;
  QString NeedCaption() const;

 private:
  template <typename Fn>
  void Change(bool keeps_rows, Fn&& change);
  QVariant BranchData(std::size_t row, int column, int role) const;
  QVariant FigureData(std::size_t row, int role) const;

  GridModel& cells_;
  const memtable::Table& grid_;
  GridView view_;
  EditHandler edit_;
  bool keeps_rows_ = true;
  bool source_resetting_ = false;
};

}  // namespace replenishment
