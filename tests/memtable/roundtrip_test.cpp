// Random tables, saved and read back with an XML parser, give back every row
// version, its state and the change log.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/env/encoding.h"
#include "platform/memtable/memtable.h"

namespace memtable {
namespace {

// One character each; specials that need escaping and letters that take one
// Windows-1252 byte.
const std::vector<std::string> kAlphabet = {"a",  "Z",  "0",  " ", "<", ">", "&", "'", "\"", "\r",
                                            "\n", "\t", "\\", "é", "Ç", "ã", "€", "ü", "x"};

// One row version as the packet should show it. values has one slot per field in definition order,
// calculated ones included, and those stay null. state is the expected RowState: 4 for an inserted
// row, 12 for the result of an edit, and one more (5 or 13) once a later edit has replaced that
// version.
struct Version {
  std::vector<Value> values;  // as stored: texts cut and trimmed
  int state = 0;
};

// A model kept beside the real table: Run does each operation on both, so versions ends up as the
// expected ROWDATA, log as the expected change log, and rows as the current rows, each an index
// into versions. The generator is held by reference and must outlive the object; tables made from
// it in turn continue one random sequence.
class RandomTable {
 public:
  explicit RandomTable(std::mt19937& rng) : rng_(rng) {
    defs_ = {{"S1", FieldType::String, Pick(1, 6), false, "", ""},
             {"N", FieldType::Integer, 0, false, "", ""},
             {"F", FieldType::Float, 0, false, "", ""},
             {"calc", FieldType::String, 4, true, "", ""},
             {"D", FieldType::Date, 0, false, "", ""},
             {"T", FieldType::DateTime, 0, false, "", ""},
             {"s2", FieldType::String, Pick(1, 20), false, "", ""}};
  }

  const std::vector<FieldDef>& Defs() const { return defs_; }

  // Both ends are included, so a pick of an index passes size - 1 and needs a list that is not
  // empty.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // A value to set (given), and the value the field then holds (kept).
  void RandomValue(const FieldDef& d, Value& given, Value& kept) {
    given = Value{};
    kept = Value{};
    // Both values stay null here. During an edit this clears a field that held a value before.
    if (Chance(0.15)) return;
    switch (d.type) {
      case FieldType::String: {
        std::string in, out;
        std::vector<std::string> chars;
        // Up to three characters more than the width, so that cutting happens often. Zero
        // characters give an empty text, which is a value and not null.
        const int n = Pick(0, d.size + 3);
        for (int i = 0; i < n; ++i) {
          chars.push_back(kAlphabet[static_cast<std::size_t>(Pick(0, int(kAlphabet.size()) - 1))]);
          in += chars.back();
        }
        // The cut counts characters, not bytes, and comes before the trim: with width 3, "aZ x" is
        // cut to "aZ " and then kept as "aZ". Only blanks are trimmed; a tab or line break at the
        // end stays.
        chars.resize(std::min(chars.size(), static_cast<std::size_t>(d.size)));
        while (!chars.empty() && chars.back() == " ") chars.pop_back();
        for (const auto& c : chars) out += c;
        given = std::move(in);
        kept = std::move(out);
        return;
      }
      case FieldType::Integer: {
        // The default distribution runs from 0 to the largest 32-bit value, so negative numbers
        // come from the small range only.
        const auto v =
            Chance(0.5) ? Pick(-100, 100) : std::uniform_int_distribution<std::int32_t>()(rng_);
        given = v;
        kept = v;
        return;
      }
      case FieldType::Float: {
        if (Chance(0.3)) {
          const std::int32_t i = Pick(-1000, 1000);  // an integer for a real field
          given = i;
          // Kept as a double because two Values are equal only when they hold the same type.
          kept = static_cast<double>(i);
          return;
        }
        const double mantissa = std::uniform_real_distribution<double>(-1, 1)(rng_);
        const double v =
            Chance(0.3) ? Pick(0, 40) * 0.25 : mantissa * std::pow(10.0, Pick(-10, 20));
        given = v;
        kept = v;
        return;
      }
      case FieldType::Date: {
        const env::Date v{std::chrono::sys_days{std::chrono::days{Pick(-25000, 50000)}}};
        given = v;
        kept = v;
        return;
      }
      case FieldType::DateTime: {
        // Roughly 1906 to 2096, so many moments lie before 1970 and have negative counts.
        const auto ms = std::uniform_int_distribution<std::int64_t>(-2'000'000'000'000,
                                                                    4'000'000'000'000)(rng_);
        const env::DateTime v{std::chrono::milliseconds{ms}};
        given = v;
        kept = v;
        return;
      }
    }
  }

