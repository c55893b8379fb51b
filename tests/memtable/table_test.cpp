// Editing, navigation, searches, the master/detail link and bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "platform/memtable/datapacket.h"
#include "platform/memtable/memtable.h"
#include "tables.h"

namespace memtable {
namespace {

using namespace memtable::testing;

// Runs f and compares the whole message, not a part of it, so any rewording of a table's error
// text breaks the tests that use this. Only std::runtime_error and types derived from it are
// caught here; an exception of another kind leaves the helper and fails the test by itself.
void ExpectThrowText(const std::function<void()>& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no exception; expected: " << text;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

// Adds one posted row to an open table and leaves the cursor on it. Tests with a linked detail
// depend on that: the row just added is the master row the next detail rows belong to. PRECO is
// not set and so stays null.
void AddItem(Table& t, std::int32_t numero, std::int32_t tipo, const std::string& prod,
             const std::string& size, double quant) {
  t.Append();
  t.Set("NUMERO", numero);
  t.Set("TIPO", tipo);
  t.Set("COD_PROD", prod);
  t.Set("TAMANHO", size);
  t.Set("QUANT", quant);
  t.Post();
}

// Works byte by byte, which is enough for the plain ASCII field names it is given. The cast to
// unsigned char is needed because std::tolower is undefined for negative char values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads the field from the rows the table currently shows, so a linked detail gives just those of
// its master's current row. The walk moves the table's own cursor and leaves it at the end.
std::vector<std::string> Column(Table& t, const std::string& field) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.AsString(field));
  return out;
}

TEST(Table, BadInputThrowsNamingTableAndField) {
  Table grid("cds3", GridFields());
  Table item("ITEM_PED", ItemFields());
  item.AddIndex("idx", kItemKey);

  // Being closed is reported ahead of other complaints: Post here has no pending row either, yet
  // the message speaks of the closed table.
  ExpectThrowText([&] { item.Post(); }, "Tabela ITEM_PED fechada");
  ExpectThrowText([&] { item.Append(); }, "Tabela ITEM_PED fechada");
  ExpectThrowText([&] { (void)item.Get("QUANT"); }, "Tabela ITEM_PED fechada");

  grid.CreateDataSet();
  item.CreateDataSet();
  // The table is empty as well, but an unknown name is reported first; the message about emptiness
  // comes only for a field that exists, as POSSIV does.
  ExpectThrowText([&] { (void)grid.Get("X"); }, "Campo 'X' não encontrado na tabela cds3");
  ExpectThrowText([&] { (void)grid.Get("POSSIV"); },
                  "Tabela cds3 vazia: não há registro para ler o campo 'POSSIV'");
  ExpectThrowText([&] { item.Set("QUANT", 1.0); },
                  "Tabela ITEM_PED não está em edição nem em inclusão: campo 'QUANT' não pode "
                  "ser alterado");
  ExpectThrowText([&] { item.Edit(); }, "Tabela ITEM_PED vazia: não há registro para editar");
  // A lookup needs an index that starts with the fields asked for. idx does contain COD_PROD, but
  // behind NUMERO and TIPO, so it cannot serve this search.
  ExpectThrowText([&] { item.FindKey({"COD_PROD"}, {std::string("A1")}); },
                  "Nenhum índice da tabela ITEM_PED tem os campos 'COD_PROD'");

  item.Append();
  item.Set("QUANT", 2.5);
  ExpectThrowText([&] { item.Set("X", 1); }, "Campo 'X' não encontrado na tabela ITEM_PED");
  // No value is converted to fit, with one exception tested elsewhere: an integer is accepted by a
  // real field. The reverse, 1.5 into the integer NUMERO, is refused rather than rounded, and
  // digits held as text are not parsed.
  const std::vector<std::pair<std::string, Value>> wrong = {
      {"QUANT", std::string("3")},  {"NUMERO", 1.5}, {"COD_PROD", 5}, {"COD_PROD", 5.0},
      {"NUMERO", std::string("1")},
  };
  for (const auto& [field, value] : wrong) {
    ExpectThrowText([&] { item.Set(field, value); },
                    "Tipo de valor inválido para o campo '" + field + "' da tabela ITEM_PED");
  }
  ExpectThrowText([&] { item.Set("tot", 1.0); },
                  "Campo calculado 'tot' da tabela ITEM_PED não pode ser alterado");
  // Nothing of the failed writes reached the row.
  EXPECT_EQ(item.Get("QUANT"), Value(2.5));
  EXPECT_TRUE(item.IsNull("NUMERO"));
  EXPECT_TRUE(item.IsNull("COD_PROD"));
  // The refused writes did not end the insertion, so the row can still be posted with the one
  // value it accepted.
  item.Post();
  EXPECT_EQ(item.RecordCount(), 1u);

  item.Close();
  ExpectThrowText([&] { item.Post(); }, "Tabela ITEM_PED fechada");
  EXPECT_FALSE(item.Active());
}

// Texts read as numbers the way database fields read them.
TEST(Table, TextFieldsReadAsNumbers) {
  Table t("T", {{"S", FieldType::String, 20, false, "", ""}});
  t.CreateDataSet();
  // The row is never posted; the reads below see the values of the row still being inserted.
  t.Append();
  struct Case {
    const char* text;
    double decimal;
    std::int32_t whole;
  };
  // The decimal mark is a comma, and leading blanks or tabs are skipped. A whole of 0 means that
  // AsInteger is not tried, since \" 2,5\" is not an integer text.
  for (const Case& c : {Case{" 2,5", 2.5, 0}, Case{"\t+7", 7, 7}, Case{"-3", -3, -3}}) {
    t.Set("S", std::string(c.text));
    EXPECT_EQ(t.AsFloat("S"), c.decimal) << c.text;
    if (c.whole != 0) {
      EXPECT_EQ(t.AsInteger("S"), c.whole) << c.text;
    }
  }
  t.Set("S", std::string("+-5"));
  ExpectThrowText([&] { (void)t.AsFloat("S"); },
                  "'+-5' não é um valor numérico válido (campo 'S' da tabela T)");
  ExpectThrowText([&] { (void)t.AsInteger("S"); },
                  "'+-5' não é um valor inteiro válido (campo 'S' da tabela T)");
  // One more than the largest 32-bit integer, 2147483647: it has to be refused, not wrapped round
  // to a negative number.
  t.Set("S", std::string("2147483648"));
  ExpectThrowText([&] { (void)t.AsInteger("S"); },
                  "'2147483648' não é um valor inteiro válido (campo 'S' da tabela T)");
}

TEST(Table, AcceptedValueTypesAndNulls) {
  Table item("ITEM_PED", ItemFields());
  item.CreateDataSet();
  item.Append();
  item.Set("quant", 3);  // an integer for a real field; names ignore case
  item.Set("NUMERO", 0);
  item.Set("COD_PROD", std::string());
  item.Post();
  EXPECT_EQ(item.Get("QUANT"), Value(3.0));
  EXPECT_EQ(item.Get("NUMERO"), Value(std::int32_t{0}));
  EXPECT_FALSE(item.IsNull("NUMERO"));
  EXPECT_FALSE(item.IsNull("COD_PROD"));  // "" is a value, not null
  EXPECT_TRUE(item.IsNull("PRECO"));
  EXPECT_TRUE(item.IsNull("tot"));
  // The As... readers turn null into 0 or an empty text, so a caller who must tell null from a
  // real zero has to ask IsNull or Get.
  EXPECT_EQ(item.AsFloat("PRECO"), 0);
  EXPECT_EQ(item.AsString("PRECO"), "");

  const std::string p = item.SaveToString();
  // A null field has no attribute at all, while an empty text is written as an empty one. The
  // attributes do not follow the order of the Set calls above, and the name is spelled as in the
  // field's definition although it was set as \"quant\".
  EXPECT_NE(p.find("<ROW RowState=\"4\" NUMERO=\"0\" QUANT=\"3\" COD_PROD=\"\"/>"),
            std::string::npos)
      << p;

  item.Edit();
  item.Set("NUMERO", Value{});  // back to null
  item.Post();
  EXPECT_TRUE(item.IsNull("NUMERO"));
}

TEST(Table, TextsAreCutToTheWidthInCharactersAndRightTrimmed) {
  Table t("T", {Str("S", 3)});
  t.CreateDataSet();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ÇÃOX", "ÇÃO"},   // 3 characters, 6 bytes
      {"AB CD", "AB"},   // cut to "AB ", then the blank goes
      {"  A  ", "  A"},  // leading blanks stay
      {"€€", "€€"},     {"   ", ""},
  };
  for (const auto& [in, stored] : cases) {
    t.Append();
    t.Set("S", in);
    // Checked before and after Post because the cut and the trim already happen in Set; posting
    // must not alter the text again.
    EXPECT_EQ(t.AsString("S"), stored) << in;
    t.Post();
    EXPECT_EQ(t.AsString("S"), stored) << in;
  }
  const std::string p = t.SaveToString();
  // In the packet each of these characters is a single Windows-1252 byte, so Ç, two bytes in
  // UTF-8, becomes C7, and the euro sign, three bytes, becomes 80.
  EXPECT_NE(p.find("S=\"\xC7\xC3O\""), std::string::npos);
  EXPECT_NE(p.find("S=\"\x80\x80\""), std::string::npos);
}

