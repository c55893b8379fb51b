// The journal on a real SQLite file and a real Firebird database of the test
// server: what a proposal keeps, what is open, the tables' versions, and the
// faults the journal must survive.
#include "replenishment/journal/journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <tuple>
#include <thread>

#include "db_fixtures.h"
#include "file_faults.h"
#include "file_text.h"
#include "platform/env/settings.h"
#include "replenishment/journal/backend.h"
#include "replenishment/journal/schema.h"
#include "replenishment/journal/sqlite_backend.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using journal::Item;
using journal::Journal;
using journal::Place;
using journal::Proposal;

env::Date Day(int y, unsigned m, unsigned d) { return env::Date{year{y}, month{m}, day{d}}; }

// Derives the other figures from `sent` so that they agree: need is sold less returned. With sent
// 2.5, sold is 3.5, returned 0.5 and need 3. `shipped`, `pending` and `branch_stock` stay unset,
// so a test that needs them sets them itself.
Item AnItem(std::string product, std::string size, int colour, double sent) {
  Item i;
  i.product = std::move(product);
  i.size = std::move(size);
  i.colour = colour;
  i.colour_name = "Azul-marinho";
  i.sold = sent + 1;
  i.returned = 0.5;
  i.need = sent + 0.5;
  i.sent = sent;
  i.store_stock = sent;
  return i;
}