  // Sets a random choice of fields in the table and in the version.
  void SetSome(Table& t, Version& v) {
    for (std::size_t f = 0; f < defs_.size(); ++f) {
      if (defs_[f].calculated || !Chance(0.6)) continue;
      Value given;
      // The kept value goes straight into the version's slot, so v must already have one slot per
      // field.
      RandomValue(defs_[f], given, v.values[f]);
      t.Set(defs_[f].name, std::move(given));
    }
  }

  // The table must have been built from this object's Defs(). Zero operations is a valid run and
  // leaves an empty table with an empty log.
  void Run(Table& t) {
    t.CreateDataSet();
    const int ops = Pick(0, 25);
    for (int i = 0; i < ops; ++i) {
      if (rows.empty() || Chance(0.5)) {
        Version v{std::vector<Value>(defs_.size()), 4};
        t.Append();
        SetSome(t, v);
        // A cancelled row adds no version and no log entry, so the next posted row takes the
        // number it would have had.
        if (Chance(0.1)) {
          t.Cancel();
          continue;
        }
        t.Post();
        versions.push_back(v);
        rows.push_back(versions.size() - 1);
        Log(versions.size(), 0, 4);
      } else {
        const auto r = static_cast<std::size_t>(Pick(0, int(rows.size()) - 1));
        t.First();
        for (std::size_t k = 0; k < r; ++k) t.Next();
        t.Edit();
        // Starts from a copy of the current version, so fields that SetSome passes over keep their
        // values. An edit that sets no field still counts as a new version once posted.
        Version v = versions[rows[r]];
        SetSome(t, v);
        if (Chance(0.15)) {
          t.Cancel();
          continue;
        }
        t.Post();
        const std::size_t old = rows[r];
        // The first edit of an inserted row turns the old state 4 into 5 and gives the new version
        // 8 | 4 = 12; a second edit turns 12 into 13 and again gives 12. The row keeps its place
        // in rows and only points to its newest version.
        v.state = 8 | (versions[old].state & 4);
        versions[old].state += 1;
        versions.push_back(v);
        rows[r] = versions.size() - 1;
        Log(versions.size(), old + 1, 8);
      }
    }
  }

  // Adds one triple: version number, number of the version it replaces (0 for none), and kind.
  // Numbers count from 1, so an insert followed by its edit gives "1 0 4 2 1 8".
  void Log(std::size_t a, std::size_t b, int c) {
    if (!log.empty()) log += ' ';
    log += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
  }

  std::vector<Version> versions;
  std::vector<std::size_t> rows;
  std::string log;