TEST(Table, CancelAndNavigationLeaveNoTrace) {
  Table item("ITEM_PED", ItemFields());
  item.CreateDataSet();
  AddItem(item, 0, 1, "A1", "M", 2);

  item.Append();
  item.Set("QUANT", 9.0);
  item.Cancel();
  EXPECT_EQ(item.RecordCount(), 1u);
  EXPECT_EQ(item.GetState(), Table::State::Browse);

  item.First();
  item.Edit();
  // Edit works on values that Cancel can discard: the 7 is dropped and the posted 2 is read again.
  item.Set("QUANT", 7.0);
  item.Cancel();
  EXPECT_EQ(item.AsFloat("QUANT"), 2);

  // An appended row left untouched is dropped by navigation; a changed one is
  // posted.
  item.Append();
  item.First();
  EXPECT_EQ(item.RecordCount(), 1u);
  item.Append();
  item.Set("COD_PROD", std::string("B2"));
  item.First();
  EXPECT_EQ(item.RecordCount(), 2u);

  // Three numbers for each of the two posted rows. The cancelled insertion, the cancelled edit and
  // the untouched row left no entry.
  EXPECT_NE(item.SaveToString().find("<PARAMS CHANGE_LOG=\"1 0 4 2 0 4\"/>"), std::string::npos);
}