// Leaves the number, the item count and the units unset, since `Record` fills them in.
// `deduct_pending` is left alone while `deduct_shipped` is set, so reading back can tell the two
// flags apart.
Proposal AProposal(std::int32_t branch, env::Date day, std::vector<Item> items) {
  Proposal p;
  // The moment is 09:30:00.125; the odd milliseconds show up any loss of precision on the way to
  // the database and back.
  p.moment = env::AtMidnight(day) + hours{9} + minutes{30} + milliseconds{125};
  p.system_user = "loja";
  p.settings_user = "ROOT";
  p.origin = "orcamento";
  p.branch = branch;
  p.branch_name = "Filial São Paulo Tatuapé";
  p.branch_cnpj = "11.111.111/0001-11";
  p.start = Day(2024, 3, 1);
  p.end = Day(2024, 3, 31);
  p.sale_type = "2";
  p.deduct_shipped = true;
  // Three different values, so that hashes stored in the wrong order would not compare equal.
  p.sha256 = {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')};
  p.items = std::move(items);
  return p;
}

// A journal in a new, empty database of the test server.
Place FirebirdJournal(std::string_view name) {
  Place place;
  place.kind = Place::Kind::Firebird;
  place.database = testsupport::CreateEmptyDatabase(name).connection;
  place.user = testsupport::FirebirdUser();
  place.password = testsupport::FirebirdPassword();
  return place;
}

// Each test on both engines: a fresh SQLite file and a fresh Firebird
// database.
class JournalOn : public ::testing::TestWithParam<Place::Kind> {
 protected:
  void SetUp() override {
    dir_ = testsupport::FreshTestFolder("journal");
    place_.kind = GetParam();
    if (place_.kind == Place::Kind::Sqlite) {
      // Nothing here makes the folder `sub`, so opening the journal for writing has to cope with a
      // missing parent folder.
      place_.file = dir_ / "sub" / "historico.sqlite";
    } else {
      // This replaces the whole place, so a test that wants another setting, such as
      // `expiry_days`, must change it after `SetUp`.
      place_ = FirebirdJournal("journal");
    }
  }
  fs::path dir_;
  Place place_;
};

TEST_P(JournalOn, KeepsAProposalWholeAndListsCancelsAndReadsItBack) {
  // Nothing recorded yet: reading finds nothing and makes nothing.
  EXPECT_FALSE(Journal::ForReading(place_).has_value());
  if (place_.kind == Place::Kind::Sqlite) {
    EXPECT_FALSE(fs::exists(place_.file));
  }

  // `j` stays open to the end of the test, so the later `ForReading` reads through a second
  // connection what this one has written.
  Journal j = Journal::ForWriting(place_);
  // The fractions used here are exact in binary, which is why some of the checks below can use
  // plain equality on doubles.
  Item with_all = AnItem("CAMISA-Ç", "GG", 7, 2.5);
  with_all.shipped = 1.25;
  with_all.pending = 0.75;
  with_all.branch_stock = -3;
  // The days lie on either side of 21 December, the day the list is filtered by further down, and
  // the branches differ so that each filter picks out one proposal.
  Proposal first = AProposal(2, Day(2026, 12, 20), {with_all, AnItem("A1", "M", 3, 1)});
  Proposal second = AProposal(5, Day(2026, 12, 28), {AnItem("B7", "P", 1, 4)});
  // `Record` returns the new number and also writes into the proposal it is given: the item count
  // becomes 2 and the units 2.5 + 1 = 3.5.
  EXPECT_EQ(j.Record(first), 1);
  EXPECT_EQ(j.Record(second), 2);
  EXPECT_EQ(first.item_count, 2u);
  EXPECT_DOUBLE_EQ(first.units, 3.5);

  const std::optional<Proposal> back = Journal::ForReading(place_)->Load(1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->moment, first.moment);
  EXPECT_EQ(back->branch_name, "Filial São Paulo Tatuapé");
  EXPECT_EQ(back->start, Day(2024, 3, 1));
  EXPECT_EQ(back->sha256, first.sha256);
  EXPECT_TRUE(back->deduct_shipped);
  EXPECT_FALSE(back->deduct_pending);
  ASSERT_EQ(back->items.size(), 2u);
  const Item& i = back->items[0];
  EXPECT_EQ(i.product, "CAMISA-Ç");
  EXPECT_EQ(i.colour, 7);
  EXPECT_EQ(i.shipped, 1.25);
  EXPECT_EQ(i.pending, 0.75);
  EXPECT_EQ(i.branch_stock, -3.0);
  EXPECT_DOUBLE_EQ(i.sent, 2.5);
  // A figure that was never set must come back as absent, not as zero; the two mean different
  // things to a reader.
  EXPECT_FALSE(back->items[1].shipped.has_value());
  EXPECT_FALSE(back->items[1].branch_stock.has_value());
  EXPECT_FALSE(j.Load(99).has_value());

  // Newest first; by branch and from a day on.
  const auto numbers = [](const std::vector<Proposal>& list) {
    std::vector<std::int64_t> n;
    for (const Proposal& p : list) n.push_back(p.number);
    return n;
  };
  EXPECT_EQ(numbers(j.List({}, {})), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(numbers(j.List(2, {})), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(numbers(j.List({}, Day(2026, 12, 21))), (std::vector<std::int64_t>{2}));

  const env::DateTime when = env::AtMidnight(Day(2026, 12, 30)) + hours{14};
  j.Cancel(1, "gerente", when);
  // Ten days after 20 December the proposal is still inside the 15-day window, so the state can
  // only come from the cancelling, not from age.
  const Proposal cancelled = j.List(2, {}).at(0);
  EXPECT_EQ(cancelled.cancelled_at, when);
  EXPECT_EQ(cancelled.cancelled_by, "gerente");
  EXPECT_EQ(cancelled.StateOn(Day(2026, 12, 30), 15), journal::State::Cancelled);
  EXPECT_EQ(j.Load(1)->items.size(), 2u);  // nothing deleted
  // Cancelling is not repeatable: a second cancel is an error, just as an unknown number is, so
  // the first user and moment are not replaced silently.
  EXPECT_THROW(j.Cancel(1, "gerente", when), journal::Error);
  EXPECT_THROW(j.Cancel(42, "gerente", when), journal::Error);
}

TEST_P(JournalOn, ItemsWrittenManyAStatementComeBackInOrderEachWithItsOwnFigures) {
  Journal j = Journal::ForWriting(place_);
  // The counts sit on the edges of groups of 64: none, one, exactly one group, one group and a
  // single item (65), two groups and a single item (129). Off-by-one faults in splitting the items
  // would show at these sizes.
  for (const int count : {0, 1, 64, 65, 129}) {
    SCOPED_TRACE(count);
    std::vector<Item> items;
    for (int k = 0; k < count; ++k) {
      // The product, colour and sent quantity all follow from `k`, so an item that got its
      // neighbour's figures, or came back in another place, fails the comparison.
      Item i = AnItem("P" + std::to_string(k), k % 2 ? "M" : "GG", k, k + 0.25);
      // Mixes present and absent values among neighbouring items. Item 0 holds a real zero, items
      // 1 and 2 hold nothing and item 3 holds -3, so absent and zero must stay apart.
      if (k % 3 == 0) i.branch_stock = -k;
      items.push_back(std::move(i));
    }
    // `items` is copied here, not moved, because the loop below compares against it.
    Proposal p = AProposal(2, Day(2027, 1, 1), items);
    // The same journal serves all the rounds, so the proposal is loaded by the number `Record`
    // just gave, not by a fixed one.
    const std::optional<Proposal> back = j.Load(j.Record(p));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->items.size(), items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      const Item& a = items[k];
      const Item& b = back->items[k];
      EXPECT_EQ(std::tie(a.product, a.size, a.colour, a.sent, a.need, a.branch_stock),
                std::tie(b.product, b.size, b.colour, b.sent, b.need, b.branch_stock))
          << "item " << k;
    }
  }
}

TEST_P(JournalOn, OpenProposalsSumPerKeyWithoutTheCancelledAndTheExpired) {
  // Must be set before the journal is opened: `OpenOf` takes no number of days, so it can only go
  // by what the place said.
  place_.expiry_days = 15;
  Journal j = Journal::ForWriting(place_);
  const env::Date today = Day(2027, 1, 20);
  // 15 days old is still open; 16 days old is expired.
  Proposal edge = AProposal(3, Day(2027, 1, 5), {AnItem("A1", "M", 3, 2)});
  // The quantities that must not count (100, 50 and 70) are large beside those that must, so that
  // one slipping in is plain from the sum.
  Proposal expired = AProposal(3, Day(2027, 1, 4), {AnItem("A1", "M", 3, 100)});
  Proposal recent = AProposal(3, Day(2027, 1, 18),
                              {AnItem("A1", "M", 3, 0.25), AnItem("A1", "G", 3, 1)});
  Proposal cancelled = AProposal(3, Day(2027, 1, 19), {AnItem("A1", "M", 3, 50)});
  Proposal other_branch = AProposal(4, Day(2027, 1, 19), {AnItem("A1", "M", 3, 70)});
  // The loop goes over pointers so that `Record` writes the numbers into these very objects. With
  // copies, `cancelled.number` would still be unset when `Cancel` uses it below.
  for (Proposal* p : {&edge, &expired, &recent, &cancelled, &other_branch}) j.Record(*p);
  j.Cancel(cancelled.number, "loja", env::AtMidnight(today));

  EXPECT_EQ(edge.StateOn(today, 15), journal::State::Open);
  EXPECT_EQ(expired.StateOn(today, 15), journal::State::Expired);

  const journal::OpenProposals open = j.OpenOf(3, today);
  // The oldest day is taken among the open proposals only: the 5th, not the expired one's 4th.
  EXPECT_EQ(open.oldest_day, Day(2027, 1, 5));
  std::map<std::string, double> sums;
  // Adding up here makes the check hold whether a key comes back once or once per proposal. A1/M
  // is 2 + 0.25 = 2.25.
  for (const auto& item : open.items) sums[item.product + "/" + item.size] += item.sent;
  EXPECT_EQ(sums, (std::map<std::string, double>{{"A1/G", 1}, {"A1/M", 2.25}}));

  // No open proposal means no oldest day: first for a branch that has none, then for branch 3 on 1
  // March, when its newest uncancelled proposal, of 18 January, is 42 days old.
  EXPECT_FALSE(j.OpenOf(9, today).oldest_day.has_value());
  EXPECT_FALSE(j.OpenOf(3, Day(2027, 3, 1)).oldest_day.has_value());
}

INSTANTIATE_TEST_SUITE_P(Engines, JournalOn,
                         ::testing::Values(Place::Kind::Sqlite, Place::Kind::Firebird),
                         [](const ::testing::TestParamInfo<Place::Kind>& engine) {
                           // The name becomes part of the test's name, where GoogleTest accepts
                           // only letters, digits and underscores, and it must differ for each
                           // engine.
                           return engine.param == Place::Kind::Sqlite ? "Sqlite" : "Firebird";
                         });

// ---- the tables' versions ---------------------------------------------------

class JournalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::FreshTestFolder("journal-file");
    place_.file = dir_ / "historico.sqlite";
    // A short wait keeps the test that meets a held lock quick; tests with real contention raise
    // it.
    place_.lock_wait_seconds = 1;
  }
  // Runs statements on the file through SQLite directly.
  void Sql(const std::string& text) {
    // `sqlite3_open` creates a missing file, so this can also build a database from nothing.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(place_.file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
    // The message belongs to SQLite, so it is copied before `sqlite3_free` releases it.
    const std::string why = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << why;
  }
  // Runs `open` and returns the text of the journal's error. Other exception types pass through
  // and fail the test. When nothing is thrown the marker text comes back, so a search for the
  // expected words fails and prints it.
  std::string Refusal(const std::function<void()>& open) {
    try {
      open();
    } catch (const journal::Error& e) {
      return e.what();
    }
    return "(nenhum erro)";
  }
  fs::path dir_;
  Place place_;
};

