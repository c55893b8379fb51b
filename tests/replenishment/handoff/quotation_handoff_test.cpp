// "Gerar Orçamento" from grid rows to the three files on disk: the files read
// back byte for byte and through a real XML parser, the messages and the
// question, the progress pauses, and what failed runs leave behind.
#include "replenishment/handoff/quotation_handoff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "file_faults.h"
#include "grid_rows.h"
#include "platform/env/encoding.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "replenishment/rules/tables.h"

namespace {

namespace fs = std::filesystem;
using replenishment::HandoffOutcome;

// The branch's CNPJ for the runs started through Run; the tests that vary it build their own
// context.
constexpr const char* kCnpj = "11.111.111/0001-11";

// The item packet up to the end of its field list. METADATA is still open here, so an expected
// file appends PARAMS, closes METADATA and then adds ROWDATA. Fields such as PRECO or tag are
// declared here although the rows carry no attribute for them.
const std::string kItemHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"NUMERO\" fieldtype=\"i4\"/><FIELD attrname=\"PRECO\" fieldtype=\"r8\"/>"
    "<FIELD attrname=\"QUANT\" fieldtype=\"r8\"/>"
    "<FIELD attrname=\"COD_PROD\" fieldtype=\"string\" WIDTH=\"13\"/>"
    "<FIELD attrname=\"TIPO\" fieldtype=\"i4\"/><FIELD attrname=\"DESCONTO\" fieldtype=\"r8\"/>"
    "<FIELD attrname=\"FLAG_DESC\" fieldtype=\"string\" WIDTH=\"1\"/>"
    "<FIELD attrname=\"PRECO_VD_ORIGINAL\" fieldtype=\"r8\"/>"
    "<FIELD attrname=\"TAMANHO\" fieldtype=\"string\" WIDTH=\"3\"/>"
    "<FIELD attrname=\"AUTOINC\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"tag\" fieldtype=\"string\" WIDTH=\"1\"/></FIELDS>";
// The colour packet's opening, cut at the same place as kItemHead. COD_PROD and TAMANHO have the
// same widths as there, 13 and 3, so both packets shorten a code or a size alike.
const std::string kColourHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"NUMERO\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"COD_PROD\" fieldtype=\"string\" WIDTH=\"13\"/>"
    "<FIELD attrname=\"TAMANHO\" fieldtype=\"string\" WIDTH=\"3\"/>"
    "<FIELD attrname=\"COR\" fieldtype=\"i4\"/><FIELD attrname=\"QUANT\" fieldtype=\"r8\"/>"
    "<FIELD attrname=\"TIPO\" fieldtype=\"i4\"/></FIELDS>";

// Binary mode keeps the bytes as they are on disk, which matters for the "\r\n" of cnpj.xml. A
// file that cannot be opened gives the text "<missing>" instead of an exception, so a comparison
// fails with a readable value and the test goes on.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the bytes are written out before the next line reads the folder or starts a run.
void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

using fixtures::GridRow;

// A packet as the host reads it: the change log and the ROW attributes.
struct Packet {
  // Three numbers per ROW: its position counted from 1, the position of the ROW it continues (0
  // for none), and 4 for a new row or 8 for one that continues another. "1 0 4 2 1 8" is a new
  // first row and a second one that continues it.
  std::string change_log;
  std::vector<std::map<std::string, std::string>> rows;

  // One line per row with the given attributes ("-" for a missing one).
  std::vector<std::string> Describe(const std::vector<std::string>& attrs) const {
    std::vector<std::string> out;
    for (const auto& row : rows) {
      std::string line;
      for (const auto& a : attrs) {
        const auto it = row.find(a);
        // A missing attribute shows as "-", so it stays apart from one that is present but empty.
        // The fields follow the order asked for, not the order in the file, and the separator goes
        // in once the line holds some text.
        line += (line.empty() ? "" : " ") + (it == row.end() ? std::string("-") : it->second);
      }
      out.push_back(line);
    }
    return out;
  }
};

// Reads a packet through an XML parser, so the tests see values with their entities resolved. A
// missing file reaches the parser as "<missing>", an element that is never closed, and so ends in
// the exception below.
Packet ReadPacket(const fs::path& p) {
  // The packet's prolog names no encoding and its bytes are Windows-1252, so the text is converted
  // first and the parser is told UTF-8 outright. Left to itself it could not tell how to read an
  // accented code.
  const std::string utf8 = env::Cp1252ToUtf8(Slurp(p));
  pugi::xml_document doc;
  const auto parsed =
      doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) throw std::runtime_error(p.string() + ": " + parsed.description());
  Packet packet;
  const pugi::xml_node root = doc.child("DATAPACKET");
  // pugixml gives empty handles for absent nodes and attributes, so a packet with a bare PARAMS
  // yields an empty change log here rather than an error.
  packet.change_log = root.child("METADATA").child("PARAMS").attribute("CHANGE_LOG").value();
  for (const auto& row : root.child("ROWDATA").children("ROW")) {
    std::map<std::string, std::string> attrs;
    for (const auto& a : row.attributes()) attrs[a.name()] = a.value();
    packet.rows.push_back(std::move(attrs));
  }
  return packet;
}