TEST(Table, BeforePostHookCanFillAndCanRefuse) {
  Table t("cds4", {Str("CODIGO", 14), Str("localizacao", 25)});
  // The hook runs inside Post while the row can still be written, which is why it may call Set on
  // the row it is given. An exception it throws passes through Post to the caller and stops the
  // posting.
  t.before_post = [](Table& row) {
    if (row.AsString("CODIGO") == "BAD") throw std::runtime_error("recusado");
    row.Set("localizacao", "P-" + row.AsString("CODIGO"));
  };
  t.CreateDataSet();
  t.Append();
  t.Set("CODIGO", std::string("A1"));
  t.Post();
  EXPECT_EQ(t.AsString("localizacao"), "P-A1");

  t.Append();
  t.Set("CODIGO", std::string("BAD"));
  ExpectThrowText([&] { t.Post(); }, "recusado");
  EXPECT_EQ(t.GetState(), Table::State::Insert);  // still pending
  // A pending row is not counted until its Post succeeds, so the refused row does not show here.
  EXPECT_EQ(t.RecordCount(), 1u);
  t.Cancel();
  EXPECT_NE(t.SaveToString().find("<PARAMS CHANGE_LOG=\"1 0 4\"/>"), std::string::npos);
}

TEST(Table, NavigationOverRows) {
  Table t("cds1", {Int("NUMERO"), Str("nome", 50)});
  t.CreateDataSet();
  EXPECT_TRUE(t.Eof());
  // RecNo counts from 1, leaving 0 to mean that there is no current row.
  EXPECT_EQ(t.RecNo(), 0u);
  for (std::int32_t i = 1; i <= 3; ++i) {
    t.Append();
    t.Set("NUMERO", i);
    t.Post();
  }
  EXPECT_EQ(t.RecNo(), 3u);
  t.First();
  EXPECT_TRUE(t.Bof());
  EXPECT_FALSE(t.Eof());
  t.Next();
  t.Next();
  EXPECT_EQ(t.RecNo(), 3u);
  // Reaching the last row is not yet the end; it takes one more Next. Loops of the form First,
  // while not Eof, Next depend on this, or they would skip the last row.
  EXPECT_FALSE(t.Eof());
  t.Next();  // past the last row: end, still on it
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.AsInteger("NUMERO"), 3);

  // Closing drops the rows along with the change log: the reopened table is empty and its packet
  // has the bare PARAMS element.
  t.Close();
  t.Open();
  EXPECT_EQ(t.RecordCount(), 0u);
  EXPECT_NE(t.SaveToString().find("<PARAMS/>"), std::string::npos);
}

