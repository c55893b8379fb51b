// "reposicao processar" with the branch's server, and separately the
// store's, behind a delaying relay (tests/support/relay.h) at 0, 20 and
// 50 ms round trip, and at 50 ms with a 10 Mbit/s cap; on a generated branch
// of the demo's size (570 grid rows) and of 25,000 grid rows. The command
// runs end to end as a process of its own, output thrown away; the cases of
// one size in turns, one run of each at a time. Printed per case: the mean
// wall time, the command's own processor time (user +
// system, so the relay's is not in it), and the client-to-server turns and
// bytes the relay counted per run.
//
// Goals: at 50 ms on the branch, 25,000 rows within the loopback time +
// 1.0 s, the demo's size within 0.5 s; at 50 ms and 10 Mbit/s, 25,000 rows
// within loopback + 1.5 s; distribuir over eight demo-sized branches at
// 50 ms within 2.5 x one branch's processar. The turns of a demo-sized run to the branch are
// held under kDemoLongestTurns and kDemoBranchTurns: more fails the
// benchmark (exit code 1), so a change that adds round trips shows.
//
// Options: --quick (one run a case, 25,000 rows at 0 and 50 ms only, the
// demo's size at 0 and 50 ms, the eight branches once); --demo (the demo's
// size alone, the branch behind the relay, and the screen); --cpu N [COMMAND...]
// (only the processor time per grid row of the 25,000-row run on loopback,
// N runs, user and system apart, least and mean; given several builds of the
// command, their runs take turns, so that a shared machine's load falls on
// each alike).
// Uses the server of REP_FB_ROOT when that is set; otherwise starts a
// private server with scripts/firebird-server.sh and stops it at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "platform/env/settings.h"
#include "platform/ui/dialogs.h"
#include "replenishment/screen/UReposicao.h"
#include "generated_data.h"
#include "mean.h"
#include "private_server.h"
#include "relay.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kDemoRows = 570;
constexpr std::uint64_t kTenMbit = 10'000'000 / 8;
// A demo-sized run's turns to the branch: on its longest connection (what
// the run waits for) and on all of them, its attachments beside the first
// included. Today's runs take 23 and 33; a change that adds round trips to
// the longest, or one to each attachment, takes more.
constexpr std::uint64_t kDemoLongestTurns = 24;
constexpr std::uint64_t kDemoBranchTurns = 35;
constexpr const char* kArgs = "processar --filial 1 --inicio 01/03/2024 --fim 31/03/2024 --descontar";
constexpr int kBranches = 8;
constexpr const char* kDistribute =
    "distribuir --filiais todas --inicio 01/03/2024 --fim 31/03/2024 --descontar";

// One size's databases, directory, settings and working folder.
struct Setup {
  std::string name;
  int rows = 0;
  bool store_index = true;  // the store's estoque_detalhado indexed
  testsupport::TestDatabase branch, store;
  testsupport::DirectorySource directory;
  fs::path folder;
};

// `branches` alike, numbered from 1; the first is the one processar reads.
Setup Make(const std::string& name, int rows, int branches = 1, bool store_index = true) {
  std::cerr << "gerando as bases de " << rows << " linhas da grade..." << std::endl;
  Setup s;
  s.name = name;
  s.store_index = store_index;
  s.rows = rows;
  s.store = testsupport::CreateDatabase("remote_store_" + name, [&] {
    auto data = bench::StoreData(true, rows);
    data.push_back(testsupport::CustomerNumberComment(directory::Scramble("4217", 6, 7)));
    return data;
  }());
  std::vector<testsupport::BranchRow> listed;
  for (int b = 1; b <= branches; ++b) {
    testsupport::TestDatabase branch = testsupport::CreateDatabase(
        "remote_branch_" + name + (b > 1 ? std::to_string(b) : ""), bench::BranchData(rows));
    listed.push_back({4217, b, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
                      branch.path.string(), "Filial " + std::to_string(b)});
    if (b == 1) s.branch = std::move(branch);
  }
  s.directory = testsupport::CreateBranchDirectory("BenchRemote_" + name, listed);
  s.folder = testsupport::DataDir() / ("remote_" + name);
  fs::create_directories(s.folder);
  return s;
}

enum class Side { kNone, kBranch, kStore };

struct Link {
  std::chrono::milliseconds rtt{0};
  std::uint64_t bandwidth = 0;
  // [database] wire_compression = false; otherwise the default (auto:
  // compressed where the server offers it, as the test server does).
  bool uncompressed = false;
};

