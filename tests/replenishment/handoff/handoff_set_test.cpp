// The three hand-off files as one set, against what really happens to a
// run: killed at every step of the write, a full file system, two runs into
// one folder at once. After each, the folder holds the earlier set whole,
// the new set whole or no cnpj.xml, never a mix; the next hand-off leaves no
// temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "file_text.h"
#include "grid_rows.h"
#include "host/import/quotation_import.h"
#include "platform/env/file_set.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/rules/tables.h"

namespace {

namespace fs = std::filesystem;
using fixtures::GridRow;
using replenishment::HandoffOutcome;
using testsupport::Slurp;

// One branch's quotation: its CNPJ, sale type and grid.
struct Branch {
  std::string cnpj;
  std::string sale_type;
  std::vector<GridRow> rows;
};

Branch MakeBranch(const std::string& cnpj, const std::string& prefix, int rows) {
  Branch b{cnpj, prefix == "A" ? "1" : "2", {}};
  for (int i = 0; i < rows; ++i) {
    b.rows.push_back({prefix + std::to_string(i / 3), i % 2 ? "M" : "G", i, 1.0 + i % 4});
  }
  return b;
}

const Branch kEarlier = MakeBranch("11.111.111/0001-11", "A", 30);
const Branch kNew = MakeBranch("22.222.222/0001-22", "B", 3000);

// Runs the hand-off of a branch into windows/temp; the observer, when given,
// is told of every step of the write.
HandoffOutcome HandOff(const fs::path& windows, const Branch& b,
                       env::FileSetObserver* observer = nullptr) {
  memtable::Table grid("cds3", replenishment::GridFields());
  fixtures::FillGrid(grid, b.rows);
  replenishment::QuotationTables tables;
  ui::CountingProgress progress;
  ui::RecordingDialogs dialogs;
  replenishment::HandoffContext context{grid,     b.cnpj,  b.sale_type, tables,
                                        progress, dialogs, windows,     observer};
  return replenishment::GerarOrcamento(context).outcome;
}

const char* const kFiles[] = {"cnpj.xml", "rep_item_ped.xml", "rep_cor_ped.xml"};

// The three files' bytes; "-" for one that is not there.
std::vector<std::string> SetIn(const fs::path& folder) {
  std::vector<std::string> set;
  for (const char* f : kFiles) set.push_back(fs::exists(folder / f) ? Slurp(folder / f) : "-");
  return set;
}

std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename();
    if (std::find(std::begin(kFiles), std::end(kFiles), name) == std::end(kFiles)) {
      names.push_back(name);
    }
  }
  return names;
}

// Holds the process at its n-th step: tells the parent through `tell`,
// then waits for a byte on `go` (or for its end).
class HoldAt : public env::FileSetObserver {
 public:
  HoldAt(int n, int tell, int go) : n_(n), tell_(tell), go_(go) {}
  void Reached(env::FileSetStep, std::size_t) override {
    if (count_++ != n_) return;
    char c = 'x';
    if (::write(tell_, &c, 1) != 1) _exit(3);
    if (::read(go_, &c, 1) < 0) _exit(3);
  }

 private:
  int n_, count_ = 0, tell_, go_;
};

