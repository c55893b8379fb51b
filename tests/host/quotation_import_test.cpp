// The host's import of the hand-off files: files written by the hand-off
// itself, missing and malformed files, and histories that do not hold
// together.
#include "host/import/quotation_import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "file_text.h"
#include "grid_rows.h"
#include "platform/env/settings.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/rules/tables.h"

namespace {

namespace fs = std::filesystem;
using hostimport::FileState;

using testsupport::Slurp;

// Replaces the file's whole content. Binary mode keeps CR LF and bare LF exactly as given, and the
// temporary stream closes at the end of the statement, so the bytes are written before a reader
// opens the file.
void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Changes the first occurrence only. A text that is not found fails the test, because a case that
// silently stayed unaltered would check nothing.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The report as the user would read it, caught in a string so that tests can compare it whole or
// search in it.
std::string Printed(const hostimport::Quotation& q) {
  std::ostringstream out;
  hostimport::PrintQuotation(q, out);
  return out.str();
}

using fixtures::GridRow;

// Gives each test its own temporary root, with the hand-off folder already created inside it, so
// no files carry over from one test to the next.
class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/rep-import-XXXXXX";
    windows_ = mkdtemp(tmpl);
    folder_ = replenishment::HandoffFolder(windows_);
    fs::create_directory(folder_);
  }
  void TearDown() override { fs::remove_all(windows_); }

  // The three files as "Gerar Orçamento" writes them for these grid rows.
  void HandOff(const std::vector<GridRow>& rows, const std::string& sale_type = "2") {
    // Runs the real hand-off on an in-memory grid, with recording dialogs and a counting progress
    // in place of a user interface, so the import is tested against what the writer really
    // produces.
    memtable::Table grid("cds3", replenishment::GridFields());
    fixtures::FillGrid(grid, rows);
    replenishment::QuotationTables tables;
    ui::CountingProgress progress;
    ui::RecordingDialogs dialogs;
    replenishment::HandoffContext context{
        grid, "11.111.111/0001-11", sale_type, tables, progress, dialogs, windows_};
    // A failed ASSERT leaves only this helper; the calling test goes on with whatever lies in the
    // folder.
    ASSERT_EQ(replenishment::GerarOrcamento(context).outcome,
              replenishment::HandoffOutcome::Written);
  }

  // windows_ is the root handed to the hand-off and removed at the end; folder_ is derived from it
  // and is where the three files are read.
  fs::path windows_, folder_;
};

// Product, size, colour and quantity. B7 has quantity 0 and is not handed off. The rest makes two
// items and four colour rows: A1/M is 2 + 1.5 + 1 = 4.5 and A1/G is 4. The G row stands between M
// rows on purpose, so the M item is updated again after G was added; the row numbers and change
// logs edited in later tests depend on this order.
const std::vector<GridRow> kExample = {
    {"A1", "M", 3, 2}, {"A1", "M", 5, 1.5}, {"B7", "G", 3, 0}, {"A1", "G", 3, 4}, {"A1", "M", 9, 1},
};

