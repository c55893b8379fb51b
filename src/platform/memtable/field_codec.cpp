/*
 * Turns field values into fixed 16-byte cells and back, and compares, hashes and writes those
 * cells, with one set of functions per field type. CodecOf picks the set by the numeric value of
 * the type. A value goes through normalize first, since to_cell and hash_value fetch the expected
 * alternative with std::get, which throws on another one. Texts live in the pool and their cell
 * holds only the reference; other types keep their bits in the cell. hash_cell and hash_value must
 * agree, because an index is filled with one and searched with the other.
 */
#include "platform/memtable/field_codec.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <variant>

#include "platform/env/encoding.h"
#include "platform/memtable/datapacket.h"

namespace memtable::detail {
namespace {

// The cast keeps the bits, so -1 is stored as 0xFFFFFFFF and CellInt32 gets -1 back. The other two
// words stay zero, so equal numbers have equal payloads.
Cell Int32Cell(std::int32_t v) {
  Cell c;
  c.w[0] = static_cast<std::uint32_t>(v);
  c.null = false;
  return c;
}

Cell Int64Cell(std::int64_t v) {
  Cell c;
  std::memcpy(c.w.data(), &v, sizeof v);
  c.null = false;
  return c;
}
std::int64_t CellInt64(const Cell& c) {
  std::int64_t v;
  std::memcpy(&v, c.w.data(), sizeof v);
  return v;
}

// Days before 1970 are negative: 1969-12-31 gives -1.
std::int32_t DaysOf(env::Date d) {
  return static_cast<std::int32_t>(std::chrono::sys_days{d}.time_since_epoch().count());
}
std::int64_t MillisecondsOf(env::DateTime t) { return t.time_since_epoch().count(); }

std::size_t HashBits(std::uint64_t bits) { return std::hash<std::uint64_t>{}(bits); }
// 0 and -0 are one key.
std::size_t HashFloat(double d) {
  std::uint64_t bits;
  // The two zeros compare equal but differ in the sign bit; hashed as raw bits, a search for 0
  // would miss a stored -0.
  const double v = d == 0 ? 0.0 : d;
  std::memcpy(&bits, &v, sizeof bits);
  return HashBits(bits);
}

// For types that convert nothing: an Integer field refuses a double, and a Date field a date-time.
template <typename T>
bool Holds(const FieldDef&, Value& v) {
  return std::holds_alternative<T>(v);
}

// Only spaces go, not tabs or line breaks. A text of nothing but spaces becomes an empty text,
// which is still not a null.
void TrimRight(std::string& s) {
  const auto end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
}

constexpr Codec kString{
    "string",
    [](const FieldDef& d, Value& v) {
      auto* s = std::get_if<std::string>(&v);
      if (s == nullptr) return false;
      const auto width = static_cast<std::size_t>(d.size);
      // A text has no more characters than bytes, so characters are counted only when the bytes
      // exceed the width. At width 3, "ção" has 5 bytes but 3 characters and stays whole.
      if (s->size() > width && env::Utf8Length(*s) > width) *s = env::Utf8Prefix(*s, width);
      // Trimming follows the cut, which can leave blanks at the new end: "ab cd" at width 3
      // becomes "ab " and then "ab".
      TrimRight(*s);
      return true;
    },
    [](const Value& v, TextPool& texts) {
      const TextRef ref = texts.Store(std::get<std::string>(v));
      Cell c;
      c.null = false;
      // TextOf reads the words back in this order.
      c.w = {ref.chunk, ref.offset, ref.length};
      return c;
    },
    [](const Cell& c, const TextPool& texts) { return Value(std::string(TextOf(c, texts))); },
    [](const Cell& c, const Value& v, const TextPool& texts, bool ignore_case) {
      const auto& s = std::get<std::string>(v);
      const std::string_view t = TextOf(c, texts);
      // The hashes are of the exact text, so a search that ignores case cannot use them and has to
      // compare row by row.
      return ignore_case ? env::Utf8Upper(t) == env::Utf8Upper(s) : t == s;
    },
    [](const Cell& c, const TextPool& texts) {
      return std::hash<std::string_view>{}(TextOf(c, texts));
    },
    [](const Value& v) { return std::hash<std::string_view>{}(std::get<std::string>(v)); },
    [](char* at, const Cell& c, const TextPool& texts) {
      return packet::WriteText(at, TextOf(c, texts));
    },
};

constexpr Codec kInteger{
    "i4",
    Holds<std::int32_t>,
    [](const Value& v, TextPool&) { return Int32Cell(std::get<std::int32_t>(v)); },
    [](const Cell& c, const TextPool&) { return Value(CellInt32(c)); },
    [](const Cell& c, const Value& v, const TextPool&, bool) {
      // Locate passes a double through unconverted. An int32 is exact as a double, so 3 equals 3.0
      // and no row equals 3.5.
      if (auto* d = std::get_if<double>(&v)) return static_cast<double>(CellInt32(c)) == *d;
      return CellInt32(c) == std::get<std::int32_t>(v);
    },
    [](const Cell& c, const TextPool&) { return HashBits(c.w[0]); },
    [](const Value& v) { return HashBits(static_cast<std::uint32_t>(std::get<std::int32_t>(v))); },
    [](char* at, const Cell& c, const TextPool&) { return packet::WriteInteger(at, CellInt32(c)); },
};

constexpr Codec kFloat{
    "r8",
    [](const FieldDef&, Value& v) {
      if (std::holds_alternative<double>(v)) return true;
      if (auto* i = std::get_if<std::int32_t>(&v)) {
        v = static_cast<double>(*i);
        return true;
      }
      return false;
    },
    [](const Value& v, TextPool&) {
      const double d = std::get<double>(v);
      Cell c;
      std::memcpy(c.w.data(), &d, sizeof d);
      c.null = false;
      return c;
    },
    [](const Cell& c, const TextPool&) { return Value(CellFloat(c)); },
    [](const Cell& c, const Value& v, const TextPool&, bool) {
      return CellFloat(c) == std::get<double>(v);
    },
    [](const Cell& c, const TextPool&) { return HashFloat(CellFloat(c)); },
    [](const Value& v) { return HashFloat(std::get<double>(v)); },
    [](char* at, const Cell& c, const TextPool&) { return packet::WriteFloat(at, CellFloat(c)); },
};

constexpr Codec kDate{
    "date",
    Holds<env::Date>,
    [](const Value& v, TextPool&) { return Int32Cell(DaysOf(std::get<env::Date>(v))); },
    [](const Cell& c, const TextPool&) {
      return Value(env::Date{std::chrono::sys_days{std::chrono::days{CellInt32(c)}}});
    },
    [](const Cell& c, const Value& v, const TextPool&, bool) {
      return CellInt32(c) == DaysOf(std::get<env::Date>(v));
    },
    [](const Cell& c, const TextPool&) { return HashBits(c.w[0]); },
    [](const Value& v) {
      // Cast through 32 bits like the cell, so that a date before 1970 hashes as its stored w[0]
      // does.
      return HashBits(static_cast<std::uint32_t>(DaysOf(std::get<env::Date>(v))));
    },
    [](char* at, const Cell& c, const TextPool&) { return packet::WriteDate(at, CellInt32(c)); },
};

constexpr Codec kDateTime{
    "dateTime",
    Holds<env::DateTime>,
    [](const Value& v, TextPool&) { return Int64Cell(MillisecondsOf(std::get<env::DateTime>(v))); },
    [](const Cell& c, const TextPool&) {
      return Value(env::DateTime{std::chrono::milliseconds{CellInt64(c)}});
    },
    [](const Cell& c, const Value& v, const TextPool&, bool) {
      return CellInt64(c) == MillisecondsOf(std::get<env::DateTime>(v));
    },
    [](const Cell& c, const TextPool&) { return HashBits(static_cast<std::uint64_t>(CellInt64(c))); },
    [](const Value& v) {
      return HashBits(static_cast<std::uint64_t>(MillisecondsOf(std::get<env::DateTime>(v))));
    },
    [](char* at, const Cell& c, const TextPool&) {
      return packet::WriteDateTime(at, CellInt64(c));
    },
};

// In the order of FieldType.
constexpr std::array<const Codec*, 5> kCodecs = {&kString, &kInteger, &kFloat, &kDate,
                                                 &kDateTime};
// Checks the number of entries only; their order has to be kept by hand.
static_assert(static_cast<std::size_t>(FieldType::DateTime) + 1 == kCodecs.size());

}  // namespace

// The type indexes the table unchecked, so it must be one of the enumerators.
const Codec& CodecOf(FieldType type) { return *kCodecs[static_cast<std::size_t>(type)]; }

}  // namespace memtable::detail