// Answers the question, recording the progress at each pause; on_pause runs
// at the pauses (to act as input handled meanwhile).
struct PausingProgress : ui::CountingProgress {
  // The base class goes first so that its own handling stays in force. The position is noted
  // before on_pause runs, because that callback may change the grid the run is reading.
  void ProcessPendingEvents() override {
    ui::CountingProgress::ProcessPendingEvents();
    paused_at.push_back(position);
    if (on_pause) on_pause();
  }
  // Grows over the runs of one test and is not cleared between them, so compare it after the first
  // run or empty it yourself.
  std::vector<int> paused_at;
  // Empty unless a test sets it. A callback that captures locals by reference must not be called
  // once they are gone, since this object belongs to the fixture and outlives them.
  std::function<void()> on_pause;
};

using testsupport::SetImmutable;

// Gives each test its own windows folder with a temp folder inside, and the grid, tables, progress
// and dialogs a run works on. The usual order is Fill, Run, then a look at the files. Google Test
// builds a new fixture per test, but runs within one test share these objects: the recorded
// dialogs add up, and a table left open would still be open for the next run.
class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a modifiable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/rep-handoff-XXXXXX";
    windows_ = mkdtemp(tmpl);
    temp_ = windows_ / "temp";
    // The hand-off does not create this folder itself: without it a run ends in an error, as the
    // missing-folder test shows.
    fs::create_directory(temp_);
  }
  void TearDown() override {
    // A test may stop early, by a failed ASSERT or a skip, while temp is gone or still read-only.
    // The immutable flag has to go before the permissions can be changed, and both before
    // remove_all can delete what is inside.
    if (fs::exists(temp_)) {
      SetImmutable(temp_, false);
      fs::permissions(temp_, fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(windows_);
  }

  // An empty list leaves the grid open with no rows. That differs from the state before the first
  // Fill, when the grid is not open at all.
  void Fill(const std::vector<GridRow>& rows) {
    fixtures::FillGrid(grid_, rows);
    grid_.Last();  // the run starts from the first row wherever the grid stands
  }

  // One run with the fixture's objects. The sale type ends up behind the "|" in cnpj.xml, and the
  // question is answered with whatever dialogs_.answer holds. Neither a branch name nor a write
  // observer is given.
  replenishment::HandoffResult Run(const std::string& sale_type = "2") {
    replenishment::HandoffContext context{grid_,     kCnpj,    sale_type, tables_,
                                          progress_, dialogs_, windows_};
    return replenishment::GerarOrcamento(context);
  }

  // Runs expecting an error; returns its text.
  std::string RunFailing() {
    try {
      Run();
    } catch (const std::exception& e) {
      return e.what();
    }
    // Marks the test failed without stopping it; the empty text returned then fails the caller's
    // comparison as well.
    ADD_FAILURE() << "no error";
    return {};
  }

  // The tables belong to the fixture and outlive a run, so the run itself has to close them
  // however it ends. The tests check this after a written set, after a No, after an empty grid and
  // after errors.
  void ExpectTablesClosed() {
    EXPECT_FALSE(tables_.item.Active());
    EXPECT_FALSE(tables_.colour.Active());
  }

  // Lists whatever is in temp, so a leftover temporary file would show up. The names are sorted
  // because a directory iterator promises no order; expected lists must be alphabetical, with
  // rep_cor_ped.xml before rep_item_ped.xml.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path windows_, temp_;
  memtable::Table grid_{"cds3", replenishment::GridFields()};
  replenishment::QuotationTables tables_;
  PausingProgress progress_;
  ui::RecordingDialogs dialogs_;
};

// Four rows have a quantity above 0 and B7 has none. A1 in size M comes three times and is
// interrupted by other rows, so its item must be found again later: 2, then 2 + 1.5 = 3.5, then
// 3.5 + 1 = 4.5. With A1 in size G that makes two items and four colour rows.
const std::vector<GridRow> kExample = {
    {"A1", "M", 3, 2}, {"A1", "M", 5, 1.5}, {"B7", "G", 3, 0}, {"A1", "G", 3, 4}, {"A1", "M", 9, 1},
};

// With the branch shown (the screen), the question says what would go and
// what is short and left out; without it (the batch command) it is the
// question alone.
TEST_F(Handoff, TheQuestionSaysWhatGoesAndWhatIsShort) {
  Fill(kExample);
  // ENVIAR above POSSIV on two rows: 3 and 0,5 short.
  const double enviar[] = {5, 1.5, 2, 4, 1.5};
  // Value r goes to the r-th row of kExample, reached by stepping from the first row, because Fill
  // leaves the grid on its last one.
  for (std::size_t r = 0; r < std::size(enviar); ++r) {
    grid_.First();
    for (std::size_t i = 0; i < r; ++i) grid_.Next();
    grid_.Edit();
    grid_.Set("ENVIAR", enviar[r]);
    grid_.Post();
  }
  replenishment::HandoffFigures figures = replenishment::FiguresOf(grid_);
  // POSSIV is 2, 1.5, 0, 4 and 1, so four rows go with 8.5 pieces. Against ENVIAR the rows lack 3,
  // 0, 2, 0 and 0.5, which is 5.5 pieces on three rows. A row can count on both sides: the first
  // sends 2 and is 3 short, while B7 is short and sends nothing.
  EXPECT_EQ(figures.rows, 4u);
  EXPECT_DOUBLE_EQ(figures.pieces, 8.5);
  EXPECT_EQ(figures.short_rows, 3u);
  EXPECT_DOUBLE_EQ(figures.short_pieces, 3 + 2 + 0.5);
  EXPECT_EQ(replenishment::HandoffQuestion(figures, "03 - Filial Centro"),
            "Deseja gerar o Orçamento da Reposição agora?\n\nFilial: 03 - Filial Centro\n"
            "Vão 4 itens, 8,5 peças.\nFicam de fora, em falta no estoque: 5,5 peças de 3 itens.");
  // Just the row count is cleared and short_pieces stays 5.5, so this shows that the count of
  // short rows chooses the sentence.
  figures.short_rows = 0;
  EXPECT_NE(replenishment::HandoffQuestion(figures, "03 - Filial Centro")
                .find("Nada fica de fora por falta de estoque."),
            std::string::npos);

  // The question is recorded before the answer takes effect, so a No is enough to read its text.
  dialogs_.answer = ui::Answer::No;
  Run();
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_EQ(dialogs_.entries[0].text, "Deseja gerar o Orçamento da Reposição agora?");
}

TEST_F(Handoff, ExampleFromGridRowsToTheFilesByteForByte) {
  Fill(kExample);
  const auto result = Run();
  ASSERT_EQ(result.outcome, HandoffOutcome::Written);
  EXPECT_EQ(result.cnpj_file, temp_ / "cnpj.xml");
  EXPECT_EQ(result.item_file, temp_ / "rep_item_ped.xml");
  EXPECT_EQ(result.colour_file, temp_ / "rep_cor_ped.xml");
  // Counts distinct pairs of product and size, not the ROW elements: the item packet below has
  // four rows for these two items.
  EXPECT_EQ(result.items, 2u);
  EXPECT_EQ(result.colour_rows, 4u);

  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "11.111.111/0001-11|2\r\n");
  // Each change of an item is a ROW of its own that keeps the earlier one. Row 2 continues row 1
  // with 3.5, row 3 starts size G, and row 4 continues row 2 with 4.5. RowState is 5 on a first
  // row that is continued, 13 on one that continues and is continued, 12 on the last of such a
  // chain and 4 on a row standing alone.
  EXPECT_EQ(Slurp(temp_ / "rep_item_ped.xml"),
            kItemHead +
                "<PARAMS CHANGE_LOG=\"1 0 4 2 1 8 3 0 4 4 2 8\"/></METADATA><ROWDATA>"
                "<ROW RowState=\"5\" NUMERO=\"0\" QUANT=\"2\" COD_PROD=\"A1\" TIPO=\"1\" "
                "TAMANHO=\"M\"/>"
                "<ROW RowState=\"13\" NUMERO=\"0\" QUANT=\"3.5\" COD_PROD=\"A1\" TIPO=\"1\" "
                "TAMANHO=\"M\"/>"
                "<ROW RowState=\"4\" NUMERO=\"0\" QUANT=\"4\" COD_PROD=\"A1\" TIPO=\"1\" "
                "TAMANHO=\"G\"/>"
                "<ROW RowState=\"12\" NUMERO=\"0\" QUANT=\"4.5\" COD_PROD=\"A1\" TIPO=\"1\" "
                "TAMANHO=\"M\"/>"
                "</ROWDATA></DATAPACKET>");
  // Colour rows are not added up: each grid row above 0 gives one, in grid order with its own
  // quantity, and its log entry is always new.
  EXPECT_EQ(Slurp(temp_ / "rep_cor_ped.xml"),
            kColourHead +
                "<PARAMS CHANGE_LOG=\"1 0 4 2 0 4 3 0 4 4 0 4\"/></METADATA><ROWDATA>"
                "<ROW RowState=\"4\" NUMERO=\"0\" COD_PROD=\"A1\" TAMANHO=\"M\" COR=\"3\" "
                "QUANT=\"2\" TIPO=\"1\"/>"
                "<ROW RowState=\"4\" NUMERO=\"0\" COD_PROD=\"A1\" TAMANHO=\"M\" COR=\"5\" "
                "QUANT=\"1.5\" TIPO=\"1\"/>"
                "<ROW RowState=\"4\" NUMERO=\"0\" COD_PROD=\"A1\" TAMANHO=\"G\" COR=\"3\" "
                "QUANT=\"4\" TIPO=\"1\"/>"
                "<ROW RowState=\"4\" NUMERO=\"0\" COD_PROD=\"A1\" TAMANHO=\"M\" COR=\"9\" "
                "QUANT=\"1\" TIPO=\"1\"/>"
                "</ROWDATA></DATAPACKET>");

  // One question, as the screen asks it; no temporary file left behind.
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_EQ(dialogs_.entries[0].kind, ui::RecordingDialogs::Entry::Kind::Question);
  EXPECT_EQ(dialogs_.entries[0].caption, "ATENÇÃO");
  EXPECT_EQ(dialogs_.entries[0].text, "Deseja gerar o Orçamento da Reposição agora?");
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"cnpj.xml", "rep_cor_ped.xml", "rep_item_ped.xml"}));
  ExpectTablesClosed();
  // Fill left the grid on its fifth row, so standing on the first is the run's doing.
  EXPECT_EQ(grid_.RecNo(), 1u);
}