TEST(Table, LocateBySeveralFieldsIgnoringCaseWhenAsked) {
  Table t("cds1", {Int("NUMERO"), Str("nome", 50), Str("ip", 100)});
  t.CreateDataSet();
  const std::vector<std::pair<int, std::string>> rows = {
      {1, "Loja São João"}, {2, "LOJA SÃO JOÃO"}, {2, "Centro"}};
  for (const auto& [n, name] : rows) {
    t.Append();
    t.Set("NUMERO", n);
    t.Set("nome", name);
    t.Post();
  }
  EXPECT_TRUE(t.Locate({"NUMERO", "nome"}, {2, std::string("Centro")}));
  EXPECT_EQ(t.RecNo(), 3u);

  // Field names match in any letter case, but the values compare exactly unless the option is
  // given. With it, accented letters are folded too, so \"são joão\" meets \"São João\".
  EXPECT_FALSE(t.Locate({"NOME"}, {std::string("loja são joão")}));
  EXPECT_EQ(t.RecNo(), 3u);  // a miss leaves the position
  EXPECT_TRUE(t.Locate({"NOME"}, {std::string("loja são joão")}, {.case_insensitive = true}));
  EXPECT_EQ(t.RecNo(), 1u);
  // Every field must match in the same row. Row 1 has the name but NUMERO 1, so the search goes on
  // to row 2.
  EXPECT_TRUE(
      t.Locate({"numero", "NOME"}, {2, std::string("loja são joão")}, {.case_insensitive = true}));
  EXPECT_EQ(t.RecNo(), 2u);
  EXPECT_TRUE(t.Locate({"ip"}, {Value{}}));  // empty matches empty
  // The rows hold null in ip, and an empty text is a value of its own that does not match null.
  EXPECT_FALSE(t.Locate({"ip"}, {std::string()}));
  // A value of the wrong type is an error in the call, so it throws instead of returning false
  // like an ordinary miss.
  EXPECT_THROW(t.Locate({"NUMERO"}, {std::string("2")}), std::runtime_error);
}

TEST(Table, FindKeyThroughTheIndexFollowsEdits) {
  Table item("ITEM_PED", ItemFields());
  item.AddIndex("idx", kItemKey);
  item.CreateDataSet();
  AddItem(item, 0, 1, "A1", "M", 1);
  AddItem(item, 0, 1, "A1", "G", 2);
  AddItem(item, 0, 1, "a1", "M", 3);

  EXPECT_TRUE(item.FindKey(kItemKey, {0, 1, std::string("A1"), std::string("G")}));
  EXPECT_EQ(item.AsFloat("QUANT"), 2);
  EXPECT_TRUE(item.FindKey(kItemKey, {0, 1, std::string("a1"), std::string("M  ")}));
  EXPECT_EQ(item.AsFloat("QUANT"), 3);  // exact case; the value is trimmed as stored
  // A miss leaves the cursor where the last successful search put it, on the row with quantity 3,
  // and the Edit below relies on that.
  EXPECT_FALSE(item.FindKey(kItemKey, {0, 2, std::string("A1"), std::string("M")}));
  EXPECT_EQ(item.AsFloat("QUANT"), 3);

  // A key changed by an edit is found under its new value only.
  item.Edit();
  item.Set("TAMANHO", std::string("P"));
  item.Post();
  EXPECT_FALSE(item.FindKey(kItemKey, {0, 1, std::string("a1"), std::string("M")}));
  EXPECT_TRUE(item.FindKey(kItemKey, {0, 1, std::string("a1"), std::string("P")}));
  // A leading part of the index.
  EXPECT_TRUE(item.FindKey({"NUMERO", "TIPO"}, {0, 1}));
  EXPECT_EQ(item.RecNo(), 1u);
  // An index declared on a table that already holds rows.
  item.AddIndex("by_quant", {"QUANT"});
  EXPECT_TRUE(item.FindKey({"QUANT"}, {2}));
  EXPECT_EQ(item.AsString("TAMANHO"), "G");
}

