// "Histórico de orçamentos": the proposals the journal holds for a branch,
// newest first, the items of the one selected with what they were computed
// from, and "Cancelar orçamento" for one still open (or expired): who and
// when are recorded, nothing is deleted.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replenishment/journal/journal.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace ui {
class Dialogs;
}

namespace replenishment {

class HistoryWindow : public QDialog {
 public:
  // Reads the journal at place (a journal never written shows no proposal);
  // one that cannot be read throws with its reason. branch: none for all.
  HistoryWindow(journal::Place place, std::optional<std::int32_t> branch,
                const std::string& branch_caption, ui::Dialogs& dialogs, QWidget* parent);

  QTableWidget* Proposals() const { return proposals_; }
  QTableWidget* Items() const { return items_; }
  QPushButton* CancelButton() const { return cancel_; }

  // Shows the items of the proposal in that row of the list.
  void ShowItemsOf(int row);
  // Asks and cancels the proposal selected.
  void CancelSelected();

 private:
  void Reload();

  journal::Place place_;
  std::optional<std::int32_t> branch_;
  ui::Dialogs& dialogs_;
  std::vector<journal::Proposal> listed_;
  QTableWidget* proposals_;
  QTableWidget* items_;
  QLabel* items_heading_;
  QPushButton* cancel_;
};

}  // namespace replenishment