// The cases run one after another on the same folder, grid and tables, so each one after the first
// also shows that nothing of the run before it stays in the files.
TEST_F(Handoff, ItemsAndColourRowsAsTheHostParsesThem) {
  struct Case {
    const char* name;
    std::vector<GridRow> grid;
    std::string item_log;
    std::vector<std::string> items;    // RowState COD_PROD TAMANHO QUANT
    std::vector<std::string> colours;  // RowState COD_PROD TAMANHO COR QUANT
  };
  // As long as COD_PROD is wide. With a 14th character the two codes differ in the grid but are
  // equal once stored, and XGG1 and XGG2 both become XGG. The two rows therefore share one item, 1
  // + 2 = 3, while their colours stay separate.
  const std::string k13 = "ABCDEFGHIJKLM";
  // The items column lists the running totals, not just the final one: quantities 1, 2 and 3 of
  // one product and size give rows with 1, 3 and 6. In the second case the change log ends in "4 3
  // 8" because the fourth row continues the third, not the first.
  const Case cases[] = {
      {"three colours of one product and size",
       {{"P1", "M", 1, 1}, {"P1", "M", 2, 2}, {"P1", "M", 3, 3}},
       "1 0 4 2 1 8 3 2 8",
       {"5 P1 M 1", "13 P1 M 3", "12 P1 M 6"},
       {"4 P1 M 1 1", "4 P1 M 2 2", "4 P1 M 3 3"}},
      {"sizes P and M; one size in two colours",
       {{"P1", "P", 1, 1}, {"P1", "M", 1, 2}, {"P2", "G", 1, 1}, {"P2", "G", 4, 1}},
       "1 0 4 2 0 4 3 0 4 4 3 8",
       {"4 P1 P 1", "4 P1 M 2", "5 P2 G 1", "12 P2 G 2"},
       {"4 P1 P 1 1", "4 P1 M 1 2", "4 P2 G 1 1", "4 P2 G 4 1"}},
      {"0, empty and negative add nothing; 0.0001 counts",
       {{"P1", "M", 1, 0},
        {"P2", "M", 1, std::nullopt},
        {"P3", "M", 1, -2},
        {"P4", "M", 1, 0.0001}},
       "1 0 4",
       {"4 P4 M 0.0001"},
       {"4 P4 M 1 0.0001"}},
      {"0.25 + 0.5",
       {{"P1", "U", 1, 0.25}, {"P1", "U", 2, 0.5}},
       "1 0 4 2 1 8",
       {"5 P1 U 0.25", "12 P1 U 0.75"},
       {"4 P1 U 1 0.25", "4 P1 U 2 0.5"}},
      {"14-character codes agreeing in 13; XGG1 stored as XGG",
       {{k13 + "1", "XGG1", 1, 1}, {k13 + "2", "XGG2", 2, 2}},
       "1 0 4 2 1 8",
       {"5 " + k13 + " XGG 1", "12 " + k13 + " XGG 3"},
       {"4 " + k13 + " XGG 1 1", "4 " + k13 + " XGG 2 2"}},
      {"letter case counts",
       {{"c1", "p", 1, 1}, {"C1", "p", 1, 1}, {"C1", "P", 1, 1}},
       "1 0 4 2 0 4 3 0 4",
       {"4 c1 p 1", "4 C1 p 1", "4 C1 P 1"},
       {"4 c1 p 1 1", "4 C1 p 1 1", "4 C1 P 1 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(c.grid);
    ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
    const Packet items = ReadPacket(temp_ / "rep_item_ped.xml");
    const Packet colours = ReadPacket(temp_ / "rep_cor_ped.xml");
    EXPECT_EQ(items.change_log, c.item_log);
    EXPECT_EQ(items.Describe({"RowState", "COD_PROD", "TAMANHO", "QUANT"}), c.items);
    EXPECT_EQ(colours.Describe({"RowState", "COD_PROD", "TAMANHO", "COR", "QUANT"}), c.colours);
    // Builds the log of rows that are all new; for two rows it is "1 0 4 2 0 4".
    std::string colour_log;
    for (std::size_t i = 1; i <= c.colours.size(); ++i) {
      colour_log += (i > 1 ? " " : "") + std::to_string(i) + " 0 4";
    }
    EXPECT_EQ(colours.change_log, colour_log);
    // Every row carries NUMERO 0 and TIPO 1 and nothing of the empty fields.
    for (const auto& line : items.Describe({"NUMERO", "TIPO", "PRECO", "DESCONTO", "FLAG_DESC",
                                            "PRECO_VD_ORIGINAL", "AUTOINC", "tag"})) {
      EXPECT_EQ(line, "0 1 - - - - - -");
    }
    for (const auto& line : colours.Describe({"NUMERO", "TIPO"})) EXPECT_EQ(line, "0 1");
  }
}

TEST_F(Handoff, EscapedAndAccentedCodesInWindows1252) {
  Fill({{"A&\"B<'", "M", 1, 1}, {"AÇÃO", "É", 2, 1}});
  ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
  for (const char* file : {"rep_item_ped.xml", "rep_cor_ped.xml"}) {
    SCOPED_TRACE(file);
    const std::string bytes = Slurp(temp_ / file);
    // The raw bytes are searched as well as the parsed text, because the parser would give the
    // same code back for other valid ways of escaping it.
    EXPECT_NE(bytes.find("COD_PROD=\"A&amp;&quot;B&lt;&apos;\""), std::string::npos);
    // One byte per accented letter, where UTF-8 would have two. The escape \xC3 ends at the O
    // because that is not a hex digit; a letter from A to F there would be taken into the escape.
    EXPECT_NE(bytes.find("COD_PROD=\"A\xC7\xC3O\""), std::string::npos);
    EXPECT_NE(bytes.find("TAMANHO=\"\xC9\""), std::string::npos);
    EXPECT_EQ(ReadPacket(temp_ / file).Describe({"COD_PROD", "TAMANHO"}),
              (std::vector<std::string>{"A&\"B<' M", "AÇÃO É"}));
  }
}

// Rows without anything to send are still handed off, unlike a grid without rows: the run reports
// Written, writes cnpj.xml and leaves out the CHANGE_LOG attribute.
TEST_F(Handoff, NoRowAboveZeroWritesEmptyPacketsAndCloses) {
  Fill({{"P1", "M", 1, 0}, {"P2", "M", 1, std::nullopt}, {"P3", "M", 1, -1}});
  const auto result = Run();
  EXPECT_EQ(result.outcome, HandoffOutcome::Written);
  EXPECT_EQ(result.items, 0u);
  EXPECT_EQ(result.colour_rows, 0u);
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "11.111.111/0001-11|2\r\n");
  EXPECT_EQ(Slurp(temp_ / "rep_item_ped.xml"),
            kItemHead + "<PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>");
  EXPECT_EQ(Slurp(temp_ / "rep_cor_ped.xml"),
            kColourHead + "<PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>");
  // The progress counts the grid rows read, not the rows written.
  EXPECT_EQ(progress_.max, 3);
  EXPECT_EQ(progress_.position, 3);
  ExpectTablesClosed();
}

TEST_F(Handoff, CnpjLineCarriesTheSaleTypeCodeAsShown) {
  struct Case {
    std::string cnpj, code, line;
  };
  // The code is copied as text: an empty one leaves the "|" at the end of the line and "007" keeps
  // its zeros. The last case shows that the CNPJ text is converted to Windows-1252 too.
  const Case cases[] = {
      {kCnpj, "", "11.111.111/0001-11|\r\n"},
      {kCnpj, "12", "11.111.111/0001-11|12\r\n"},
      {kCnpj, "007", "11.111.111/0001-11|007\r\n"},
      {"São Paulo 1", "1", "S\xE3o Paulo 1|1\r\n"},
  };
  Fill(kExample);
  for (const Case& c : cases) {
    replenishment::HandoffContext context{grid_,     c.cnpj,   c.code,  tables_,
                                          progress_, dialogs_, windows_};
    ASSERT_EQ(replenishment::GerarOrcamento(context).outcome, HandoffOutcome::Written);
    EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), c.line);
  }
}