// Names alike in length and end letters, in a table of few fields and in
// one of many, each name in any letter case.
TEST(Table, FieldsFoundByNameAmongNamesAlike) {
  for (const int extra : {0, 40}) {
    // QUANT and QUINT share their length and differ only in the third letter, so a lookup that
    // checks just length and outer letters would confuse them. The 40 extra fields repeat the test
    // on a wide table.
    std::vector<FieldDef> defs = {Int("QUANT"), Int("QUINT"), Int("Q")};
    for (int i = 0; i < extra; ++i) defs.push_back(Int("F" + std::to_string(i)));
    Table t("T", defs);
    t.CreateDataSet();
    t.Append();
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(defs.size()); ++i) {
      // Each field holds its own position, so a name resolved to the wrong field shows up as a
      // wrong number.
      t.Set(defs[static_cast<std::size_t>(i)].name, i);
    }
    t.Post();
    for (std::size_t i = 0; i < defs.size(); ++i) {
      EXPECT_EQ(t.AsInteger(defs[i].name), static_cast<std::int32_t>(i)) << defs[i].name;
      EXPECT_EQ(t.FieldIndex(Lower(defs[i].name)), i) << defs[i].name;
    }
    // Same length and same outer letters as two real fields, but not defined: the whole name has
    // to be compared before a match is accepted.
    ExpectThrowText([&] { (void)t.Get("QUENT"); }, "Campo 'QUENT' não encontrado na tabela T");
  }
}

// A key is found from a value of each type as the field stores it: a stored
// row and a lookup value take different ways to their hash, which must meet.
TEST(Table, FindKeyOnEveryFieldType) {
  using namespace std::chrono;
  const env::Date day{2024y / 3 / 9};
  const env::DateTime moment = env::AtMidnight(day) + 23h + 5min + 7s + 42ms;
  // stored goes into the row, same must find it, and other must not, even where same is written
  // differently from stored.
  struct Case {
    FieldDef def;
    Value stored, same, other;
  };
  const std::vector<Case> cases = {
      {Str("V", 4), std::string("abcdef"), std::string("abcd  "), std::string("abce")},
      {Int("V"), -7, -7, 7},
      {Real("V"), 0.0, -0.0, 0.5},
      {Real("V"), 3, 3.0, 3.25},
      {{"V", FieldType::Date, 0, false, "", ""}, day, day, env::Date{2024y / 3 / 10}},
      {{"V", FieldType::DateTime, 0, false, "", ""}, moment, moment, moment + 1ms},
      {Int("V"), Value{}, Value{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(packet::TypeName(c.def.type)));
    Table t("T", {Int("N"), c.def});
    t.AddIndex("by_v", {"V"});
    t.CreateDataSet();
    for (const std::int32_t n : {1, 2}) {
      t.Append();
      t.Set("N", n);
      // Row 1 keeps a null V, so the table also holds a null key beside the one being sought.
      if (n == 2) t.Set("V", c.stored);
      t.Post();
    }
    if (!std::holds_alternative<std::monostate>(c.stored)) {
      EXPECT_FALSE(t.FindKey({"V"}, {c.other}));
    }
    ASSERT_TRUE(t.FindKey({"V"}, {c.same}));
    // In the null case both rows have the same empty key and the first in row order is found,
    // hence 1; in the others only row 2 matches.
    EXPECT_EQ(t.AsInteger("N"), std::holds_alternative<std::monostate>(c.stored) ? 1 : 2);
  }
}

TEST(Table, RowsSharingAKeyStayInRowOrderAcrossEdits) {
  Table item("ITEM_PED", ItemFields());
  item.AddIndex("by_size", {"TAMANHO"});
  item.CreateDataSet();
  for (const char* size : {"M", "G", "M", "G", "M"}) AddItem(item, 0, 1, "A1", size, 0);
  // Gives the number of the first row with that size, or 0 when none has it. A hit moves the
  // cursor, so the steps below place it again before they edit.
  const auto first_of = [&item](const char* size) {
    return item.FindKey({"TAMANHO"}, {std::string(size)}) ? item.RecNo() : 0u;
  };
  EXPECT_EQ(first_of("M"), 1u);
  EXPECT_EQ(first_of("G"), 2u);
  // Row 4 joins M between rows 3 and 5, row 1 leaves it, then rejoins first.
  item.FindKey({"TAMANHO"}, {std::string("G")});
  item.Next();
  item.Next();
  ASSERT_EQ(item.RecNo(), 4u);
  item.Edit();
  item.Set("TAMANHO", std::string("M"));
  item.Post();
  item.First();
  item.Edit();
  item.Set("TAMANHO", std::string("P"));
  item.Post();
  EXPECT_EQ(first_of("M"), 3u);
  EXPECT_EQ(first_of("G"), 2u);
  EXPECT_EQ(first_of("P"), 1u);
  item.First();
  item.Edit();
  item.Set("TAMANHO", std::string("M"));
  item.Post();
  // Row 1 was the last to join M, yet it comes first: rows with equal keys are kept by row number,
  // not by the time they got the key.
  EXPECT_EQ(first_of("M"), 1u);
  EXPECT_EQ(first_of("P"), 0u);
  // The detail view of a master key lists its rows in row order as well,
  // also a row that joined the key by an edit.
  Table master("M", {Str("TAMANHO", 3)});
  master.CreateDataSet();
  for (const char* size : {"G", "M"}) {
    master.Append();
    master.Set("TAMANHO", std::string(size));
    master.Post();
  }
  Table detail("D", ItemFields());
  detail.CreateDataSet();
  AddItem(detail, 0, 1, "A1", "M", 1);
  AddItem(detail, 0, 1, "A1", "G", 2);
  AddItem(detail, 0, 1, "A1", "M", 3);
  AddItem(detail, 0, 1, "A1", "M", 4);
  detail.SetMaster(&master, {"TAMANHO"}, {"TAMANHO"});
  master.First();
  detail.First();
  ASSERT_EQ(detail.AsFloat("QUANT"), 2);
  detail.Edit();
  detail.Set("TAMANHO", std::string("M"));
  detail.Post();
  // The edited row leaves the view of G as soon as it is posted; G had no other row.
  EXPECT_EQ(detail.RecordCount(), 0u);
  master.Next();
  std::vector<double> seen;
  for (detail.First(); !detail.Eof(); detail.Next()) seen.push_back(detail.AsFloat("QUANT"));
  // Quantity 2 is the row that moved from G, and it appears in its stored place between 1 and 3
  // instead of at the end.
  EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 4}));
}

