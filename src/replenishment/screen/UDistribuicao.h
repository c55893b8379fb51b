// TDistribuicao, the window "Várias filiais…" of the screen: the person at
// the counter ticks branches (all by default), chooses the criterion, the
// reserve kept in the store and the minimum per branch, and presses
// "Processar": the branches are computed in parallel as the batch command's
// "distribuir" computes them (with progress and "Cancelar" as on the main
// screen), the store's stock of each key is split across them, and the
// window shows per key the store's stock, each branch's need and what it
// gets and the shortfall (sorted by a click on a title and searched as in
// the grid), and per branch the units needed, allocated and short. From
// there each branch's quotation is handed off into a folder of its own, as
// "distribuir --saida" writes them, or one workbook is made with a sheet per
// branch and a summary sheet.
#pragma once

#include <QDialog>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/memtable/memtable.h"
#include "replenishment/rules/inputs.h"
#include "replenishment/run/distribution.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableView;
class QTableWidget;
class QTimer;

namespace ui {
class Dialogs;
}

namespace replenishment {

class DistributionKeysModel;

class TDistribuicao : public QDialog {
 public:
  // cds1: the screen's branch list; choices: the period and options the
  // screen shows (its branch is not used).
  TDistribuicao(const memtable::Table& cds1, ProcessChoices choices,
                std::filesystem::path working_folder, std::filesystem::path windows_folder,
                ui::Dialogs& dialogs, QWidget* parent = nullptr);
  ~TDistribuicao() override;

  QListWidget* CheckListBox1;  // the branches, ticked
  QComboBox* ComboBox1;        // the criterion
  QLineEdit* Edit1;            // the reserve: units or "N%"
  QLineEdit* Edit2;            // the minimum per branch
  QPushButton* BitBtn1;        // Processar, or Cancelar while it runs
  QProgressBar* pb1;
  QLabel* Label1;             // the phase
  QLineEdit* Edit3;           // the search
  QTableView* DBGrid1;        // the keys
  QTableWidget* StringGrid1;  // the summary per branch
  QLineEdit* Edit4;           // the folder of the hand-offs
  QPushButton* BitBtn2;       // Gerar Orçamentos
  QPushButton* BitBtn3;       // Fechar
  QPushButton* BitBtn4;       // Excel: one workbook, a sheet per branch and a summary

  // ---- handlers (each entered through the one error wrapper)
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn4Click();
  void DBGrid1TitleClick(int column);
  void Edit3Change();

  bool RunGoing() const { return run_ != nullptr; }
  // The branches of the last run that ended, computed or not.
  const std::vector<DistributedBranch>& Branches() const { return branches_; }
  DistributionKeysModel& Keys() { return *keys_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  struct Run;
  void Handle(void (TDistribuicao::*handler)());
  void StartRun();
  void CancelRun();
  void FollowRun();
  void RunEnded();
  void ShowResult();
  void ClearResult();
  void SetBusy(bool busy);

  memtable::Table cds1_;
  ProcessChoices choices_;
  std::filesystem::path working_folder_;
  ui::Dialogs& dialogs_;
  std::vector<DistributedBranch> branches_;
  DistributionKeysModel* keys_;
  QTimer* poll_;
  std::unique_ptr<Run> run_;
};

}  // namespace replenishment