// A child process running one hand-off, held at a step if asked.
class Child {
 public:
  Child(const fs::path& windows, const Branch& b, int hold_at = -1) {
    if (::pipe(tell_) != 0 || ::pipe(go_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(tell_[0]);
      ::close(go_[1]);
      HoldAt hold(hold_at, tell_[1], go_[0]);
      int code = 1;
      try {
        code = HandOff(windows, b, &hold) == HandoffOutcome::Written ? 0 : 1;
      } catch (...) {
        code = 2;
      }
      _exit(code);
    }
    ::close(tell_[1]);
    ::close(go_[0]);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) Kill();
    ::close(tell_[0]);
    ::close(go_[1]);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Whether the child reached its step within ms.
  bool Held(int ms) {
    pollfd p{tell_[0], POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    char c;
    return ::read(tell_[0], &c, 1) == 1;
  }
  void Go() {
    const char c = 'x';
    EXPECT_EQ(::write(go_[1], &c, 1), 1);
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  // The exit code; -1 when killed.
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int tell_[2]{-1, -1}, go_[2]{-1, -1};
  bool reaped_ = false;
};

class HandoffSet : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rep-handoff-set-XXXXXX";
    root_ = mkdtemp(tmpl);
    // The sets each branch writes, to tell them apart byte for byte.
    for (const Branch* b : {&kEarlier, &kNew}) {
      const fs::path ref = root_ / ("ref-" + b->cnpj.substr(0, 2));
      fs::create_directories(ref / "temp");
      ASSERT_EQ(HandOff(ref, *b), HandoffOutcome::Written);
      (b == &kEarlier ? earlier_ : new_) = SetIn(ref / "temp");
    }
    windows_ = root_ / "windows";
    temp_ = windows_ / "temp";
    fs::create_directories(temp_);
  }
  void TearDown() override {
    if (mounted_) ::umount2(temp_.c_str(), MNT_DETACH);
    fs::remove_all(root_);
  }

  // "earlier", "new", "none" (no cnpj.xml) or "mix"; the host's import
  // reads the first two as usable and the third as no quotation.
  std::string Found() const {
    const std::vector<std::string> set = SetIn(temp_);
    const hostimport::Quotation q = hostimport::ReadQuotation(temp_);
    if (set[0] == "-") return q.NoneGenerated() ? "none" : "none, but imported";
    if (set == earlier_) return q.Usable() && q.cnpj == kEarlier.cnpj ? "earlier" : "bad import";
    if (set == new_) return q.Usable() && q.cnpj == kNew.cnpj ? "new" : "bad import";
    return "mix";
  }

  fs::path root_, windows_, temp_;
  std::vector<std::string> earlier_, new_;
  bool mounted_ = false;
};

// Steps a write passes: locked, three files flushed, cnpj.xml removed, two
// packets and cnpj.xml renamed, folder flushed.
constexpr int kSteps = 9;

TEST_F(HandoffSet, AKillAtAnyStepLeavesTheEarlierSetTheNewSetOrNoCnpj) {
  std::vector<std::string> seen;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    ASSERT_EQ(HandOff(windows_, kEarlier), HandoffOutcome::Written);
    {
      Child child(windows_, kNew, step);
      ASSERT_TRUE(child.Held(10000));
      child.Kill();
    }
    const std::string found = Found();
    EXPECT_TRUE(found == "earlier" || found == "new" || found == "none") << found;
    seen.push_back(found);
    // The next hand-off clears what the dead one left.
    ASSERT_EQ(HandOff(windows_, kEarlier), HandoffOutcome::Written);
    EXPECT_EQ(Found(), "earlier");
    EXPECT_EQ(Temporaries(temp_), std::vector<std::string>{});
  }
  // Before the first rename the earlier set stands; from the removal of
  // cnpj.xml on there is none until the last rename.
  EXPECT_EQ(seen, (std::vector<std::string>{"earlier", "earlier", "earlier", "earlier", "none",
                                            "none", "none", "new", "new"}));
}

TEST_F(HandoffSet, AFullFileSystemLeavesTheEarlierSetWholeAndNoTemporaryFile) {
  // Two ways of running out of room: a small tmpfs (where the test may
  // mount one) and a file-size limit on the writing process.
  if (::mount("tmpfs", temp_.c_str(), "tmpfs", 0, "size=256k") == 0) {
    mounted_ = true;
    ASSERT_EQ(HandOff(windows_, kEarlier), HandoffOutcome::Written);
    try {
      HandOff(windows_, kNew);
      ADD_FAILURE() << "the new set fitted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("Não foi possível gravar o arquivo \"" + temp_.string()),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(Found(), "earlier");
    EXPECT_EQ(Temporaries(temp_), std::vector<std::string>{});
    ::umount2(temp_.c_str(), MNT_DETACH);
    mounted_ = false;
  } else {
    std::cout << "[ note ] no tmpfs mounted (" << std::strerror(errno)
              << "): only the file-size limit is tried\n";
  }

  ASSERT_EQ(HandOff(windows_, kEarlier), HandoffOutcome::Written);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      HandOff(windows_, kNew);
      _exit(0);
    } catch (const std::runtime_error&) {
      _exit(10);
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << status;
  EXPECT_EQ(Found(), "earlier");
  EXPECT_EQ(Temporaries(temp_), std::vector<std::string>{});
}

TEST_F(HandoffSet, TwoRunsIntoOneFolderTakeTurns) {
  ASSERT_EQ(HandOff(windows_, kEarlier), HandoffOutcome::Written);
  {
    // The first holds the folder between its two packet renames; the second
    // cannot even start until the first has finished.
    Child first(windows_, kNew, 5);
    ASSERT_TRUE(first.Held(10000));
    Child second(windows_, kEarlier, 0);
    EXPECT_FALSE(second.Held(300));
    first.Go();
    EXPECT_EQ(first.Wait(), 0);
    ASSERT_TRUE(second.Held(10000));
    EXPECT_EQ(SetIn(temp_), new_);  // the second holds the lock: bytes only
    second.Go();
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(Found(), "earlier");
  }
  // Left free, they race: whichever ends last, its set is there whole.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    Child a(windows_, kEarlier), b(windows_, kNew);
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    const std::string found = Found();
    EXPECT_TRUE(found == "earlier" || found == "new") << found;
    EXPECT_EQ(Temporaries(temp_), std::vector<std::string>{});
  }
}

}  // namespace
