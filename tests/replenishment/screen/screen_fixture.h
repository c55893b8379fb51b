// The screen on real databases: a store with the customer number, a branch
// and a central directory listing it, the settings pointing at them, and the
// screen's folders under the test's own folder.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <filesystem>
#include <memory>
#include <string>

#include "data_module/UDatabase.h"
#include "platform/ui/dialogs.h"
#include "replenishment/screen/UReposicao.h"

namespace screentest {

struct Databases {
  std::string store_connection;
  std::string bare_store_connection;  // no customer number in its catalogue
  std::string branch_path;
  std::string directory_dsn;
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings for a store and a directory data source.
  void UseSettings(const std::string& store_connection, const std::string& directory_dsn);
  // A new screen on the current settings, shown (not modal).
  replenishment::TSimulaVenda& Show();
  // Sets March 2024, branch 3 and runs "Processar".
  void ProcessMarch(bool deduct = false);
  // The same without waiting for the end; the runs held on the way deduct.
  void StartMarch(bool deduct = true);
  // Until the screen's "Processar" has ended and its result is shown.
  void WaitForRunEnd();
  std::string Slurp(const std::filesystem::path& p) const;
  std::filesystem::path SavedChoicesPath() const;
  void SaveShot(const std::string& name);

  static const Databases& Shared();

  std::filesystem::path dir_;
  // The free area of the display the screen opens on.
  QRect display_area_{0, 0, 1920, 1050};
  ui::RecordingDialogs dialogs_;
  std::unique_ptr<shell::TDados> dados_;
  std::unique_ptr<replenishment::TSimulaVenda> screen_;
};

}  // namespace screentest
