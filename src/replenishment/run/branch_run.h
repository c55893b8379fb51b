// The branch connection of one use (a "Processar" run, a list of documents):
// opened with the connection text, finished by the caller's clean-up, rolled
// back and closed when an error ends the use first.
#pragma once

#include <optional>
#include <string>

#include "replenishment/run/branch_link.h"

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
// failure is shown as kConnectFailed and then, for a server that refused or
// did not answer, the branch ("03 - Filial Ribeirão Preto"), its address and
// the setting to look at (BranchFailureText), the client's own text as the
// details; other failures with their text. The connection is left closed,
// and false returned.
// With a warm link (branch_link.h), its attachment is taken when it has one
// for the branch, and what it read goes into `ready`.
bool OpenBranch(shell::TDados& dados, const std::string& connection_text, ui::Dialogs& dialogs,
                const std::string& branch = {}, BranchLink* warm = nullptr,
                std::optional<BranchReady>* ready = nullptr);

// The words for a branch that cannot be reached, from the database layer's
// "<sentence>.\nDetalhe: <client text>"; details receives the client text.
std::string BranchFailureText(const std::string& branch, const std::string& connection_text,
                              const std::string& client_failure, std::string* details);

}  // namespace replenishment