struct Figures {
  bench::Mean wall, cpu, user, sys;
  std::uint64_t turns = 0, longest = 0, to_client = 0;  // per run
};

struct Times {
  double wall = 0, user = 0, sys = 0;
};

// One run of the command in the setup's folder: its wall, user and system
// seconds. Throws when it failed.
Times RunOnce(const Setup& s, const fs::path& config, const std::string& args,
              const std::string& command_file = REPOSICAO_BIN) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork falhou");
  if (pid == 0) {
    if (::chdir(s.folder.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 1);
    ::dup2(err, 2);
    std::string command = "exec '" + command_file + "' " + args + " --config '" +
                          config.string() + "'";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("falhou: reposicao " + args + " (veja " +
                             (s.folder / "err.txt").string() + ")");
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {wall, seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Writes the settings for a run through `link` and returns their file; the
// relay, when the side has one, is made in `relay`.
fs::path Configure(const Setup& s, Side side, Link link, std::optional<test_relay::Relay>& relay) {
  if (side != Side::kNone) {
    test_relay::Options o;
    o.delay = link.rtt / 2;
    o.bandwidth = link.bandwidth;
    relay.emplace("127.0.0.1", testsupport::FirebirdPort(), o);
  }
  const std::string server = "127.0.0.1/" + std::to_string(testsupport::FirebirdPort());
  const std::string through = relay ? "127.0.0.1/" + std::to_string(relay->Port()) : server;
  // The branch's address comes from the working folder's override file.
  const fs::path local = s.folder / "reposicao_ip_local.cfg";
  fs::remove(local);
  if (side == Side::kBranch) testsupport::WriteSettingsFile(local, through + "\r\n");
  std::string store = s.store.connection;
  if (side == Side::kStore) store.replace(0, server.size(), through);
  const fs::path config = s.folder / "reposicao.ini";
  testsupport::WriteSettingsFile(config, testsupport::RunSettingsText(store, s.directory.dsn) +
                                             (link.uncompressed ? "wire_compression = false\n" : ""));
  return config;
}

void Add(Figures& f, const Times& t) {
  f.wall.Add(t.wall);
  f.cpu.Add(t.user + t.sys);
  f.user.Add(t.user);
  f.sys.Add(t.sys);
}

Figures Measure(const Setup& s, Side side, Link link, int runs, const std::string& args = kArgs) {
  std::optional<test_relay::Relay> relay;
  const fs::path config = Configure(s, side, link, relay);
  Figures f;
  for (int i = 0; i < runs; ++i) {
    if (relay) relay->ResetCounters();
    Add(f, RunOnce(s, config, args));
    if (relay) {
      const test_relay::Counters n = relay->Count();
      f.turns = n.turns;
      f.longest = n.most_turns_of_one;
      f.to_client = n.bytes_to_client;
    }
  }
  return f;
}

// What the person at the counter sees: the screen offscreen, the branch's
// server behind the relay; the branch picked, then (as a person sets the
// period and the boxes) `pause` before "Processar", timed until the grid is
// filled. Per run: the mean wall time and the turns to the branch from the
// click on.
struct ScreenFigures {
  bench::Mean wall;
  std::uint64_t turns = 0, longest = 0;
  std::size_t rows = 0;
  std::string message;
};

ScreenFigures MeasureScreen(const Setup& s, std::chrono::milliseconds rtt,
                            std::chrono::milliseconds pause, int runs) {
  test_relay::Options o;
  o.delay = rtt / 2;
  test_relay::Relay relay("127.0.0.1", testsupport::FirebirdPort(), o);
  testsupport::WriteSettingsFile(s.folder / "reposicao_ip_local.cfg",
                                 "127.0.0.1/" + std::to_string(relay.Port()) + "\r\n");
  const fs::path config = s.folder / "reposicao.ini";
  testsupport::WriteSettingsFile(config,
                                 testsupport::RunSettingsText(s.store.connection, s.directory.dsn));
  env::SetCurrentSettings(env::Settings::LoadFile(config));
  fs::create_directories(s.folder / "windows" / "temp");

  ScreenFigures f;
  shell::TDados dados;
  ui::RecordingDialogs dialogs;
  replenishment::TSimulaVenda screen(dados, {s.folder, s.folder / "windows"}, &dialogs);
  screen.show();
  QApplication::processEvents();
  screen.dt1->setDate(QDate(2024, 3, 1));
  screen.dt2->setDate(QDate(2024, 3, 31));
  screen.CheckBox1->setChecked(true);
  screen.cds2.Set("tipo", memtable::Value{});  // every sale type, as processar without --tipo
  screen.ShowChoices();
  auto wait = [](auto done) {
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  for (int i = 0; i <= runs; ++i) {
    // Picked anew each time, as a person picks the branch of the next run.
    screen.cds2.Set("empresa", memtable::Value{});
    screen.ShowChoices();
    screen.cds2.Set("empresa", 1);
    screen.ShowChoices();
    const auto until = std::chrono::steady_clock::now() + pause;
    wait([&] { return std::chrono::steady_clock::now() >= until; });
    relay.ResetCounters();
    const auto t0 = std::chrono::steady_clock::now();
    screen.BitBtn1->click();
    wait([&] { return !screen.RunGoing(); });
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (i == 0) continue;  // the server's cache warmed
    f.wall.Add(wall);
    f.turns = relay.Count().turns;
    f.longest = relay.Count().most_turns_of_one;
  }
  f.rows = screen.cds3.Active() ? screen.cds3.RecordCount() : 0;
  for (const std::string& text : dialogs.Texts()) f.message += text + " ";
  screen.close();
  fs::remove(s.folder / "reposicao_ip_local.cfg");
  return f;
}

struct Case {
  const Setup* setup;
  Side side;
  Link link;
  Figures figures;
};

// The cases `runs` times, one run of each in turn, so that the drift of a
// shared machine (its speed varies by a fifth within minutes) falls on the
// loopback run and the runs across the relay alike.
void MeasureInTurns(const std::vector<Case*>& cases, int runs) {
  for (int i = 0; i < runs; ++i) {
    for (Case* c : cases) {
      std::optional<test_relay::Relay> relay;
      const fs::path config = Configure(*c->setup, c->side, c->link, relay);
      Add(c->figures, RunOnce(*c->setup, config, kArgs));
      if (relay) {
        const test_relay::Counters n = relay->Count();
        c->figures.turns = n.turns;
        c->figures.longest = n.most_turns_of_one;
        c->figures.to_client = n.bytes_to_client;
      }
    }
  }
}

std::string LinkText(Side side, Link link) {
  if (side == Side::kNone) return "loopback, no relay";
  std::string t = std::to_string(link.rtt.count()) + " ms";
  if (link.bandwidth) t += ", 10 Mbit/s";
  if (link.uncompressed) t += ", uncompr.";
  return t;
}


// --cpu: the 25,000-row run on loopback, `runs` times each command, in turns.
int CpuPerRow(int runs, std::vector<std::string> commands) {
  if (commands.empty()) commands.emplace_back(REPOSICAO_BIN);
  const Setup s = Make("large", bench::kGridRows);
  std::optional<test_relay::Relay> none;
  const fs::path config = Configure(s, Side::kNone, {}, none);
  std::vector<Figures> figures(commands.size());
  for (const std::string& c : commands) RunOnce(s, config, kArgs, c);  // warm-up
  for (int i = 0; i < runs; ++i)
    for (std::size_t c = 0; c < commands.size(); ++c) Add(figures[c], RunOnce(s, config, kArgs, commands[c]));
  const double per_row = 1e6 / bench::kGridRows;
  std::printf("\nprocessor time per grid row, %d grid rows on loopback, %d runs (us, least / mean)\n",
              bench::kGridRows, runs);
  std::printf("%-8s %-8s %-8s %-8s %-8s %-8s  %s\n", "u+s min", "u+s mean", "user min", "user mean",
              "sys min", "sys mean", "command");
  for (std::size_t c = 0; c < commands.size(); ++c) {
    const Figures& f = figures[c];
    std::printf("%8.2f %8.2f %8.2f %8.2f %8.2f %8.2f  %s\n", f.cpu.Least() * per_row,
                f.cpu.Value() * per_row, f.user.Least() * per_row, f.user.Value() * per_row,
                f.sys.Least() * per_row, f.sys.Value() * per_row, commands[c].c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const bool demo_only = argc > 1 && std::strcmp(argv[1], "--demo") == 0;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path runtime = fs::temp_directory_path() / ("rep-bench-runtime-" + std::to_string(::getuid()));
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
  QApplication app(argc, argv);
  try {
    bench::PrivateServer server(REP_SCRIPTS_DIR, "rep-bench-remote");
    if (argc > 2 && std::strcmp(argv[1], "--cpu") == 0)
      return CpuPerRow(std::max(1, std::atoi(argv[2])), std::vector<std::string>(argv + 3, argv + argc));
    std::vector<Setup> setups;
    setups.push_back(Make("demo", kDemoRows));
    if (!demo_only) {
      setups.push_back(Make("large", bench::kGridRows));
      // The store without its index: loopback and the branch at 50 ms.
      setups.push_back(Make("large_noindex", bench::kGridRows, 1, false));
    }
    std::vector<Case> cases;
    for (const Setup& s : setups) {
      const bool large = s.rows > kDemoRows;
      cases.push_back({&s, Side::kNone, {}, {}});
      if (!s.store_index) {
        cases.push_back({&s, Side::kBranch, {50ms, 0}, {}});
        continue;
      }
      for (const Side side : {Side::kBranch, Side::kStore}) {
        for (const auto rtt : {0ms, 20ms, 50ms}) {
          if (quick && (!large || rtt == 20ms || side == Side::kStore)) continue;
          if (demo_only && side == Side::kStore) continue;
          cases.push_back({&s, side, {rtt, 0}, {}});
        }
        if (large && !quick) {
          cases.push_back({&s, side, {50ms, kTenMbit, false}, {}});
          cases.push_back({&s, side, {50ms, kTenMbit, true}, {}});
        }
        if (large && side == Side::kBranch) cases.push_back({&s, side, {50ms, 0, true}, {}});
      }
    }
    if (quick) cases.push_back({&setups[0], Side::kBranch, {0ms, 0}, {}});
    if (quick) cases.push_back({&setups[0], Side::kBranch, {50ms, 0}, {}});
    // One warm-up of each size, so that every case finds the server's cache alike.
    for (const Setup& s : setups) Measure(s, Side::kNone, {}, 1);
    for (const Setup& s : setups) {
      std::vector<Case*> of_setup;
      for (Case& c : cases)
        if (c.setup == &s) of_setup.push_back(&c);
      MeasureInTurns(of_setup, quick ? 1 : 5);
    }

    std::printf("\n(* the store without its index)\n%-10s %-9s %-20s %9s %9s %12s %7s %8s %12s\n",
                "grid rows", "relay on",
                "link", "wall", "cpu", "cpu/row", "turns", "longest", "to client");
    for (const Case& c : cases) {
      const Figures& f = c.figures;
      const std::string rows = std::to_string(c.setup->rows) + (c.setup->store_index ? "" : "*");
      std::printf("%-10s %-9s %-20s %8.3fs %8.3fs %10.2fus %7llu %8llu %12llu\n", rows.c_str(),
                  c.side == Side::kNone     ? "-"
                  : c.side == Side::kBranch ? "branch"
                                            : "store",
                  LinkText(c.side, c.link).c_str(), f.wall.Value(), f.cpu.Value(),
                  f.cpu.Value() * 1e6 / c.setup->rows, static_cast<unsigned long long>(f.turns),
                  static_cast<unsigned long long>(f.longest),
                  static_cast<unsigned long long>(f.to_client));
    }

    // The screen at the demo's size, the branch at 50 ms: "Processar" a
    // second after the pick (the attach made meanwhile), and at once.
    std::vector<std::pair<std::chrono::milliseconds, ScreenFigures>> screen;
    for (const auto pause : {1000ms, 0ms})
      screen.emplace_back(pause, MeasureScreen(setups[0], 50ms, pause, quick ? 2 : 5));
    for (const auto& [pause, f] : screen) {
      std::printf("%-10zu %-9s %-20s %8.3fs %9s %12s %7llu %8llu   screen: Processar %s the "
                  "pick%s%s\n",
                  f.rows, "branch", "50 ms", f.wall.Value(), "-", "-",
                  static_cast<unsigned long long>(f.turns),
                  static_cast<unsigned long long>(f.longest),
                  pause.count() ? "1 s after" : "right after",
                  f.message.empty() ? "" : "; ", f.message.c_str());
    }

    if (demo_only) {
      std::printf("\n%d rows, branch at 50 ms: processar %.3fs; the screen's Processar 1 s after "
                  "the pick %.3fs (goal <= 0.5 s)\n",
                  kDemoRows, cases.back().figures.wall.Value(), screen.front().second.wall.Value());
      return 0;
    }
    // Eight branches of the demo's size at 50 ms, all behind the relay:
    // distribuir of them all against processar of one.
    const Setup eight = Make("eight", kDemoRows, kBranches);
    Measure(eight, Side::kNone, {}, 1);
    const Figures one = Measure(eight, Side::kBranch, {50ms, 0}, quick ? 1 : 3);
    const Figures all = Measure(eight, Side::kBranch, {50ms, 0}, quick ? 1 : 3, kDistribute);
    std::printf("\n%d branches of %d grid rows, branch at 50 ms: processar of one %.3fs, "
                "distribuir --filiais todas %.3fs (%llu turns)\n",
                kBranches, kDemoRows, one.wall.Value(), all.wall.Value(),
                static_cast<unsigned long long>(all.turns));

    auto find = [&](int rows, Side side, std::chrono::milliseconds rtt, std::uint64_t bw,
                    bool uncompressed = false, bool store_index = true) {
      for (const Case& c : cases)
        if (c.setup->rows == rows && c.side == side && c.link.rtt == rtt &&
            c.link.bandwidth == bw && c.link.uncompressed == uncompressed &&
            c.setup->store_index == store_index)
          return &c;
      return static_cast<const Case*>(nullptr);
    };
    std::printf("\ngoals (means of the runs):\n");
    const Case* base = find(bench::kGridRows, Side::kNone, 0ms, 0);
    if (const Case* c = find(bench::kGridRows, Side::kBranch, 50ms, 0); c && base)
      std::printf("  25,000 rows, branch at 50 ms: loopback + %.2fs (goal <= + 1.0 s)\n",
                  c->figures.wall.Value() - base->figures.wall.Value());
    const Case* unindexed = find(bench::kGridRows, Side::kNone, 0ms, 0, false, false);
    if (const Case* c = find(bench::kGridRows, Side::kBranch, 50ms, 0, false, false);
        c && unindexed)
      std::printf("  25,000 rows, store without its index, branch at 50 ms: loopback + %.2fs (goal "
                  "<= + 1.0 s)\n",
                  c->figures.wall.Value() - unindexed->figures.wall.Value());
    if (const Case* c = find(bench::kGridRows, Side::kBranch, 50ms, kTenMbit); c && base)
      std::printf(
          "  25,000 rows, branch at 50 ms and 10 Mbit/s, compressed (the default): loopback + %.2fs "
          "(goal <= + "
          "1.5 s)\n",
                  c->figures.wall.Value() - base->figures.wall.Value());
    // The command's own processor time (user + system of its process, from
    // wait4: the Firebird client's decoding, the grid's building and its
    // printing, not the relay's nor the server's), per grid row of the
    // 25,000-row run on loopback; and per row above the demo-sized run, which
    // leaves out what every run spends once (start, settings, attaches).
    if (const Case* demo = find(kDemoRows, Side::kNone, 0ms, 0); demo && base)
      std::printf(
          "  processor time per grid row, loopback: %.2fus (%.2fus above the %d-row run); goal "
          "<= 15.7 us\n",
          base->figures.cpu.Value() * 1e6 / bench::kGridRows,
          (base->figures.cpu.Value() - demo->figures.cpu.Value()) * 1e6 /
              (bench::kGridRows - kDemoRows),
          kDemoRows);
    if (const Case* c = find(kDemoRows, Side::kBranch, 50ms, 0))
      std::printf("  %d rows, branch at 50 ms: %.3fs (goal <= 0.5 s)\n", kDemoRows,
                  c->figures.wall.Value());
    std::printf("  %d rows on the screen, branch at 50 ms, Processar 1 s after the pick: %.3fs "
                "(goal <= 0.5 s)\n",
                kDemoRows, screen.front().second.wall.Value());
    const double ratio = all.wall.Value() / one.wall.Value();
    std::printf("  distribuir of %d branches at 50 ms: %.2f x one branch's processar (goal <= 2.5)\n",
                kBranches, ratio);
    int rc = 0;
    if (const Case* c = find(kDemoRows, Side::kBranch, 0ms, 0)) {
      const Figures& f = c->figures;
      const bool ok = f.longest <= kDemoLongestTurns && f.turns <= kDemoBranchTurns;
      std::printf(
          "  %d rows, turns to the branch: %llu on the longest connection (at most %llu), %llu "
          "in all (at most %llu)%s\n",
          kDemoRows, static_cast<unsigned long long>(f.longest),
          static_cast<unsigned long long>(kDemoLongestTurns),
          static_cast<unsigned long long>(f.turns),
          static_cast<unsigned long long>(kDemoBranchTurns), ok ? "" : "  FAILED");
      if (!ok) rc = 1;
    }
    return rc;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
