// The journal of hand-offs, against its two goals:
//   recording  one proposal of 100,000 items in the SQLite journal, as a
//              hand-off records it (the journal opened, the proposal written
//              in one transaction and committed to disk): <= 0.5 s; into a
//              journal that already holds proposals and into a new file
//   pending    "reposicao processar" of a generated branch (200,000 sale
//              lines, 25,000 grid rows) with --descontar-pendentes against
//              the same run without it, on a journal of 1,000 proposals of
//              500 items, every one of them open and of that branch (the
//              heaviest read of what is pending): <= 5 % more. Also with
//              --descontar beside it, the processor time each run used (the
//              journal is read beside the branch's statements, so its cost
//              shows there first), and the journal's read alone.
//
// Uses the server of REP_FB_ROOT when that is set; otherwise starts a
// private server with scripts/firebird-server.sh and stops it at the end.
// "--so-gravacao": the recording alone, no server.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "generated_data.h"
#include "mean.h"
#include "platform/env/datetime.h"
#include "private_server.h"
#include "replenishment/journal/journal.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBigProposal = 100'000;
constexpr double kRecordGoal = 0.5;
constexpr int kProposals = 1000;
constexpr int kItemsEach = 500;
constexpr double kPendingGoal = 0.05;
constexpr int kRuns = 5;
constexpr const char* kPeriod = " --filial 1 --inicio 01/03/2024 --fim 31/03/2024";

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Key k of the generated data: product k / 4, size P or M, colour 1 or 2.
journal::Item KeyItem(int k, double sent) {
  char product[8];
  std::snprintf(product, sizeof product, "G%05d", k / 4);
  journal::Item i;
  i.product = product;
  i.size = k % 2 == 0 ? "P" : "M";
  i.colour = k % 4 < 2 ? 1 : 2;
  i.colour_name = i.colour == 1 ? "Cor um" : "Cor dois";
  i.sold = 12;
  i.returned = 0.5;
  i.shipped = 2;
  i.pending = 1;
  i.need = sent + 1.5;
  i.sent = sent;
  i.store_stock = 29;
  i.branch_stock = 3;
  return i;
}