TEST(Table, DetailShowsTheRowsOfTheCurrentMasterRow) {
  Quotation q;
  q.item.CreateDataSet();
  q.colour.CreateDataSet();
  const std::vector<std::tuple<std::string, std::string, std::vector<std::int32_t>>> items = {
      {"A1", "M", {3, 5}}, {"A1", "G", {7}}, {"B2", "M", {}}};
  for (const auto& [prod, size, colours] : items) {
    AddItem(q.item, 0, 1, prod, size, 1);
    // The item just added is the current master row, so the colours appended here belong to it
    // without their key being set.
    for (const std::int32_t c : colours) {
      q.colour.Append();
      // The new row already carries the master's key.
      EXPECT_EQ(q.colour.AsString("COD_PROD"), prod);
      EXPECT_EQ(q.colour.Get("NUMERO"), Value(std::int32_t{0}));
      q.colour.Set("COR", c);
      q.colour.Post();
    }
  }

  q.item.First();
  EXPECT_EQ(Column(q.colour, "COR"), (std::vector<std::string>{"3", "5"}));
  q.item.Next();
  EXPECT_EQ(q.colour.RecordCount(), 1u);
  EXPECT_EQ(q.colour.AsInteger("COR"), 7);
  q.item.Next();
  EXPECT_EQ(q.colour.RecordCount(), 0u);
  EXPECT_TRUE(q.colour.Eof());
  // Searches stay within the master's rows.
  EXPECT_FALSE(q.colour.Locate({"COR"}, {7}));
  q.item.First();
  EXPECT_TRUE(q.colour.FindKey({"NUMERO", "TIPO", "COD_PROD", "TAMANHO", "COR"},
                               {0, 1, std::string("A1"), std::string("M"), 5}));
  EXPECT_EQ(q.colour.RecNo(), 2u);

  // The packet holds every row, whichever master row is current.
  const std::string p = q.colour.SaveToString();
  EXPECT_NE(p.find("<PARAMS CHANGE_LOG=\"1 0 4 2 0 4 3 0 4\"/>"), std::string::npos);
  EXPECT_NE(p.find("COD_PROD=\"A1\" TAMANHO=\"G\" COR=\"7\""), std::string::npos);

  // A null master with empty field lists ends the link, and the detail shows its whole contents
  // again.
  q.colour.SetMaster(nullptr, {}, {});
  EXPECT_EQ(q.colour.RecordCount(), 3u);
}