TEST_F(Handoff, ALineBreakInTheCnpjWritesNothing) {
  Put(temp_ / "cnpj.xml", "earlier");
  Fill(kExample);
  // cnpj.xml is a single line with "|" between its two values, so the first text would produce a
  // second line that looks like another entry. The second has a lone "\n" at the very end, which
  // must be refused too.
  for (const char* cnpj : {"11.111.111/0001-11\r\n22|3", "11\n"}) {
    replenishment::HandoffContext context{grid_, cnpj, "2", tables_, progress_, dialogs_, windows_};
    EXPECT_THROW(replenishment::GerarOrcamento(context), std::runtime_error);
  }
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier");
  EXPECT_EQ(Entries(), std::vector<std::string>{"cnpj.xml"});
  ExpectTablesClosed();
}

TEST_F(Handoff, NothingToHandOffBeforeAnyRunOrAfterAChoiceChange) {
  Put(temp_ / "cnpj.xml", "earlier");
  // Never computed: the grid is not open.
  EXPECT_EQ(Run().outcome, HandoffOutcome::NothingToHandOff);
  // A choice changed: the grid was re-created empty.
  Fill({});
  EXPECT_EQ(Run().outcome, HandoffOutcome::NothingToHandOff);
  EXPECT_EQ(dialogs_.Texts(), (std::vector<std::string>{"Processe os dados primeiro.",
                                                        "Processe os dados primeiro."}));
  // Both runs end with a message rather than a question, so there is nothing to answer.
  for (const auto& e : dialogs_.entries) {
    EXPECT_EQ(e.kind, ui::RecordingDialogs::Entry::Kind::Message);
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"cnpj.xml"});
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier");
  EXPECT_EQ(progress_.max, 0);
  ExpectTablesClosed();
}

