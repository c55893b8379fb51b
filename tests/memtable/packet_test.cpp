// The data packet text, byte for byte, as the host reads it. The quotation's
// two packets, built by the hand-off itself, are checked byte for byte in
// its own tests.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/memtable/datapacket.h"
#include "platform/memtable/memtable.h"
#include "tables.h"

namespace memtable {
namespace {

using namespace memtable::testing;

const std::string kHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">";

const std::string kColourFieldList =
    "<FIELDS>"
    "<FIELD attrname=\"NUMERO\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"COD_PROD\" fieldtype=\"string\" WIDTH=\"13\"/>"
    "<FIELD attrname=\"TAMANHO\" fieldtype=\"string\" WIDTH=\"3\"/>"
    "<FIELD attrname=\"COR\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"QUANT\" fieldtype=\"r8\"/>"
    "<FIELD attrname=\"TIPO\" fieldtype=\"i4\"/>"
    "</FIELDS>";

std::string Packet(const std::string& fields, const std::string& params, const std::string& rows) {
  return kHead + "<METADATA>" + fields + params + "</METADATA><ROWDATA>" + rows +
         "</ROWDATA></DATAPACKET>";
}

TEST(Packet, TableWithNoRowsHasEmptyParamsAndRowData) {
  Table t("COR_PED", ColourFields());
  t.CreateDataSet();
  EXPECT_EQ(t.SaveToString(), Packet(kColourFieldList, "<PARAMS/>", ""));
}

// One row with one field set; returns the text of that field's attribute.
std::string AttributeText(FieldDef def, Value value) {
  Table t("T", {def});
  t.CreateDataSet();
  t.Append();
  t.Set(def.name, std::move(value));
  t.Post();
  const std::string p = t.SaveToString();
  const std::string open = "<ROW RowState=\"4\" " + def.name + "=\"";
  const auto start = p.find(open);
  if (start == std::string::npos) return "<missing>";
  const auto from = start + open.size();
  const auto end = p.find("\"/>", from);
  return p.substr(from, end - from);
}

TEST(Packet, FloatTexts) {
  const std::vector<std::pair<double, std::string>> cases = {
      {2, "2"},
      {3.5, "3.5"},
      {0.1 + 0.2, "0.3"},
      {0.00001, "1e-05"},
      {1e-4, "0.0001"},
      {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998"},
      {123456789012345678.0, "1.234567890123457e+17"},
      {-0.75, "-0.75"},
      {-3, "-3"},
      {0, "0"},
      {0.1234567890123456789, "0.1234567890123457"},
      {1.5e-300, "1.5e-300"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(AttributeText(Real("V"), value), text) << "value " << value;
  }
}

// Values of few binary places take a shorter way to their text: the same
// text as 16 significant digits give, at the edges of that way too.
TEST(Packet, FewBinaryPlacesGiveTheTextOfSixteenDigits) {
  std::vector<double> values = {-0.0, 0.0625, -0.0625, 99999999999.9375, 100000000000.5,
                                -99999999999.5, 1e11 - 0.0625, 0.03125, 1.0 / 3};
  for (int k = -2000; k <= 2000; ++k) values.push_back(k / 16.0 + (k % 3) * 1000003.0);
  for (const double v : values) {
    std::string expected;
    if (v == std::trunc(v) && !(v == 0 && std::signbit(v))) {
      expected = std::to_string(static_cast<long long>(v));
    } else {
      char buf[40];
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 16);
      expected.assign(buf, end);
    }
    std::string got;
    memtable::packet::AppendFloat(got, v);
    EXPECT_EQ(got, expected) << "value " << v;
  }
}

TEST(Packet, IntegerAndDateTexts) {
  EXPECT_EQ(AttributeText(Int("V"), -2147483647 - 1), "-2147483648");
  EXPECT_EQ(AttributeText(Int("V"), 42), "42");
  using namespace std::chrono;
  EXPECT_EQ(AttributeText({"V", FieldType::Date, 0, false, "", ""}, env::Date{2024y / 3 / 9}),
            "20240309");
  const env::DateTime t = env::AtMidnight(env::Date{1999y / 12 / 31}) + 23h + 5min + 7s + 42ms;
  EXPECT_EQ(AttributeText({"V", FieldType::DateTime, 0, false, "", ""}, t), "19991231T23:05:07042");
}

TEST(Packet, TextEscapesAndWindows1252Bytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a<b", "a&lt;b"},
      {"a>b", "a&gt;b"},
      {"a&b", "a&amp;b"},
      {"d'x", "d&apos;x"},
      {"1\"2", "1&quot;2"},
      {"a\rb", "a&#013;b"},
      {"a\nb", "a&#010;b"},
      {"a\tb", "a&#009;b"},
      {"C:\\x", "C:&#092;x"},
      {"ação", "a\xE7\xE3o"},
      {"€ 5", "\x80 5"},
      {"ÿ", "\xFF"},
      {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
  };
  for (const auto& [text, packet] : cases) {
    EXPECT_EQ(AttributeText(Str("V", 20), text), packet) << "text " << text;
  }
}

// Rows whose texts all take the longest form the packet has for them (every
// byte an escape of six, or two UTF-8 bytes for one), between rows of short
// texts, over enough rows that the packet text grows many times.
TEST(Packet, TextsAtTheirLongestFormWrittenWhole) {
  Table t("T", {Str("A", 400), Str("B", 400), Real("Q")});
  t.CreateDataSet();
  const std::vector<std::pair<std::string, std::string>> texts = {
      {std::string(400, '\r'), [] {
         std::string e;
         for (int i = 0; i < 400; ++i) e += "&#013;";
         return e;
       }()},
      {[] {
         std::string u;
         for (int i = 0; i < 400; ++i) u += "\xC3\xA7";  // ç
         return u;
       }(),
       std::string(400, '\xE7')},
      {"x", "x"},
  };
  std::string expected;
  for (int row = 0; row < 3000; ++row) {
    const auto& [a, a_packet] = texts[row % 3];
    const auto& [b, b_packet] = texts[(row + 1) % 3];
    t.Append();
    t.Set("A", a);
    t.Set("B", b);
    t.Set("Q", 0.5);
    t.Post();
    expected += "<ROW RowState=\"4\" A=\"" + a_packet + "\" B=\"" + b_packet + "\" Q=\"0.5\"/>";
  }
  const std::string p = t.SaveToString();
  const auto from = p.find("<ROWDATA>") + 9;
  ASSERT_EQ(p.substr(p.size() - 23), "</ROWDATA></DATAPACKET>");
  EXPECT_TRUE(p.compare(from, p.size() - 23 - from, expected) == 0);
}

}  // namespace
}  // namespace memtable