// A view reads rows in place and follows the table through its notices.
struct NoticeLog : TableObserver {
  void TableReset(const Table&) override { notices.push_back("reset"); }
  void RowAppended(const Table&, std::size_t row) override {
    notices.push_back("append " + std::to_string(row));
  }
  void RowChanged(const Table&, std::size_t row) override {
    notices.push_back("change " + std::to_string(row));
  }
  std::vector<std::string> notices;
};

TEST(Table, ReadInPlaceAndNoticesToObservers) {
  Quotation q;
  NoticeLog log;
  // The table is given the address of log, which is declared after q and so is destroyed before
  // it; the observer is removed further down while both exist.
  q.colour.AddObserver(&log);
  q.item.CreateDataSet();
  q.colour.CreateDataSet();
  AddItem(q.item, 0, 1, "A1", "M", 1);
  for (const std::int32_t c : {3, 5}) {
    q.colour.Append();
    q.colour.Set("COR", c);
    q.colour.Post();
  }
  AddItem(q.item, 0, 1, "B2", "G", 1);
  q.colour.Append();
  q.colour.Set("COR", 9);
  q.colour.Post();
  q.colour.Edit();
  q.colour.Set("COR", 8);
  q.colour.Post();

  // The detail shows B2's one row; reading every stored row neither moves
  // its cursor nor changes what it shows.
  const std::size_t cor = q.colour.FieldIndex("COR");
  ASSERT_EQ(q.colour.StoredRowCount(), 3u);
  EXPECT_EQ(q.colour.ValueAt(0, cor), Value(std::int32_t{3}));
  EXPECT_EQ(q.colour.ValueAt(2, cor), Value(std::int32_t{8}));
  EXPECT_EQ(q.colour.ValueAt(2, q.colour.FieldIndex("COD_PROD")), Value(std::string("B2")));
  EXPECT_EQ(q.colour.RecordCount(), 1u);
  EXPECT_EQ(q.colour.AsInteger("COR"), 8);
  // ValueAt takes positions from 0 but the message counts from 1, so position 3 is reported as
  // record 4.
  ExpectThrowText([&] { q.colour.ValueAt(3, cor); }, "Registro 4 não existe na tabela COR_PED");

  q.colour.Close();
  q.colour.Close();  // closing a closed table changes nothing and tells nothing
  q.colour.Open();
  q.colour.RemoveObserver(&log);
  q.colour.Close();
  // One reset each for creating, closing and reopening the table. The edit gives \"change 2\", and
  // the new master row B2 adds nothing between \"append 1\" and \"append 2\". The Close after
  // RemoveObserver is not recorded.
  EXPECT_EQ(log.notices, (std::vector<std::string>{"reset", "append 0", "append 1", "append 2",
                                                   "change 2", "reset", "reset"}));
  ExpectThrowText([&] { q.colour.ValueAt(0, cor); }, "Tabela COR_PED fechada");
}

