// The branch connection of one use (a "Processar" run, a list of documents):
// opened with the connection text, finished by the caller's clean-up, rolled
// back and closed when an error ends the use first.
#pragma once

#include <string>

namespace shell {
class BranchConnection;
class TDados;
}  // namespace shell
namespace ui {
class Dialogs;
}

namespace replenishment {

// The start of the message shown when the branch database cannot be opened;
// the client's error text follows it.
inline constexpr const char* kConnectFailed = "Não foi possível conectar na base de dados.\r\n\r\n";

class BranchRun {
 public:
  explicit BranchRun(shell::BranchConnection& branch) : branch_(branch) {}
  ~BranchRun();
  BranchRun(const BranchRun&) = delete;
  BranchRun& operator=(const BranchRun&) = delete;

  void CleanUp();

 private:
  shell::BranchConnection& branch_;
  bool finished_ = false;
};

// Sets the connection text as IBDatabase1's database name and opens it. A
// failure is shown as kConnectFailed and the client's text, the connection
// left closed, and false returned.
bool OpenBranch(shell::TDados& dados, const std::string& connection_text, ui::Dialogs& dialogs);

}  // namespace replenishment