TEST_F(Handoff, AnswerNoWritesNothing) {
  Put(temp_ / "cnpj.xml", "earlier cnpj");
  Put(temp_ / "rep_item_ped.xml", "earlier items");
  Fill(kExample);
  dialogs_.answer = ui::Answer::No;
  EXPECT_EQ(Run().outcome, HandoffOutcome::Declined);
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier cnpj");
  EXPECT_EQ(Slurp(temp_ / "rep_item_ped.xml"), "earlier items");
  // There was no colour packet before the run, so two names here show that none was created.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"cnpj.xml", "rep_item_ped.xml"}));
  EXPECT_EQ(progress_.position, 0);
  ExpectTablesClosed();
}

TEST_F(Handoff, MissingOrReadOnlyFolderShowsTheSystemTextAndASecondTryWorks) {
  Fill(kExample);
  // What a good run writes, to compare the second tries with.
  ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
  const std::string items = Slurp(temp_ / "rep_item_ped.xml");
  const std::string colours = Slurp(temp_ / "rep_cor_ped.xml");
  const std::string cnpj_path = (temp_ / "cnpj.xml").string();

  // Missing folder.
  fs::remove_all(temp_);
  // The error names cnpj.xml although the packets belong to the set as well, and the next check
  // shows that the run does not create the folder.
  EXPECT_EQ(RunFailing(),
            "Não foi possível gravar o arquivo \"" + cnpj_path + "\": arquivo ou pasta inexistente");
  EXPECT_FALSE(fs::exists(temp_));
  ExpectTablesClosed();
  fs::create_directory(temp_);
  ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
  EXPECT_EQ(Slurp(temp_ / "rep_item_ped.xml"), items);
  EXPECT_EQ(Slurp(temp_ / "rep_cor_ped.xml"), colours);

  // Read-only folder: the earlier files stay as they were.
  Put(temp_ / "cnpj.xml", "earlier");
  fs::permissions(temp_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Dropping the write bits does not stop a privileged user, for whom access still reports the
  // folder writable. Then the immutable flag is tried, and the test is skipped if that cannot be
  // set either.
  if (::access(temp_.c_str(), W_OK) == 0 && !SetImmutable(temp_, true)) {
    GTEST_SKIP() << "cannot make a folder read-only for this user";
  }
  const std::string error = RunFailing();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // system's own wording after it is left open.
  EXPECT_EQ(error.rfind("Não foi possível gravar o arquivo \"" + cnpj_path + "\": ", 0), 0u)
      << error;
  // The fixed wording around the path takes 40 bytes in UTF-8 (ã and í count two each), so
  // anything longer has a system text behind the colon.
  EXPECT_GT(error.size(), cnpj_path.size() + 40);
  ExpectTablesClosed();
  SetImmutable(temp_, false);
  fs::permissions(temp_, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier");
  EXPECT_EQ(Slurp(temp_ / "rep_item_ped.xml"), items);
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"cnpj.xml", "rep_cor_ped.xml", "rep_item_ped.xml"}));
  ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "11.111.111/0001-11|2\r\n");
}