// Several fields of every stored row in one pass: the current version of
// an edited row, an empty cell as "" or 0, a calculated field empty.
TEST(Table, ReadStoredRowsGivesEachRowsCurrentCells) {
  Quotation q;
  q.item.CreateDataSet();
  AddItem(q.item, 1, 2, "A1", "M", 1.5);
  AddItem(q.item, 2, 0, "B2", "GG", 4);
  q.item.Append();
  q.item.Post();  // every cell empty
  q.item.First();
  q.item.Edit();
  q.item.Set("QUANT", 2.25);
  q.item.Post();
  // The cells arrive in the order of this list, not in that of the table's fields. Text fields are
  // read through text and numeric ones through number.
  const std::size_t fields[] = {q.item.FieldIndex("COD_PROD"), q.item.FieldIndex("QUANT"),
                                q.item.FieldIndex("TIPO"), q.item.FieldIndex("tot"),
                                q.item.FieldIndex("TAMANHO")};
  std::vector<std::string> rows;
  q.item.ReadStoredRows(fields, [&](std::size_t row, std::span<const Table::StoredCell> c) {
    ASSERT_EQ(c.size(), 5u);
    std::ostringstream line;
    line << row << ' ' << c[0].text << ' ' << c[1].number << ' ' << c[2].number << ' '
         << c[3].number << ' ' << c[4].text;
    rows.push_back(line.str());
  });
  // In the last row the empty COD_PROD leaves two blanks after the 2, and the empty TAMANHO leaves
  // a blank at the end.
  EXPECT_EQ(rows, (std::vector<std::string>{"0 A1 2.25 2 0 M", "1 B2 4 0 0 GG", "2  0 0 0 "}));
  const std::size_t unknown[] = {99};
  ExpectThrowText([&] { q.item.ReadStoredRows(unknown, [](std::size_t, auto) {}); },
                  "Campo 99 não existe na tabela ITEM_PED");
  q.item.Close();
  ExpectThrowText([&] { q.item.ReadStoredRows(fields, [](std::size_t, auto) {}); },
                  "Tabela ITEM_PED fechada");
}

TEST(Table, DetailOutlivingItsMasterShowsAllRows) {
  Table colour("COR_PED", ColourFields());
  {
    Table item("ITEM_PED", ItemFields());
    // The link is made while both tables are still closed; it needs only their field definitions
    // and takes effect once they are opened.
    colour.SetMaster(&item, kItemKey, kItemKey);
    item.CreateDataSet();
    colour.CreateDataSet();
    AddItem(item, 0, 1, "A1", "M", 1);
    colour.Append();
    colour.Set("COR", 1);
    colour.Post();
    // The detail follows a master row even before it is posted: its null key matches no colour
    // row. Cancel brings back the earlier master row and its colour.
    item.Append();  // a master row with no key values yet
    EXPECT_EQ(colour.RecordCount(), 0u);
    item.Cancel();
    EXPECT_EQ(colour.RecordCount(), 1u);
  }
  // item has been destroyed at the end of the block, so the detail must have let go of it. The row
  // keeps the key it copied from the master when it was appended.
  EXPECT_EQ(colour.RecordCount(), 1u);
  EXPECT_EQ(colour.AsString("COD_PROD"), "A1");
}

TEST(Table, MasterLinkOnUnknownFieldsThrows) {
  Table item("ITEM_PED", ItemFields());
  Table colour("COR_PED", ColourFields());
  ExpectThrowText(
      [&] {
        colour.SetMaster(&item, {"NUMERO", "X"}, {"NUMERO", "TIPO"});
      },
      "Campo 'X' não encontrado na tabela ITEM_PED");
  // The linked fields are compared in pairs and their types must agree; here an integer is paired
  // with a text.
  ExpectThrowText([&] { colour.SetMaster(&item, {"NUMERO"}, {"COD_PROD"}); },
                  "Campo 'NUMERO' da tabela ITEM_PED não corresponde ao campo 'COD_PROD' da "
                  "tabela COR_PED");
}

TEST(Table, SaveToFileWritesThePacketOrReportsTheFileSystemError) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("memtable_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Table t("COR_PED", ColourFields());
  t.CreateDataSet();
  t.Append();
  t.Set("COD_PROD", std::string("Ação"));
  t.Post();
  const auto file = dir / "rep_cor_ped.xml";
  std::ofstream(file) << "old content that is longer than nothing at all, and longer still";
  t.SaveToFile(file);
  // Opened as binary so that the bytes are compared exactly as written; the packet is not UTF-8,
  // as the check for E7 and E3 shows.
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, t.SaveToString());
  EXPECT_NE(bytes.find("A\xE7\xE3o"), std::string::npos);

  // SaveToFile does not create the missing folder. It throws with the full path and the system's
  // reason in Portuguese.
  const auto missing = dir / "no_such_folder" / "rep_cor_ped.xml";
  ExpectThrowText(
      [&] { t.SaveToFile(missing); },
      "Não foi possível gravar o arquivo \"" + missing.string() + "\": " + "arquivo ou pasta inexistente");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace memtable
