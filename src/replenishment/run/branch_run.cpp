/*
 * Opens a branch's database for one use, explains a failure to the person, and makes sure the
 * connection is ended. OpenBranch prefers an attachment made ahead by BranchLink, opens its own
 * otherwise, and turns connection errors into advice through BranchFailureText. BranchRun then
 * guards the connection until CleanUp or its destructor ends it.
 */
#include "replenishment/run/branch_run.h"

#include <exception>
#include <string_view>

#include "data_module/UDatabase.h"
#include "platform/db/error.h"
#include "platform/ui/dialogs.h"

namespace replenishment {

BranchRun::~BranchRun() {
  if (!finished_) branch_.Abandon();
}

void BranchRun::CleanUp() {
  // Set before Finish, so that if Finish throws, the destructor does not call Abandon as well.
  finished_ = true;
  branch_.Finish();
}

std::string BranchFailureText(const std::string& branch, const std::string& connection_text,
                              const std::string& client_failure, std::string* details) {
  // The layer's text is "<sentence>.\nDetalhe: <the client's own text>".
  constexpr std::string_view kDetail = "\nDetalhe: ";
  // Without the marker, cut is npos: substr then keeps the whole text as the sentence and the
  // details stay empty.
  const std::size_t cut = client_failure.find(kDetail);
  std::string sentence = client_failure.substr(0, cut);
  if (details != nullptr) {
    *details = cut == std::string::npos ? "" : client_failure.substr(cut + kDetail.size());
  }
  const std::string who = branch.empty() ? "A filial" : "A filial " + branch;
  const std::string where = " (endereço " + connection_text + ")";
  // The cases are told apart by words in the sentence, so rewording the database layer's messages
  // would send them to the general advice at the end.
  if (sentence.find("connect_timeout") != std::string::npos) {
    return who + where + " não respondeu no tempo de espera: " + sentence +
           "\r\nConfira se o servidor da filial está ligado e ao alcance da rede; numa rede "
           "lenta, aumente [database] connect_timeout no arquivo de configuração.";
  }
  if (!sentence.empty() && sentence.back() != '.') sentence += '.';
  const std::string what = who + where + ": " + sentence + "\r\n";
  if (sentence.find("usuário ou a senha") != std::string::npos) {
    return what + "Confira [database] user e password no arquivo de configuração.";
  }
  return what +
         "Confira o endereço da filial no diretório central (ou em reposicao_ip_local.cfg) e se "
         "o servidor da filial está ligado.";
}

bool OpenBranch(shell::TDados& dados, const std::string& connection_text, ui::Dialogs& dialogs,
                const std::string& branch, BranchLink* warm, std::optional<BranchReady>* ready) {
  dados.IBDatabase1.Close();
  // Must come before Take, which compares this name and the other settings with those of the warm
  // attachment.
  dados.IBDatabase1.SetDatabaseName(connection_text);
  try {
    // Inside the try because Take rethrows a failed attach and throws on a cancel. When it throws,
    // the assignment does not happen and *ready keeps its earlier value.
    if (warm != nullptr && ready != nullptr) *ready = warm->Take(dados.Branch);
    if (!dados.IBDatabase1.Connected()) dados.IBDatabase1.Open();
  } catch (const db::Error& e) {
    dados.IBDatabase1.Close();
    // A cancel, for one, is no fault of the address or password, so it gets its own text without
    // that advice.
    if (e.GetKind() != db::Error::Kind::Connection) {
      dialogs.ShowMessage(std::string(kConnectFailed) + e.what());
      return false;
    }
    std::string details;
    const std::string text = BranchFailureText(branch, connection_text, e.what(), &details);
    dialogs.ShowDetails(std::string(kConnectFailed) + text, details);
    return false;
  } catch (const std::exception& e) {
    dados.IBDatabase1.Close();
    dialogs.ShowMessage(std::string(kConnectFailed) + e.what());
    return false;
  }
  return true;
}

}  // namespace replenishment
