#include "platform/memtable/datapacket.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/env/datetime.h"
#include "platform/env/encoding.h"
#include "platform/memtable/field_codec.h"
#include "platform/memtable/row_versions.h"

namespace memtable::packet {
namespace {

// Replacement of each byte that cannot stand as itself in an attribute value;
// empty for the bytes written unchanged (those above 127 included).
constexpr std::array<std::string_view, 256> kEscapes = [] {
  std::array<std::string_view, 256> e{};
  e['<'] = "&lt;";
  e['>'] = "&gt;";
  e['&'] = "&amp;";
  e['\''] = "&apos;";
  e['"'] = "&quot;";
  e['\r'] = "&#013;";
  e['\n'] = "&#010;";
  e['\t'] = "&#009;";
  e['\\'] = "&#092;";
  return e;
}();

char* Put(char* at, std::string_view bytes) {
  std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

char* WriteEscaped(char* at, std::string_view bytes) {
  for (const char c : bytes) {
    const std::string_view esc = kEscapes[static_cast<unsigned char>(c)];
    if (esc.empty()) {
      *at++ = c;
    } else {
      at = Put(at, esc);
    }
  }
  return at;
}

char* WriteDigits(char* at, int value, int width) {
  char buf[12];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  for (auto n = static_cast<int>(end - buf); n < width; ++n) *at++ = '0';
  return Put(at, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

char* WriteYmd(char* at, const env::DateTimeParts& p) {
  at = WriteDigits(at, p.year, 4);
  at = WriteDigits(at, static_cast<int>(p.month), 2);
  return WriteDigits(at, static_cast<int>(p.day), 2);
}

// Appends what a writer puts in at most room bytes.
template <typename Writer>
void AppendWritten(std::string& out, std::size_t room, Writer write) {
  const std::size_t at = out.size();
  out.resize(at + room);
  char* const begin = out.data() + at;
  out.resize(at + static_cast<std::size_t>(write(begin) - begin));
}

// The packet text as it is written: through a pointer into room made ahead,
// since appending piece by piece to a string checks its capacity at every
// piece. The string is grown (and filled) only where the pointer goes.
class Output {
 public:
  Output(std::string& out, std::size_t expected) : out_(out), at_(out.size()) {
    out_.resize(at_ + expected);
  }
  // Where to write at most n bytes.
  char* Room(std::size_t n) {
    if (out_.size() - at_ < n) out_.resize(std::max(out_.size() * 2, at_ + n));
    return out_.data() + at_;
  }
  void Wrote(char* end) { at_ = static_cast<std::size_t>(end - out_.data()); }
  void Append(std::string_view bytes) { Wrote(Put(Room(bytes.size()), bytes)); }
  // Makes room for n more bytes at once, so that growing does not copy
  // what is written.
  void Expect(std::size_t n) {
    if (out_.size() - at_ < n) out_.resize(at_ + n);
  }
  std::size_t Written() const { return at_; }
  ~Output() { out_.resize(at_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

 private:
  std::string& out_;
  std::size_t at_;
};

}  // namespace

std::string_view TypeName(FieldType type) { return detail::CodecOf(type).packet_type; }

char* WriteInteger(char* at, std::int64_t value) {
  return std::to_chars(at, at + kNumberRoom, value).ptr;
}

char* WriteFloat(char* at, double value) {
  // Whole numbers below 1e16 have at most 16 digits, so their decimal form is
  // what rounding to 16 digits gives; quantities are mostly whole, and the
  // integer conversion is much cheaper.
  if (std::fabs(value) < 1e16 && value == std::trunc(value) &&
      !(value == 0 && std::signbit(value))) {
    return WriteInteger(at, static_cast<std::int64_t>(value));
  }
  // A value of at most four binary places below 1e11 (quantities such as
  // 2.5 or 0.75) has an exact decimal form of at most 15 digits, which is
  // what rounding to 16 digits gives.
  const double sixteenths = value * 16;
  if (value != 0 && std::fabs(value) < 1e11 && sixteenths == std::trunc(sixteenths)) {
    const auto whole = static_cast<std::int64_t>(sixteenths);
    const std::int64_t magnitude = whole < 0 ? -whole : whole;
    if (whole < 0) *at++ = '-';
    at = WriteInteger(at, magnitude / 16);
    *at++ = '.';
    // The four decimal places of the sixteenths, trailing zeros dropped.
    int places = static_cast<int>(magnitude % 16) * 625;
    int digits = 4;
    while (places % 10 == 0) {
      places /= 10;
      --digits;
    }
    return WriteDigits(at, places, digits);
  }
  return std::to_chars(at, at + kNumberRoom, value, std::chars_format::general, 16).ptr;
}

char* WriteDate(char* at, std::int32_t days) {
  return WriteYmd(at, env::PartsOf(env::DateTime{std::chrono::days{days}}));
}

char* WriteDateTime(char* at, std::int64_t ms) {
  const env::DateTimeParts p = env::PartsOf(env::DateTime{std::chrono::milliseconds{ms}});
  at = WriteYmd(at, p);
  *at++ = 'T';
  at = WriteDigits(at, static_cast<int>(p.hour), 2);
  *at++ = ':';
  at = WriteDigits(at, static_cast<int>(p.minute), 2);
  *at++ = ':';
  at = WriteDigits(at, static_cast<int>(p.second), 2);
  return WriteDigits(at, static_cast<int>(p.millisecond), 3);
}

char* WriteText(char* at, std::string_view utf8) {
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) return WriteEscaped(at, env::Utf8ToCp1252(utf8));
  }
  return WriteEscaped(at, utf8);
}

void AppendFloat(std::string& out, double value) {
  AppendWritten(out, kNumberRoom, [&](char* at) { return WriteFloat(at, value); });
}

std::size_t FirstUnwritableControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 && b != '\t' && b != '\r' && b != '\n') return i;
  }
  return std::string_view::npos;
}

void Write(std::string& out, const std::vector<FieldDef>& defs, std::span<const std::size_t> stored,
           const detail::RowVersions& versions, const TextPool& texts) {
  // " NAME=\"" per stored field, for the ROW attributes.
  std::vector<std::string> attr_open;
  std::vector<const detail::Codec*> codecs;
  // The most a row takes is this plus the room of its texts (Windows-1252
  // never takes more bytes than UTF-8).
  std::size_t row_room = 32;
  std::vector<std::size_t> text_slots;
  for (std::size_t s = 0; s < stored.size(); ++s) {
    const FieldDef& d = defs[stored[s]];
    attr_open.push_back(" " + env::Utf8ToCp1252(d.name) + "=\"");
    codecs.push_back(&detail::CodecOf(d.type));
    row_room += attr_open.back().size() + 1 + kNumberRoom;
    if (d.type == FieldType::String) text_slots.push_back(s);
  }

  Output o(out, 256 + versions.Count() * (16 + stored.size() * 12));
  o.Append(kHeader);
  o.Append("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
  for (const std::size_t f : stored) {
    const FieldDef& d = defs[f];
    char* at = o.Room(64 + TextRoom(d.name.size()));
    at = Put(at, "<FIELD attrname=\"");
    at = WriteText(at, d.name);
    at = Put(at, "\" fieldtype=\"");
    at = Put(at, TypeName(d.type));
    *at++ = '"';
    if (d.type == FieldType::String) {
      at = Put(at, " WIDTH=\"");
      at = WriteInteger(at, d.size);
      *at++ = '"';
    }
    o.Wrote(Put(at, "/>"));
  }
  o.Append("</FIELDS>");
  const auto& log = versions.Log();
  if (log.empty()) {
    o.Append("<PARAMS/>");
  } else {
    o.Append("<PARAMS CHANGE_LOG=\"");
    bool first = true;
    for (const detail::LogEntry& e : log) {
      char* at = o.Room(3 * (kNumberRoom + 1));
      for (const std::uint32_t n : {e.version, e.replaced, e.kind}) {
        if (!first) *at++ = ' ';
        first = false;
        at = WriteInteger(at, n);
      }
      o.Wrote(at);
    }
    o.Append("\"/>");
  }
  o.Append("</METADATA><ROWDATA>");
  // The rows after the first few are expected to take what those took on
  // average, and an eighth more.
  constexpr std::uint32_t kSampleRows = 256;
  const std::size_t rows_start = o.Written();
  for (std::uint32_t v = 0; v < versions.Count(); ++v) {
    if (v == kSampleRows) {
      const std::size_t per_row = (o.Written() - rows_start) / kSampleRows;
      o.Expect((versions.Count() - v) * (per_row + per_row / 8) + 64);
    }
    const detail::Cell* cells = versions.Cells(v);
    std::size_t text_bytes = 0;
    for (const std::size_t s : text_slots) text_bytes += detail::TextOf(cells[s], texts).size();
    char* at = Put(o.Room(row_room + TextRoom(text_bytes)), "<ROW RowState=\"");
    at = WriteInteger(at, versions.State(v));
    *at++ = '"';
    for (std::size_t s = 0; s < stored.size(); ++s) {
      const detail::Cell& c = cells[s];
      if (c.null) continue;
      at = Put(at, attr_open[s]);
      at = codecs[s]->write(at, c, texts);
      *at++ = '"';
    }
    o.Wrote(Put(at, "/>"));
  }
  o.Append("</ROWDATA></DATAPACKET>");
}

}  // namespace memtable::packet