TEST_F(Import, ReadsWhatTheHandOffWrote) {
  HandOff(kExample);
  const auto q = hostimport::ReadQuotation(folder_);
  EXPECT_TRUE(q.Usable());
  EXPECT_FALSE(q.Empty());
  EXPECT_EQ(q.cnpj, "11.111.111/0001-11");
  EXPECT_EQ(q.sale_type, "2");
  ASSERT_EQ(q.items.size(), 2u);
  // Index 1 is size M although M came first in the grid: its last version is row 4 of the item
  // file, after G in row 3, and the superseded versions in rows 1 and 2 do not count as items.
  EXPECT_EQ(q.items[1].numero, 0);
  EXPECT_EQ(q.items[1].tipo, 1);
  EXPECT_EQ(q.items[1].quant, 4.5);
  EXPECT_EQ(Printed(q),
            "Orçamento da reposição\n"
            "CNPJ da filial: 11.111.111/0001-11\n"
            "Tipo de venda: 2\n"
            "Itens: 2, linhas de cor: 4\n"
            "  Produto A1  tamanho G  quantidade 4\n"
            "    cor 3: 4\n"
            "  Produto A1  tamanho M  quantidade 4,5\n"
            "    cor 3: 2\n"
            "    cor 5: 1,5\n"
            "    cor 9: 1\n");

  // Escaped and accented codes come back as they were in the grid.
  HandOff({{"A&\"B", "XGG1", 1, 0.25}, {"AÇÃO", "É", 2, 0.0001}, {"A&\"B", "XGG", 3, 0.5}}, "");
  const auto again = hostimport::ReadQuotation(folder_);
  // XGG1 and XGG end up as one size, so the two A&"B rows form a single item of 0.25 + 0.5 = 0.75.
  EXPECT_TRUE(again.Usable());
  EXPECT_EQ(again.sale_type, "");
  EXPECT_EQ(Printed(again),
            "Orçamento da reposição\n"
            "CNPJ da filial: 11.111.111/0001-11\n"
            "Tipo de venda: (todos)\n"
            "Itens: 2, linhas de cor: 3\n"
            "  Produto AÇÃO  tamanho É  quantidade 0,0001\n"
            "    cor 2: 0,0001\n"
            "  Produto A&\"B  tamanho XGG  quantidade 0,75\n"
            "    cor 1: 0,25\n"
            "    cor 3: 0,5\n");
}

TEST_F(Import, MissingFilesAndAnEmptyQuotationAreToldApart) {
  // No quotation generated during the showing; a stale cnpj.xml changes nothing.
  auto q = hostimport::ReadQuotation(folder_);
  // Nothing has been written yet, so all three files are absent.
  EXPECT_TRUE(q.NoneGenerated());
  EXPECT_EQ(q.cnpj_file.state, FileState::Missing);
  EXPECT_EQ(Printed(q), "Nenhum orçamento gerado.\n");
  Put(folder_ / "cnpj.xml", "1|\r\n");
  EXPECT_TRUE(hostimport::ReadQuotation(folder_).NoneGenerated());

  // Nothing to send: a quotation without items, not a missing one.
  HandOff({{"P1", "M", 1, 0}});
  // The only row has quantity 0, so the hand-off still writes its files but without any item. The
  // result is both usable and empty, which a caller must keep apart from none generated.
  q = hostimport::ReadQuotation(folder_);
  EXPECT_FALSE(q.NoneGenerated());
  EXPECT_TRUE(q.Usable());
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(Printed(q),
            "Orçamento da reposição\n"
            "CNPJ da filial: 11.111.111/0001-11\n"
            "Tipo de venda: 2\n"
            "Itens: 0, linhas de cor: 0\n"
            "Orçamento vazio: nenhum item a enviar.\n");

  // One packet without the other.
  fs::remove(folder_ / "rep_cor_ped.xml");
  q = hostimport::ReadQuotation(folder_);
  EXPECT_FALSE(q.NoneGenerated());
  EXPECT_FALSE(q.Usable());
  // Empty() stays false when a packet is missing, so half a quotation cannot pass for one with
  // nothing to send. The report still shows the CNPJ and sale type, but no item counts.
  EXPECT_FALSE(q.Empty());
  EXPECT_EQ(q.colour_file.state, FileState::Missing);
  EXPECT_EQ(Printed(q),
            "Orçamento da reposição\n"
            "Arquivo rep_cor_ped.xml ausente.\n"
            "CNPJ da filial: 11.111.111/0001-11\n"
            "Tipo de venda: 2\n");
  // The name is free because the file was removed above. Something that exists but cannot be read
  // as a file is Unreadable, not Missing.
  fs::create_directory(folder_ / "rep_cor_ped.xml");
  EXPECT_EQ(hostimport::ReadQuotation(folder_).colour_file.state, FileState::Unreadable);
}