TEST_F(Handoff, APacketPathThatCannotBeReplacedLeavesTheEarlierSetWhole) {
  Fill(kExample);
  ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
  const std::string items = Slurp(temp_ / "rep_item_ped.xml");
  // The new rows differ from the earlier set, so a packet replaced by mistake would show in the
  // comparison.
  Fill({{"Z9", "U", 1, 1}});
  for (const char* blocked : {"rep_item_ped.xml", "rep_cor_ped.xml"}) {
    SCOPED_TRACE(blocked);
    for (const char* f : {"cnpj.xml", "rep_item_ped.xml", "rep_cor_ped.xml"}) {
      // remove_all rather than remove, because the round before left a folder with content under
      // one of these names.
      fs::remove_all(temp_ / f);
    }
    Put(temp_ / "cnpj.xml", "earlier cnpj");
    Put(temp_ / "rep_item_ped.xml", items);
    Put(temp_ / "rep_cor_ped.xml", "earlier colours");
    fs::remove(temp_ / blocked);
    // A file cannot be renamed over a directory, so this name blocks the new packet while the rest
    // of temp stays writable.
    fs::create_directory(temp_ / blocked);
    fs::create_directory(temp_ / blocked / "x");  // not empty either

    const std::string error = RunFailing();
    EXPECT_EQ(error.rfind(
                  "Não foi possível gravar o arquivo \"" + (temp_ / blocked).string() + "\": ", 0),
              0u)
        << error;
    ExpectTablesClosed();
    // Lets a blocked name be compared like a file, since Slurp is meant for files and not for a
    // directory.
    const auto content = [](const fs::path& p) {
      return fs::is_directory(p) ? std::string("<folder>") : Slurp(p);
    };
    // The failure concerns one packet, yet cnpj.xml and the other packet must still be the earlier
    // ones: a new file beside old ones would be a mixed set.
    EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier cnpj");
    EXPECT_EQ(content(temp_ / "rep_item_ped.xml"),
              std::string(blocked) == "rep_item_ped.xml" ? "<folder>" : items);
    EXPECT_EQ(content(temp_ / "rep_cor_ped.xml"),
              std::string(blocked) == "rep_cor_ped.xml" ? "<folder>" : "earlier colours");
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"cnpj.xml", "rep_cor_ped.xml", "rep_item_ped.xml"}));
  }
}