TEST_F(JournalFile, MigratesFromNothingAndUpgradesAJournalThatHoldsProposals) {
  {
    // The inner block closes the journal before the same file is opened at the lower level.
    Journal j = Journal::ForWriting(place_);
    Proposal p = AProposal(2, Day(2027, 1, 1), {AnItem("A1", "M", 3, 2)});
    j.Record(p);
  }
  std::unique_ptr<journal::Backend> db = journal::OpenSqlite(place_.file, false, 1);
  EXPECT_EQ(journal::RecordedVersion(*db), journal::SchemaVersion());

  // A later version that adds a column and an index: the proposals stay and
  // the version moves; opening again changes nothing.
  std::vector<journal::Migration> later = journal::Migrations();
  later.push_back({later.back().version + 1,
                   {{journal::Backend::Object::Index, "rep_item_produto",
                     "create index rep_item_produto on rep_proposta_item (cod_prod)"}}});
  // `Migrate` returns the version the journal ends at, so the same number twice means that the
  // second call found no step left to apply.
  EXPECT_EQ(journal::Migrate(*db, later, "teste"), journal::SchemaVersion() + 1);
  EXPECT_EQ(journal::Migrate(*db, later, "teste"), journal::SchemaVersion() + 1);
  EXPECT_TRUE(db->Exists(journal::Backend::Object::Index, "rep_item_produto"));

  // A step that fails leaves the journal at the version it had, whole.
  std::vector<journal::Migration> failing = later;
  failing.push_back({later.back().version + 1,
                     {{journal::Backend::Object::Table, "rep_nova", "create table rep_nova ("},
                      }});
  EXPECT_THROW(journal::Migrate(*db, failing, "teste"), journal::Error);
  EXPECT_EQ(journal::RecordedVersion(*db), journal::SchemaVersion() + 1);
  // Closes the connection first, so that it cannot change the file between the two readings of its
  // bytes.
  db.reset();

  // Read by this version, a journal of a newer one is refused, untouched.
  const std::string before = testsupport::Slurp(place_.file);
  const std::string refusal = Refusal([&] { Journal::ForWriting(place_); });
  EXPECT_NE(refusal.find("versão mais nova"), std::string::npos) << refusal;
  EXPECT_EQ(testsupport::Slurp(place_.file), before);
}