TEST_F(Import, MalformedFilesSayWhatIsWrong) {
  HandOff(kExample);
  // Good copies, taken once; the cases below are cut or edited from them and each round restores
  // them.
  const std::string cnpj = Slurp(folder_ / "cnpj.xml");
  const std::string items = Slurp(folder_ / "rep_item_ped.xml");
  struct Case {
    const char* file;
    std::string bytes;
    std::string problem_start;
  };
  // Each case damages one file in one place. The row numbers in the messages follow from Replace
  // changing the first match: rows 1 and 2 of the item file are superseded versions with other
  // states, so the first RowState="4" is in row 3, and QUANT="4.5" is in row 4. The packet needs a
  // decimal point even though the printed report uses a comma, so "4,5" is refused.
  const Case cases[] = {
      {"cnpj.xml", "11.111.111/0001-11|2", "a linha não termina em CR LF"},
      {"cnpj.xml", "11.111.111/0001-11|2\n", "a linha não termina em CR LF"},
      {"cnpj.xml", "11.111.111/0001-11\r\n", "falta o separador"},
      {"cnpj.xml", "1|2\r\n3|4\r\n", "mais de uma linha"},
      {"rep_item_ped.xml", items.substr(0, items.size() / 2), "XML inválido na posição"},
      {"rep_item_ped.xml", "", "XML inválido na posição"},
      {"rep_item_ped.xml", Replace(items, "DATAPACKET Version", "PACKET Version"), "XML inválido"},
      {"rep_item_ped.xml", Replace(items, "attrname=\"COD_PROD\"", "attrname=\"CODPROD\""),
       "falta o campo COD_PROD"},
      {"rep_item_ped.xml",
       Replace(items, "attrname=\"QUANT\" fieldtype=\"r8\"", "attrname=\"QUANT\" fieldtype=\"i4\""),
       "o campo QUANT não é do tipo r8"},
      {"rep_item_ped.xml", Replace(items, "RowState=\"4\"", "RowState=\"2\""),
       "linha 3: estado de linha inesperado 2"},
      {"rep_item_ped.xml", Replace(items, "QUANT=\"4.5\"", "QUANT=\"4,5\""),
       "linha 4, QUANT: \"4,5\" não é um número"},
      {"rep_item_ped.xml", Replace(items, "TIPO=\"1\"", "TIPO=\"x\""), "linha 1, TIPO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Put(folder_ / "cnpj.xml", cnpj);
    Put(folder_ / "rep_item_ped.xml", items);
    // Written last, over the good copy, so that c.file is the only damaged file in this round.
    Put(folder_ / c.file, c.bytes);
    const auto q = hostimport::ReadQuotation(folder_);
    const hostimport::FileReport& report =
        std::string(c.file) == "cnpj.xml" ? q.cnpj_file : q.item_file;
    EXPECT_EQ(report.state, FileState::Malformed);
    // rfind with position 0 tests for a prefix: only the start of the message is fixed, and the
    // parser's details after it may vary.
    EXPECT_EQ(report.problem.rfind(c.problem_start, 0), 0u) << report.problem;
    EXPECT_FALSE(q.Usable());
    EXPECT_NE(Printed(q).find("Arquivo " + std::string(c.file) + " inválido: " + report.problem),
              std::string::npos)
        << Printed(q);
  }
}

TEST_F(Import, AnInconsistentHistoryIsReported) {
  HandOff(kExample);
  const std::string items = Slurp(folder_ / "rep_item_ped.xml");
  const std::string colours = Slurp(folder_ / "rep_cor_ped.xml");
  // Must match the written bytes exactly, attribute order included, or Replace does not find it
  // and the case fails.
  const std::string g_item =
      "<ROW RowState=\"4\" NUMERO=\"0\" QUANT=\"4\" COD_PROD=\"A1\" TIPO=\"1\" TAMANHO=\"G\"/>";
  // problems is the complete list in the order reported, since it is compared as a whole with the
  // inconsistencies found.
  struct Case {
    const char* name;
    std::string items, colours;
    std::vector<std::string> problems;
  };
  // CHANGE_LOG holds three numbers per row: the row, the row it replaces or 0, and a state. "1 0 4
  // 2 1 8 3 0 4 4 2 8" says that row 2 replaces row 1, row 3 is new and row 4 replaces row 2.
  // Removing row 3 therefore means renumbering: the last entry becomes "3 2 8". Marking row 1
  // current gives three problems at once: the log says it was replaced, it repeats A1/M, and its
  // older quantity is not the colours' 4.5.
  const Case cases[] = {
      {"a colour row without its item",
       Replace(Replace(items, "1 0 4 2 1 8 3 0 4 4 2 8", "1 0 4 2 1 8 3 2 8"), g_item, ""),
       colours,
       {"linha de cor sem item: produto \"A1\", tamanho \"G\", cor 3"}},
      {"an item quantity that is not the sum of its colours",
       Replace(items, "QUANT=\"4.5\"", "QUANT=\"5\""),
       colours,
       {"quantidade do item difere da soma das cores: produto \"A1\", tamanho \"M\""}},
      {"an item without colour rows",
       items,
       Replace(Replace(colours, "1 0 4 2 0 4 3 0 4 4 0 4", "1 0 4 2 0 4 3 0 4"),
               "<ROW RowState=\"4\" NUMERO=\"0\" COD_PROD=\"A1\" TAMANHO=\"G\" COR=\"3\" "
               "QUANT=\"4\" TIPO=\"1\"/>",
               ""),
       {"item sem linhas de cor: produto \"A1\", tamanho \"G\""}},
      {"a replaced version marked current",
       Replace(items, "RowState=\"5\"", "RowState=\"4\""),
       colours,
       {"rep_item_ped.xml: linha 1 atual, mas substituída no registro",
        "item repetido: produto \"A1\", tamanho \"M\"",
        "quantidade do item difere da soma das cores: produto \"A1\", tamanho \"M\""}},
      {"a log shorter than the rows",
       Replace(items, " 4 2 8\"", "\""),
       colours,
       {"rep_item_ped.xml: registro de alterações com 3 entradas para 4 linhas"}},
      {"no log at all",
       items,
       Replace(colours, " CHANGE_LOG=\"1 0 4 2 0 4 3 0 4 4 0 4\"", ""),
       {"rep_cor_ped.xml: linhas sem registro de alterações (CHANGE_LOG)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(folder_ / "rep_item_ped.xml", c.items);
    Put(folder_ / "rep_cor_ped.xml", c.colours);
    const auto q = hostimport::ReadQuotation(folder_);
    // Both files parse well, so their states stay Read; the fault lies only in how rows and logs
    // fit together, and that alone makes the quotation unusable.
    EXPECT_EQ(q.item_file.state, FileState::Read);
    EXPECT_EQ(q.colour_file.state, FileState::Read);
    EXPECT_EQ(q.inconsistencies, c.problems);
    EXPECT_FALSE(q.Usable());
    const std::string printed = Printed(q);
    EXPECT_NE(printed.find("Histórico inconsistente:\n  " + c.problems[0] + "\n"),
              std::string::npos)
        << printed;
  }
}

TEST_F(Import, NoCnpjFileIsNoQuotationWhateverPacketsLie) {
  // What a hand-off that died between removing cnpj.xml and renaming it
  // leaves: packets of either run, no cnpj.xml.
  HandOff(kExample);
  // Both packets stay whole, so the missing cnpj.xml alone decides the outcome. Its presence is
  // what marks a quotation as generated.
  fs::remove(folder_ / "cnpj.xml");
  const auto q = hostimport::ReadQuotation(folder_);
  EXPECT_TRUE(q.NoneGenerated());
  EXPECT_FALSE(q.Usable());
  EXPECT_EQ(Printed(q), "Nenhum orçamento gerado.\n");
}

// Whatever lies in the folder: a report naming the file and the reason, no
// hang, no abort, and never more read than the cap.
TEST_F(Import, FilesThatAreNotPlainOrTooLargeAreReportedWithoutReadingThem) {
  HandOff(kExample);
  // Taken before the cases because the small cap is derived from its size.
  const std::string items = Slurp(folder_ / "rep_item_ped.xml");
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> make;
    std::size_t cap;
    std::string problem;
  };
  // The limit used when nothing is configured; the cases that are refused for their kind, not
  // their size, run with it.
  const std::size_t kDefault = hostimport::ImportOptions{}.max_file_bytes;
  // The reasons are compared in full. The last case sets the limit one byte below the file's size,
  // so even the smallest excess must be refused, and the message has to name the limit in force.
  const Case cases[] = {
      // A FIFO nobody writes to: a blocking open would wait for ever.
      {"fifo", "cnpj.xml", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       kDefault, "não é um arquivo comum"},
      // An endless device: reading it whole would take all memory.
      {"/dev/zero", "rep_item_ped.xml",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, kDefault,
       "não é um arquivo comum"},
      {"a folder", "rep_cor_ped.xml", [](const fs::path& p) { fs::create_directory(p); }, kDefault,
       "não é um arquivo comum"},
      // A sparse file of 300 MB: refused by its size, before any reading.
      {"over the default cap", "rep_item_ped.xml",
       [](const fs::path& p) {
         // resize_file needs an existing file, so an empty one is made first. Growing it to 300 *
         // 1048576 = 314572800 bytes takes it past the limit of 268435456 without writing that
         // much data.
         Put(p, "");
         fs::resize_file(p, std::uintmax_t{300} << 20);
       },
       kDefault, "maior que o limite de 268435456 bytes ([import] max_file_mb)"},
      {"over a small cap", "rep_item_ped.xml", [&](const fs::path& p) { Put(p, items); },
       items.size() - 1,
       "maior que o limite de " + std::to_string(items.size() - 1) +
           " bytes ([import] max_file_mb)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOff(kExample);
    // mkfifo, create_symlink and create_directory all fail on a name already in use, so the good
    // file has to go first.
    fs::remove(folder_ / c.file);
    c.make(folder_ / c.file);
    hostimport::ImportOptions options;
    options.max_file_bytes = c.cap;
    // Reading the FIFO or the device as before would never end.
    const auto q = hostimport::ReadQuotation(folder_, options);
    const hostimport::FileReport& report = std::string(c.file) == "cnpj.xml" ? q.cnpj_file
                                           : std::string(c.file) == "rep_cor_ped.xml"
                                               ? q.colour_file
                                               : q.item_file;
    // Unreadable, not Malformed: the entry was refused before its content was looked at.
    EXPECT_EQ(report.state, FileState::Unreadable);
    EXPECT_EQ(report.problem, c.problem);
    EXPECT_FALSE(q.Usable());
    EXPECT_NE(Printed(q).find("Arquivo " + std::string(c.file) + " ilegível: " + c.problem + ".\n"),
              std::string::npos)
        << Printed(q);
    // Frees the name for the next round's HandOff. For the symlink only the link is removed, not
    // the device it points to.
    fs::remove_all(folder_ / c.file);
  }
}

TEST_F(Import, CapComesFromTheSettings) {
  // The default is 256 MB, which is 268435456 bytes; the setting counts in units of 1048576 bytes,
  // so 3 gives 3145728.
  EXPECT_EQ(hostimport::ImportOptions::FromSettings(env::Settings{}).max_file_bytes,
            std::size_t{256} << 20);
  EXPECT_EQ(hostimport::ImportOptions::FromSettings(
                env::Settings::FromText("[import]\nmax_file_mb = 3\n"))
                .max_file_bytes,
            std::size_t{3} << 20);
  // Values out of range or not numeric throw; they are not clamped or replaced by the default.
  for (const char* bad : {"0", "-1", "x", "4097"}) {
    EXPECT_THROW(hostimport::ImportOptions::FromSettings(
                     env::Settings::FromText(std::string("[import]\nmax_file_mb = ") + bad)),
                 std::runtime_error)
        << bad;
  }
}

TEST_F(Import, WaitsForAHandOffHoldingTheFolderAndSaysSoWhenItLasts) {
  HandOff(kExample);
  // A flock belongs to the open file, not to the process, so a lock taken through this descriptor
  // also blocks the import running in the same test.
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as a hand-off writing holds it
  hostimport::ImportOptions options;
  // A short wait keeps the test quick; the lock is held throughout, so the import has to give up
  // by itself.
  options.lock_wait_ms = 50;
  const auto q = hostimport::ReadQuotation(folder_, options);
  EXPECT_FALSE(q.Usable());
  // The files are whole, so the reason given must be the busy folder and not their content.
  EXPECT_EQ(q.item_file.problem, "a pasta continua ocupada pela gravação de um orçamento");
  ::close(fd);
  // Closing the descriptor released the lock. The same folder and options now succeed, which shows
  // that the lock was the only obstacle.
  EXPECT_TRUE(hostimport::ReadQuotation(folder_, options).Usable());
}

}  // namespace
