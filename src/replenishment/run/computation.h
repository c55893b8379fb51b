// "Processar": for the chosen branch and period, what the branch sold and got
// back, what the head store already shipped to it and holds in stock, and
// from that per product, size and colour what to send and what can be sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/env/datetime.h"
#include "replenishment/journal/journal.h"
#include "replenishment/rules/branch_figures.h"
#include "replenishment/rules/inputs.h"
#include "replenishment/run/local_address.h"
#include "replenishment/stock/stock.h"

namespace db {
class FbDatabase;
}
namespace memtable {
class Table;
}
namespace shell {
class TDados;
}
namespace ui {
class Dialogs;
}
namespace replenishment::steps {
class StepObserver;
}

namespace replenishment {

class BranchLink;

// What the screen keeps between runs besides the grid.
struct GridSummary {
  double total = 0;                 // sum of POSSIV, shown by qtd
  std::string branch_cnpj;          // written into cnpj.xml by the quotation
  std::string connection_text;      // the branch database the grid was read from
  // Per cds3 row, in row order: the branch's stock, speed and cover.
  std::vector<BranchFigures> branch;
  // The branch has no estoque_detalhado (an older branch): its stock is not
  // known, and the cover mode refuses to run.
  bool branch_stock_missing = false;
  // The journal holds an open proposal for the branch: the grid's
  // EM_ORCAMENTO is filled and shown as "Em orçamento".
  bool pending_shown = false;
};

// The open proposals of a branch as the journal holds them; throws
// journal::Error when the journal cannot be read.
using PendingReader = std::function<journal::OpenProposals(std::int32_t branch)>;

// The phases of a run, in the order a user sees them.
enum class Phase { Connecting, Sales, Returns, ShipmentsAndStock, Building };
inline constexpr int kPhaseCount = 5;

// "Conectando à filial…", "Lendo vendas…", ...
const char* PhaseText(Phase phase);
// What the progress shows once a wait on a server has lasted: "Aguardando a
// filial 02 – 192.0.2.10…".
std::string WaitingText(const std::string& server);
// How long a phase tells nothing before the progress names the server.
inline constexpr int kWaitNamedAfterMs = 1000;

// Told where a run is, on the thread that runs it (the screen's worker, the
// batch command's main thread): at the start of each phase with rows 0, and
// every few hundred rows read or built within it. A phase may be reached
// again (the sales are opened before the returns and read after them).
class ProcessProgress {
 public:
  virtual void Reached(Phase phase, std::size_t rows) = 0;
  // The server the run waits on from now, as WaitingText names it ("a
  // filial 02 – 192.0.2.10", "a loja – 127.0.0.1"); empty once the run waits
  // on none. Told before the phases that wait on it.
  virtual void WaitsOn(const std::string& server) { (void)server; }

 protected:
  ~ProcessProgress() = default;
};

struct ProcessContext {
  memtable::Table& cds1;  // branch list; its current row becomes the chosen branch
  memtable::Table& cds3;  // the grid, emptied and filled
  shell::TDados& dados;
  ui::Dialogs& dialogs;
  std::filesystem::path working_folder;  // where reposicao_ip_local.cfg may be
  ProcessProgress* progress = nullptr;  // none: nobody is told
  // The head store's stock already read for several runs (SharedStock):
  // when set, the run asks it for the grid's keys instead of reading the
  // stock itself.
  StockSource stock{};
  steps::StepObserver* steps = nullptr;  // computation_steps.h; none: nobody is told
  // The journal of hand-offs, read on the store's side of the run: what is
  // pending ("Em orçamento") is what its open proposals handed off, less the
  // store's shipments to the branch from the oldest one's day on (all sale
  // types, not only the period), never below 0. None: nothing is pending.
  // A journal that cannot be read stops the run when the pending is to be
  // deducted, and is told after it otherwise.
  PendingReader pending{};
  // The screen's attachment made when the branch was picked (branch_link.h);
  // none: the run attaches itself.
  BranchLink* branch_link = nullptr;
};

enum class ProcessOutcome {
  Computed,       // the grid holds the branch's rows (maybe none)
  CheckFailed,    // a choice was refused; message shown
  ConnectFailed,  // the branch database could not be opened; message shown
  NoCustomer,     // no store customer has the branch's CNPJ; message shown
  NoBranchStock,  // "Repor para N dias" on a branch without a stock table; message shown
};

// How many attachments beside the first a run over it opens.
std::size_t SideAttachmentsFor(const db::FbDatabase& first);

// Runs the computation. Expected failures are shown through the dialogs and
// returned; any other error is thrown after the grid has been emptied. The
// branch connection is closed however the run ends.
ProcessOutcome Processar(const ProcessChoices& choices, ProcessContext& context,
                         GridSummary& summary);

}  // namespace replenishment