TEST_F(JournalFile, ADamagedOrForeignFileIsNamedAndNeverOverwritten) {
  struct Case {
    // `what` labels the case in a failure, `make` builds the file at `place_.file`, and `told` is
    // the part of the message that must appear.
    const char* what;
    std::function<void()> make;
    const char* told;
  };
  const std::vector<Case> cases = {
      {"not a database",
       [&] { std::ofstream(place_.file, std::ios::binary) << std::string(9000, 'x'); },
       "está danificado ou não é um histórico de orçamentos"},
      {"another program's database", [&] { Sql("create table clientes (id integer)"); },
       "tem tabelas que não são de um histórico de orçamentos"},
      {"a journal whose pages were overwritten",
       [&] {
         {
           Journal j = Journal::ForWriting(place_);
           std::vector<Item> items;
           for (int k = 0; k < 3000; ++k) items.push_back(AnItem("P" + std::to_string(k), "M", 1, 1));
           Proposal p = AProposal(2, Day(2027, 1, 1), items);
           j.Record(p);
         }
         // Opening for both reading and writing keeps the existing content; opening for output
         // alone would empty the file.
         std::fstream f(place_.file, std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites 20 blocks of 4096 bytes from offset 12288 on. The start of the file keeps
         // its header, so it still looks like a SQLite database and the damage lies deeper in.
         f.seekp(4096 * 3);
         f << std::string(4096 * 20, '\x5a');
       },
       "danificado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one path, so each must start without the file of the one before. On the
    // first round there is nothing to remove, which is not an error.
    fs::remove(place_.file);
    c.make();
    const std::string before = testsupport::Slurp(place_.file);
    // Damage may come to light only when a bad page is touched, so this opens, sums, loads and
    // records in turn; the first step to throw supplies the message.
    const std::string refusal = Refusal([&] {
      Journal j = Journal::ForWriting(place_);
      j.OpenOf(2, Day(2027, 1, 2));
      j.Load(1);
      Proposal p = AProposal(2, Day(2027, 1, 1), {AnItem("A1", "M", 3, 2)});
      j.Record(p);
    });
    EXPECT_NE(refusal.find(c.told), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(place_.file.string()), std::string::npos) << refusal;
    // Comparing all the bytes proves that even the attempt to record left the file as it was.
    EXPECT_EQ(testsupport::Slurp(place_.file), before);
  }
}

TEST_F(JournalFile, AReadOnlyFileAndALockHeldTooLongAreToldAndLeaveNothingHalfWritten) {
  {
    Journal j = Journal::ForWriting(place_);
    Proposal p = AProposal(2, Day(2027, 1, 1), {AnItem("A1", "M", 3, 2)});
    j.Record(p);
  }
  Proposal p = AProposal(2, Day(2027, 1, 2), {AnItem("A1", "M", 3, 5)});

  // Another process holds the journal past the wait.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(place_.file.c_str(), &holder), SQLITE_OK);
  // A second connection within this process is enough, since SQLite's locks hold between
  // connections. The lock stays until the rollback below.
  ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = steady_clock::now();
  const std::string busy = Refusal([&] { Journal::ForWriting(place_).Record(p); });
  // The configured wait is 1 s; the limit of 4 s leaves room for a slow machine yet catches a wait
  // that is repeated or ignored.
  EXPECT_LT(steady_clock::now() - start, seconds{4});
  EXPECT_NE(busy.find("em uso por outro processo há mais de 1 s"), std::string::npos) << busy;
  sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  // A file nobody may write, root included.
  fs::permissions(place_.file, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
  // For an ordinary user the mode bits suffice: `access` fails and the flag is not tried. Root
  // passes `access` whatever the mode, so for root the file is made immutable. If that fails too,
  // the check is skipped with a note.
  const bool immutable = ::access(place_.file.c_str(), W_OK) == 0 &&
                         testsupport::SetImmutable(place_.file, true);
  if (::access(place_.file.c_str(), W_OK) != 0 || immutable) {
    const std::string before = testsupport::Slurp(place_.file);
    const std::string read_only = Refusal([&] { Journal::ForWriting(place_).Record(p); });
    EXPECT_NE(read_only.find("somente leitura"), std::string::npos) << read_only;
    EXPECT_EQ(testsupport::Slurp(place_.file), before);
    // Reading still works.
    EXPECT_EQ(Journal::ForReading(place_)->List({}, {}).size(), 1u);
    // The flag must go before the permissions are restored below, because an immutable file
    // refuses a change of mode as well.
    if (immutable) testsupport::SetImmutable(place_.file, false);
  } else {
    std::cout << "[ note ] cannot make a file read-only for this user\n";
  }
  fs::permissions(place_.file, fs::perms::owner_all, fs::perm_options::add);

  Journal::ForWriting(place_).Record(p);
  // The first proposal and this one make 2: neither refused attempt to record `p` left a copy
  // behind.
  EXPECT_EQ(Journal::ForReading(place_)->List({}, {}).size(), 2u);
}

TEST_F(JournalFile, AFullDiskFailsTheProposalWholeAndTheJournalStillOpens) {
  {
    Journal j = Journal::ForWriting(place_);
    Proposal p = AProposal(2, Day(2027, 1, 1), {AnItem("A1", "M", 3, 2)});
    j.Record(p);
  }
  const auto size = static_cast<rlim_t>(fs::file_size(place_.file));
  // The limit is set in a child because it holds for the whole process and would otherwise hamper
  // the tests that follow.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // No file of this process may grow past 16 KiB beyond the journal.
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit applies to each file apart. Going past it normally kills the process with SIGXFSZ;
    // with that signal ignored, the write fails with an error instead, much as on a full disk.
    const rlimit limit{size + 16 * 1024, size + 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<Item> items;
    for (int k = 0; k < 5000; ++k) items.push_back(AnItem("P" + std::to_string(k), "M", 1, 1));
    Proposal big = AProposal(2, Day(2027, 1, 2), items);
    try {
      Journal::ForWriting(place_).Record(big);
      // The exit code carries the result to the parent: 0 recorded after all, 10 refused with the
      // expected words, 11 refused with others. `_exit` keeps the child from running the test
      // program's own cleanup.
      _exit(0);
    } catch (const journal::Error& e) {
      const std::string what = e.what();
      _exit(what.find("Não foi possível") != std::string::npos ? 10 : 11);
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << status;
  const std::vector<Proposal> left = Journal::ForReading(place_)->List({}, {});
  ASSERT_EQ(left.size(), 1u);
  Proposal next = AProposal(2, Day(2027, 1, 3), {AnItem("A1", "M", 3, 1)});
  // The number is 2, so the failed proposal did not use one up.
  EXPECT_EQ(Journal::ForWriting(place_).Record(next), 2);
}

// Every proposal there is whole: its items are those it counts.
void ExpectWhole(const Place& place) {
  std::optional<Journal> j = Journal::ForReading(place);
  // No journal at all is a good outcome: the process may have been killed before it made one.
  if (!j) return;
  for (const Proposal& header : j->List({}, {})) {
    const std::optional<Proposal> p = j->Load(header.number);
    ASSERT_TRUE(p);
    // The header carries the count stored with the proposal, while the items are loaded from their
    // own table. A proposal of 4000 items cut off halfway would show here as fewer items than it
    // counts.
    EXPECT_EQ(p->items.size(), header.item_count) << "proposal " << header.number;
  }
}

TEST_F(JournalFile, AKillAtAnyMomentLeavesEachProposalWholeOrAbsent) {
  std::vector<Item> items;
  // Many items make each write long enough for a kill to land inside it.
  for (int k = 0; k < 4000; ++k) items.push_back(AnItem("P" + std::to_string(k), "M", 1, 1));
  // Killed at moments spread over opening, creating and writing.
  for (int delay_ms : {0, 2, 5, 9, 14, 20, 30, 45}) {
    SCOPED_TRACE(delay_ms);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child loops until it is killed and opens the journal anew each time, so opening is
      // also among the moments hit. The file is kept between rounds, so later rounds start from
      // what a killed process left.
      for (;;) {
        Proposal p = AProposal(2, Day(2027, 1, 1), items);
        Journal::ForWriting(place_).Record(p);
      }
    }
    std::this_thread::sleep_for(milliseconds{delay_ms});
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Checked only after `waitpid`, when the child is surely gone and the system has released its
    // file locks.
    ExpectWhole(place_);
  }
  Proposal p = AProposal(2, Day(2027, 1, 1), {AnItem("A1", "M", 3, 1)});
  Journal::ForWriting(place_).Record(p);
  ExpectWhole(place_);
}

// A child records big proposals one after another; it is killed once it
// began writing one (a pipe says when), at a random moment of that
// proposal's write, or at a random moment from its start (opening, making
// the tables). After each kill the journal opens and every proposal in it is
// whole. The seed is printed to repeat a failure.
void KillWhileRecording(const Place& place, int kills, int span_ms) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, span_ms);
  std::vector<Item> items;
  for (int k = 0; k < 4000; ++k) items.push_back(AnItem("P" + std::to_string(k), "M", 1, 1));
  for (int kill = 0; kill < kills; ++kill) {
    // Odd rounds wait for the child's signal and even ones do not, so 6 kills give 3 of each kind.
    const bool in_a_write = kill % 2 == 1;
    const int delay_ms = moment(random);
    SCOPED_TRACE((in_a_write ? "into a write, " : "from the start, ") + std::to_string(delay_ms) +
                 " ms");
    int began[2];
    ASSERT_EQ(::pipe(began), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(began[0]);
      try {
        Journal j = Journal::ForWriting(place);
        for (;;) {
          Proposal p = AProposal(2, Day(2027, 1, 1), items);
          // The byte goes out just before `Record`, so the parent's delay counts from the start of
          // a write. The journal was opened before the loop and is not part of that delay.
          if (::write(began[1], "w", 1) != 1) _exit(3);
          j.Record(p);
        }
      } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        _exit(1);
      }
    }
    ::close(began[1]);
    if (in_a_write) {
      char c = 0;
      // The parent closed its own writing end above; otherwise a child that died early would leave
      // this read waiting for ever instead of returning 0.
      ASSERT_EQ(::read(began[0], &c, 1), 1) << "the child ended before writing";
    }
    std::this_thread::sleep_for(milliseconds{delay_ms});
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(began[0]);
    // A child that had already stopped on an error reports an exit, not a signal, so a round in
    // which nothing was really killed does not pass unnoticed.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    ExpectWhole(place);
  }
  // The journal takes the next proposal whole.
  Proposal p = AProposal(2, Day(2027, 1, 1), {AnItem("A1", "M", 3, 1)});
  Journal::ForWriting(place).Record(p);
  ExpectWhole(place);
}

TEST(JournalFirebird, AKillAtAnyMomentLeavesEachProposalWholeOrAbsent) {
  testsupport::FreshTestFolder("journal-fb-kill");
  KillWhileRecording(FirebirdJournal("journal-kill"), 6, 250);
}

// Two processes record at once: every proposal of both is there, numbered
// apart.
void RecordFromTwoProcesses(const Place& place) {
  std::vector<pid_t> children;
  // Both children are started before either is waited for, so that their writes overlap. Each
  // opens the journal again for every proposal, which makes them contend for opening as well.
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        for (int k = 0; k < 10; ++k) {
          std::vector<Item> items;
          for (int i = 0; i < 50; ++i) items.push_back(AnItem("C" + std::to_string(child), "M", i, 1));
          Proposal p = AProposal(2 + child, Day(2027, 1, 1), items);
          Journal::ForWriting(place).Record(p);
        }
        // Without `_exit` the child would carry on with the parent's loop and fork children of its
        // own.
        _exit(0);
      } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        _exit(1);
      }
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<Proposal> all = Journal::ForReading(place)->List({}, {});
  std::set<std::int64_t> numbers;
  for (const Proposal& p : all) numbers.insert(p.number);
  EXPECT_EQ(all.size(), 20u);
  // Two children with 10 proposals each make 20. The set drops repeats, so 20 distinct numbers
  // mean that no two proposals share one.
  EXPECT_EQ(numbers.size(), 20u);
  ExpectWhole(place);
}