 private:
  std::mt19937& rng_;
  std::vector<FieldDef> defs_;
};

std::string DateText(env::Date d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

std::string DateTimeText(env::DateTime t) {
  using namespace std::chrono;
  // floor goes to the earlier midnight, also before 1970, so the time of day is never negative:
  // one millisecond before 1970 gives "19691231T23:59:59999". Rounding towards zero would give the
  // wrong day.
  const auto day = floor<days>(t);
  const hh_mm_ss<milliseconds> tod{t - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d%03d", static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()),
                static_cast<int>(tod.subseconds().count()));
  return DateText(env::Date{sys_days{day.time_since_epoch()}}) + buf;
}

// want must hold a value of the field's type, otherwise std::get throws; the caller skips nulls
// first.
void ExpectAttribute(const FieldDef& d, const Value& want, const char* got,
                     const std::string& where) {
  switch (d.type) {
    case FieldType::String:
      EXPECT_EQ(got, std::get<std::string>(want)) << where;
      break;
    case FieldType::Integer:
      EXPECT_EQ(std::stoll(got), std::get<std::int32_t>(want)) << where;
      break;
    case FieldType::Float: {
      const double w = std::get<double>(want);
      // Sixteen digits can be off by at most half a unit in the last one, which is within this
      // relative margin. For 0 the margin is 0 and the match must be exact.
      EXPECT_NEAR(std::strtod(got, nullptr), w, std::fabs(w) * 1e-15) << where << " text " << got;
      break;
    }
    case FieldType::Date:
      EXPECT_EQ(got, DateText(std::get<env::Date>(want))) << where;
      break;
    case FieldType::DateTime:
      EXPECT_EQ(got, DateTimeText(std::get<env::DateTime>(want))) << where;
      break;
  }
}

TEST(PacketRoundTrip, RandomTablesGiveBackVersionsStatesAndLog) {
  // A fixed seed makes a failing iteration come back on the next run.
  std::mt19937 rng(20240531);
  for (int iteration = 0; iteration < 300; ++iteration) {
    RandomTable model(rng);
    Table t("T" + std::to_string(iteration), model.Defs());
    model.Run(t);
    const std::string packet = t.SaveToString();
    const std::string where = "iteration " + std::to_string(iteration);
    ASSERT_EQ(packet.find_first_of("\r\n\t"), std::string::npos) << where;

    // The model's texts are UTF-8, so the Windows-1252 packet is converted before it is parsed and
    // compared.
    const std::string utf8 = env::Cp1252ToUtf8(packet);
    pugi::xml_document doc;
    const auto parsed =
        doc.load_buffer(utf8.data(), utf8.size(),
                        pugi::parse_default & ~pugi::parse_wconv_attribute, pugi::encoding_utf8);
    ASSERT_TRUE(parsed) << where << ": " << parsed.description();

    const auto meta = doc.child("DATAPACKET").child("METADATA");
    std::vector<const FieldDef*> stored;
    for (const auto& d : model.Defs()) {
      if (!d.calculated) stored.push_back(&d);
    }
    std::size_t i = 0;
    for (const auto& field : meta.child("FIELDS").children("FIELD")) {
      ASSERT_LT(i, stored.size()) << where;
      EXPECT_STREQ(field.attribute("attrname").value(), stored[i]->name.c_str());
      if (stored[i]->type == FieldType::String) {
        EXPECT_EQ(field.attribute("WIDTH").as_int(), stored[i]->size);
      }
      ++i;
    }
    EXPECT_EQ(i, stored.size()) << where;
    // A missing attribute reads as "", which matches the empty log of a table with no posted rows.
    EXPECT_EQ(meta.child("PARAMS").attribute("CHANGE_LOG").value(), model.log) << where;

    std::size_t v = 0;
    for (const auto& row : doc.child("DATAPACKET").child("ROWDATA").children("ROW")) {
      ASSERT_LT(v, model.versions.size()) << where;
      const Version& want = model.versions[v];
      auto attr = row.first_attribute();
      ASSERT_STREQ(attr.name(), "RowState");
      EXPECT_EQ(attr.as_int(), want.state) << where << " version " << v + 1;
      attr = attr.next_attribute();
      for (std::size_t f = 0; f < model.Defs().size(); ++f) {
        const FieldDef& d = model.Defs()[f];
        // Nulls and calculated fields have no attribute. As attr moves in step with the fields
        // written, one that is missing, extra or out of order shows up as a wrong name here or as
        // a leftover after the loop.
        if (d.calculated || std::holds_alternative<std::monostate>(want.values[f])) continue;
        ASSERT_TRUE(attr) << where << " version " << v + 1 << " lacks " << d.name;
        ASSERT_EQ(attr.name(), d.name) << where << " version " << v + 1;
        ExpectAttribute(d, want.values[f], attr.value(),
                        where + " version " + std::to_string(v + 1) + " " + d.name);
        attr = attr.next_attribute();
      }
      EXPECT_FALSE(attr) << where << " version " << v + 1 << " extra " << attr.name();
      ++v;
    }
    EXPECT_EQ(v, model.versions.size()) << where;

    // The current rows read back by field name, in order.
    ASSERT_EQ(t.RecordCount(), model.rows.size()) << where;
    std::size_t r = 0;
    for (t.First(); !t.Eof(); t.Next(), ++r) {
      const Version& want = model.versions[model.rows[r]];
      for (std::size_t f = 0; f < model.Defs().size(); ++f) {
        // Calculated fields are checked too: their slots were never set, so Get must give null.
        EXPECT_EQ(t.Get(model.Defs()[f].name), want.values[f])
            << where << " row " << r + 1 << " " << model.Defs()[f].name;
      }
    }
    EXPECT_EQ(r, model.rows.size()) << where;
  }
}

}  // namespace
}  // namespace memtable