TEST_F(Handoff, ProgressPausesEvery20RowsAndAFailureMidwayKeepsTheEarlierPackets) {
  std::vector<GridRow> rows;
  for (int i = 0; i < 45; ++i) {
    // Every third row has quantity 0: 15 of the 45 rows, which leaves the 30 colour rows expected
    // below.
    rows.push_back({"P" + std::to_string(i % 7), "M", i, i % 3 == 0 ? 0.0 : 1.0});
  }
  Fill(rows);
  progress_.position = 17;  // left by an earlier run
  ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
  EXPECT_EQ(progress_.max, 45);
  EXPECT_EQ(progress_.position, 45);
  // The pauses count grid rows, including those with nothing to send, and the last five rows bring
  // no further pause.
  EXPECT_EQ(progress_.paused_at, (std::vector<int>{20, 40}));
  const std::string items = Slurp(temp_ / "rep_item_ped.xml");
  const std::string colours = Slurp(temp_ / "rep_cor_ped.xml");
  EXPECT_EQ(ReadPacket(temp_ / "rep_cor_ped.xml").rows.size(), 30u);

  // Input handled at the second pause empties the grid under the run.
  Put(temp_ / "cnpj.xml", "earlier");
  int pauses = 0;
  // The second pause comes after 40 of the 45 rows, when the tables already hold part of the new
  // set. The next use of the closed grid raises the error, before a file has been touched.
  progress_.on_pause = [&] {
    if (++pauses == 2) grid_.Close();
  };
  EXPECT_EQ(RunFailing(), "Tabela cds3 fechada");
  ExpectTablesClosed();
  EXPECT_EQ(Slurp(temp_ / "cnpj.xml"), "earlier");
  EXPECT_EQ(Slurp(temp_ / "rep_item_ped.xml"), items);
  EXPECT_EQ(Slurp(temp_ / "rep_cor_ped.xml"), colours);

  // A later run starts afresh: nothing of the failed run reaches its files.
  progress_.on_pause = nullptr;
  Fill({{"Q1", "M", 1, 1}});
  ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
  // A single log entry: rows kept from the failed run would have made it longer.
  EXPECT_EQ(ReadPacket(temp_ / "rep_item_ped.xml").change_log, "1 0 4");
  EXPECT_EQ(ReadPacket(temp_ / "rep_cor_ped.xml").Describe({"COD_PROD", "COR"}),
            std::vector<std::string>{"Q1 1"});
}