TEST_F(JournalFile, TwoProcessesAtOnceAreBothRecorded) {
  // Raises the 1 s of `SetUp`: here a process must outlast the other's writes rather than give up.
  place_.lock_wait_seconds = 10;
  RecordFromTwoProcesses(place_);
}

TEST(JournalFirebird, TwoProcessesAtOnceAreBothRecordedAndTheServerDownIsTold) {
  testsupport::FreshTestFolder("journal-fb");
  Place place = FirebirdJournal("journal-two");
  // Both make the tables too: neither finds them.
  RecordFromTwoProcesses(place);

  // Nothing listens on the chosen port, so the connection fails; the message must then name the
  // setting to look at.
  place.database = "127.0.0.1/" + std::to_string(testsupport::UnusedPort()) + ":/nada/historico.fdb";
  try {
    Journal::ForWriting(place);
    ADD_FAILURE() << "opened";
  } catch (const journal::Error& e) {
    EXPECT_NE(std::string(e.what()).find("[journal] database"), std::string::npos) << e.what();
  }
}

TEST(JournalSettings, NameTheFileTheFirebirdDatabaseAndTheirChoices) {
  const auto settings = [](const std::string& text) {
    return env::Settings::FromText(text, "teste");
  };
  const Place by_default = journal::PlaceOf(settings(""));
  EXPECT_EQ(by_default.kind, Place::Kind::Sqlite);
  EXPECT_EQ(by_default.file.filename(), journal::kDefaultFileName);
  // The default file lies beside the settings file, so it does not depend on the folder the
  // program was started from.
  EXPECT_EQ(by_default.file.parent_path(), env::SettingsPath().parent_path());
  EXPECT_EQ(by_default.expiry_days, 15);

  const Place file = journal::PlaceOf(settings("[journal]\nfile = /srv/h.sqlite\nexpiry_days = 30\n"));
  EXPECT_EQ(file.file, "/srv/h.sqlite");
  EXPECT_EQ(file.expiry_days, 30);

  // The store's login unless the journal has its own.
  const Place fb = journal::PlaceOf(settings(
      "[alias:SISTEMA]\ndatabase = /l.fdb\nuser = LOJA\npassword = x1\n"
      "[journal]\ndatabase = 10.0.0.1/3050:/h.fdb\n"));
  EXPECT_EQ(fb.kind, Place::Kind::Firebird);
  EXPECT_EQ(fb.user, "LOJA");
  EXPECT_EQ(fb.password, "x1");
  EXPECT_EQ(fb.Description(), "10.0.0.1/3050:/h.fdb");
  const Place own = journal::PlaceOf(settings(
      "[alias:SISTEMA]\ndatabase = /l.fdb\nuser = LOJA\n"
      "[journal]\ndatabase = h:/h.fdb\nuser = HIST\npassword = y\n"));
  // The journal's own user wins over the store's when both are given.
  EXPECT_EQ(own.user, "HIST");

  // A value that is not a number is an error; it does not fall back silently to the default of 15
  // days.
  EXPECT_THROW(journal::PlaceOf(settings("[journal]\nexpiry_days = quinze\n")), journal::Error);
}

}  // namespace