journal::Proposal AProposal(env::DateTime moment, std::vector<journal::Item> items) {
  journal::Proposal p;
  p.moment = moment;
  p.system_user = "loja";
  p.settings_user = "ROOT";
  p.origin = "orcamento";
  p.branch = 1;
  p.branch_name = "Filial 1";
  p.branch_cnpj = bench::kCnpj;
  p.start = env::Date{std::chrono::year{2024}, std::chrono::month{3}, std::chrono::day{1}};
  p.end = env::Date{std::chrono::year{2024}, std::chrono::month{3}, std::chrono::day{31}};
  p.deduct_shipped = true;
  p.sha256 = {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')};
  p.items = std::move(items);
  return p;
}

void RemoveJournal(const fs::path& file) {
  for (const char* end : {"", "-journal", "-wal", "-shm"}) fs::remove(file.string() + end);
}

// Seconds of one hand-off's recording: the journal opened, the proposal
// written and committed.
double RecordOnce(const journal::Place& place, const journal::Proposal& proposal) {
  journal::Proposal p = proposal;  // copied outside the measure
  const auto t0 = Clock::now();
  journal::Journal::ForWriting(place).Record(p);
  return Since(t0);
}

void TimeTheRecording(const fs::path& folder) {
  std::vector<journal::Item> items;
  items.reserve(kBigProposal);
  for (std::size_t k = 0; k < kBigProposal; ++k) {
    items.push_back(KeyItem(static_cast<int>(k), static_cast<double>(k % 7) + 0.25));
  }
  const journal::Proposal big = AProposal(env::Now(), std::move(items));
  journal::Place place;
  place.file = folder / "gravacao.sqlite";
  RemoveJournal(place.file);

  bench::Mean fresh, held;
  double fresh_max = 0, held_max = 0;
  for (int i = 0; i < kRuns; ++i) {
    RemoveJournal(place.file);
    const double first = RecordOnce(place, big);
    fresh.Add(first);
    fresh_max = std::max(fresh_max, first);
    // Into the journal the first made, one more proposal each time.
    for (int k = 0; k <= i; ++k) {
      const double next = RecordOnce(place, big);
      held.Add(next);
      held_max = std::max(held_max, next);
    }
  }
  std::printf(
      "recording one proposal of %zu items in SQLite (goal <= %.1fs):\n"
      "  into a new file:                       mean %.3fs, worst %.3fs (%d runs)\n"
      "  into a journal holding 1 to %d of them: mean %.3fs, worst %.3fs (%d runs)\n"
      "  file size with %d proposals:            %.1f MB\n",
      kBigProposal, kRecordGoal, fresh.Value(), fresh_max, fresh.runs, kRuns + 1, held.Value(),
      held_max, held.runs, kRuns + 1,
      static_cast<double>(fs::file_size(place.file)) / 1e6);
  RemoveJournal(place.file);
}

// Processor seconds (user and system) the ended children have used.
double ChildrenProcessor() {
  rusage use{};
  ::getrusage(RUSAGE_CHILDREN, &use);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// Seconds one run of the command took, and the processor seconds it used
// when asked; throws when it failed.
double Time(const std::string& args, const fs::path& config, const fs::path& folder,
            double* processor = nullptr) {
  const std::string command = "cd '" + folder.string() + "' && '" REPOSICAO_BIN "' " + args +
                              " --config '" + config.string() + "' >/dev/null 2>err.txt";
  const double used = ChildrenProcessor();
  const auto t0 = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = Since(t0);
  if (processor != nullptr) *processor = ChildrenProcessor() - used;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("falhou: reposicao " + args + " (veja " +
                             (folder / "err.txt").string() + ")");
  }
  return seconds;
}

// 1,000 open proposals of branch 1 over the last 15 days, 500 keys each,
// going round the 25,000 keys of the grid.
void FillJournal(const journal::Place& place) {
  journal::Journal j = journal::Journal::ForWriting(place);
  const env::DateTime now = env::Now();
  for (int n = 0; n < kProposals; ++n) {
    std::vector<journal::Item> items;
    items.reserve(kItemsEach);
    for (int i = 0; i < kItemsEach; ++i) {
      items.push_back(KeyItem((n * kItemsEach + i * 7) % bench::kGridRows, 0.5));
    }
    journal::Proposal p =
        AProposal(now - std::chrono::hours{n % (15 * 24)}, std::move(items));
    j.Record(p);
  }
}

struct Pair {
  bench::Mean without, with, processor_without, processor_with;
  double best_without = 1e9, best_with = 1e9;
};

void PrintPair(const char* name, const Pair& p) {
  std::printf("  %-20s without %.3fs (best %.3fs)  with %.3fs (best %.3fs)  %+.1f %% (best %+.1f %%)\n"
              "  %-20s processor time: without %.3fs, with %.3fs (%+.1f %%)\n",
              name, p.without.Value(), p.best_without, p.with.Value(), p.best_with,
              100 * (p.with.Value() / p.without.Value() - 1),
              100 * (p.best_with / p.best_without - 1), "", p.processor_without.Value(),
              p.processor_with.Value(),
              100 * (p.processor_with.Value() / p.processor_without.Value() - 1));
}

void TimeThePending(const fs::path& folder) {
  std::cerr << "gerando as bases..." << std::endl;
  const auto store = testsupport::CreateDatabase("journal_store", [] {
    auto data = bench::StoreData(true);
    data.push_back(testsupport::CustomerNumberComment(directory::Scramble("4217", 6, 7)));
    return data;
  }());
  const auto branch = testsupport::CreateDatabase("journal_branch", bench::BranchData());
  const auto directory = testsupport::CreateBranchDirectory(
      "BenchJournal", {{4217, 1, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
                        branch.path.string(), "Filial 1"}});
  journal::Place place;
  place.file = folder / "pendentes.sqlite";
  RemoveJournal(place.file);
  const fs::path config = folder / "reposicao.ini";
  testsupport::WriteSettingsFile(config,
                                 testsupport::RunSettingsText(store.connection, directory.dsn) +
                                     "\n[journal]\nfile = " + place.file.string() + "\n");
  std::cerr << "gravando " << kProposals << " orçamentos..." << std::endl;
  auto t0 = Clock::now();
  FillJournal(place);
  std::printf("\njournal of %d open proposals of %d items, all of the branch: written in %.1fs, "
              "%.1f MB\n",
              kProposals, kItemsEach, Since(t0),
              static_cast<double>(fs::file_size(place.file)) / 1e6);

  // The journal's read alone, as the run makes it.
  bench::Mean read;
  std::size_t keys = 0;
  for (int i = 0; i < kRuns; ++i) {
    t0 = Clock::now();
    const journal::OpenProposals open =
        journal::Journal::ForReading(place)->OpenOf(1, env::Today());
    read.Add(Since(t0));
    keys = open.items.size();
  }
  std::printf("  the journal's read alone:    %.3fs (%zu keys pending)\n", read.Value(), keys);

  // Each pair alternated, after one warm-up of each.
  const auto measure = [&](const std::string& base) {
    const std::string without = "processar" + std::string(kPeriod) + base;
    const std::string with = without + " --descontar-pendentes";
    Time(without, config, folder);
    Time(with, config, folder);
    Pair p;
    for (int i = 0; i < kRuns; ++i) {
      double used_a = 0, used_b = 0;
      const double a = Time(without, config, folder, &used_a);
      const double b = Time(with, config, folder, &used_b);
      p.without.Add(a);
      p.with.Add(b);
      p.processor_without.Add(used_a);
      p.processor_with.Add(used_b);
      p.best_without = std::min(p.best_without, a);
      p.best_with = std::min(p.best_with, b);
    }
    return p;
  };
  const Pair plain = measure("");
  const Pair deducting = measure(" --descontar");
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("processar of %d grid rows, without and with --descontar-pendentes (goal <= +%.0f "
              "%%), means and bests of %d runs:\n",
              bench::kGridRows, 100 * kPendingGoal, kRuns);
  PrintPair("default mode:", plain);
  PrintPair("with --descontar:", deducting);
  std::printf("load average during the runs: %.1f on %ld processors\n", load[0],
              sysconf(_SC_NPROCESSORS_ONLN));
  RemoveJournal(place.file);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const bool recording_only = argc > 1 && std::string(argv[1]) == "--so-gravacao";
    std::unique_ptr<bench::PrivateServer> server;
    if (!recording_only) {
      server = std::make_unique<bench::PrivateServer>(REP_SCRIPTS_DIR, "rep-bench-journal");
    }
    const fs::path folder = recording_only ? fs::temp_directory_path() /
                                                 ("rep-bench-journal-" + std::to_string(::getpid()))
                                           : testsupport::DataDir() / "journal";
    fs::create_directories(folder);
    TimeTheRecording(folder);
    if (!recording_only) TimeThePending(folder);
    if (recording_only) fs::remove_all(folder);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