// The host reads the files in Windows-1252: a text it would get back as
// another one ("E?" for "E🛒"), or one its XML reader refuses, stops the
// run before anything is written.
TEST_F(Handoff, TextsTheHostCannotReadBackAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<GridRow> rows;
    std::string cnpj, sale_type, message;
  };
  const std::string start = "Não foi possível gerar o orçamento: ";
  // Ends the messages about characters missing from the code page. Control characters have another
  // wording without the code page's name, so their cases spell the ending out.
  const std::string not_held = "que os arquivos do orçamento (Windows-1252) não comportam.";
  // The first case puts a good row ahead of the bad one, so the message must name the right row.
  // The code with a zero byte needs its length given, as a plain literal would stop at "A". In
  // messages control characters appear escaped, with the code in decimal: \x1F is 31.
  const Case cases[] = {
      {{{"A1", "M", 1, 1}, {"E🛒", "M", 3, 1}},
       kCnpj,
       "2",
       start +
           "o produto \"E🛒\" (tamanho \"M\", cor 3) tem no código o caractere \"🛒\" "
           "(U+1F6D2), " +
           not_held},
      {{{"E😀", "G", 4, 2}},
       kCnpj,
       "2",
       start +
           "o produto \"E😀\" (tamanho \"G\", cor 4) tem no código o caractere \"😀\" (U+1F600), " +
           not_held},
      {{{"E漢", "G", 4, 2}},
       kCnpj,
       "2",
       start +
           "o produto \"E漢\" (tamanho \"G\", cor 4) tem no código o caractere \"漢\" (U+6F22), " +
           not_held},
      {{{"A1", "漢", 4, 2}},
       kCnpj,
       "2",
       start +
           "o produto \"A1\" (tamanho \"漢\", cor 4) tem no tamanho o caractere \"漢\" (U+6F22), " +
           not_held},
      {{{std::string("A\0B", 3), "M", 1, 1}},
       kCnpj,
       "2",
       start + "o produto \"A\\x00B\" (tamanho \"M\", cor 1) tem no código um caractere de "
               "controle (código 0), que os arquivos do orçamento não comportam."},
      {{{"A\x1f", "M", 1, 1}},
       kCnpj,
       "2",
       start + "o produto \"A\\x1F\" (tamanho \"M\", cor 1) tem no código um caractere de "
               "controle (código 31), que os arquivos do orçamento não comportam."},
      {{{"A1", "M", 1, 1}},
       "11.111.111/0001-1😀",
       "2",
       start + "o CNPJ da filial \"11.111.111/0001-1😀\" tem o caractere \"😀\" (U+1F600), " +
           not_held},
      {{{"A1", "M", 1, 1}},
       kCnpj,
       "\x02",
       start + "o tipo de venda \"\\x02\" tem um caractere de controle (código 2), que os "
               "arquivos do orçamento não comportam."},
  };
  // A complete earlier set, so each refusal can be checked against files that must stay byte for
  // byte the same.
  Fill(kExample);
  ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
  const std::vector<std::string> earlier = {Slurp(temp_ / "cnpj.xml"),
                                            Slurp(temp_ / "rep_item_ped.xml"),
                                            Slurp(temp_ / "rep_cor_ped.xml")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Fill(c.rows);
    replenishment::HandoffContext context{grid_,     c.cnpj,   c.sale_type, tables_,
                                          progress_, dialogs_, windows_};
    try {
      replenishment::GerarOrcamento(context);
      ADD_FAILURE() << "handed off";
    } catch (const std::runtime_error& e) {
      // An exception of another type is not caught here and fails the test, so the refusals have
      // to be runtime errors.
      EXPECT_EQ(e.what(), c.message);
    }
    ExpectTablesClosed();
    EXPECT_EQ(
        (std::vector<std::string>{Slurp(temp_ / "cnpj.xml"), Slurp(temp_ / "rep_item_ped.xml"),
                                  Slurp(temp_ / "rep_cor_ped.xml")}),
        earlier);
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"cnpj.xml", "rep_cor_ped.xml", "rep_item_ped.xml"}));
  }

  // What the code page holds goes through; rows with nothing to send are
  // not written and not looked at; only the stored 13 characters count.
  Fill({{"E€ŠçÃ", "Ç", 1, 1}, {"E🛒", "M", 2, 0}, {"ABCDEFGHIJKLM🛒", "M", 3, 1}});
  ASSERT_EQ(Run().outcome, HandoffOutcome::Written);
  // The € and Š exist in Windows-1252 but not in Latin-1, so reading them back also tells these
  // two encodings apart.
  EXPECT_EQ(ReadPacket(temp_ / "rep_item_ped.xml").Describe({"COD_PROD", "TAMANHO"}),
            (std::vector<std::string>{"E€ŠçÃ Ç", "ABCDEFGHIJKLM M"}));
}

}  // namespace
