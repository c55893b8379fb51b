#include "platform/memtable/datapacket.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include "platform/env/encoding.h"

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

void AppendEscaped(std::string& out, std::string_view bytes) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string_view esc = kEscapes[static_cast<unsigned char>(bytes[i])];
    if (esc.empty()) continue;
    out.append(bytes.substr(run, i - run));
    out.append(esc);
    run = i + 1;
  }
  out.append(bytes.substr(run));
}

void AppendDigits(std::string& out, int value, int width) {
  char buf[12];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  for (auto n = static_cast<int>(end - buf); n < width; ++n) out += '0';
  out.append(buf, end);
}

void AppendYmd(std::string& out, const env::DateTimeParts& p) {
  AppendDigits(out, p.year, 4);
  AppendDigits(out, static_cast<int>(p.month), 2);
  AppendDigits(out, static_cast<int>(p.day), 2);
}

}  // namespace

std::string_view TypeName(FieldType type) {
  switch (type) {
    case FieldType::String:
      return "string";
    case FieldType::Integer:
      return "i4";
    case FieldType::Float:
      return "r8";
    case FieldType::Date:
      return "date";
    case FieldType::DateTime:
      return "dateTime";
  }
  return "string";
}

void AppendInteger(std::string& out, std::int64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void AppendFloat(std::string& out, double value) {
  // Whole numbers below 1e16 have at most 16 digits, so their decimal form is
  // what rounding to 16 digits gives; quantities are mostly whole, and the
  // integer conversion is much cheaper.
  if (std::fabs(value) < 1e16 && value == std::trunc(value) &&
      !(value == 0 && std::signbit(value))) {
    AppendInteger(out, static_cast<std::int64_t>(value));
    return;
  }
  // A value of at most four binary places below 1e11 (quantities such as
  // 2.5 or 0.75) has an exact decimal form of at most 15 digits, which is
  // what rounding to 16 digits gives.
  const double sixteenths = value * 16;
  if (value != 0 && std::fabs(value) < 1e11 && sixteenths == std::trunc(sixteenths)) {
    const auto whole = static_cast<std::int64_t>(sixteenths);
    const std::int64_t magnitude = whole < 0 ? -whole : whole;
    if (whole < 0) out += '-';
    AppendInteger(out, magnitude / 16);
    out += '.';
    // The four decimal places of the sixteenths, trailing zeros dropped.
    int places = static_cast<int>(magnitude % 16) * 625;
    int digits = 4;
    while (places % 10 == 0) {
      places /= 10;
      --digits;
    }
    AppendDigits(out, places, digits);
    return;
  }
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 16);
  out.append(buf, end);
}

void AppendDate(std::string& out, std::int32_t days) {
  AppendYmd(out, env::PartsOf(env::DateTime{std::chrono::days{days}}));
}

void AppendDateTime(std::string& out, std::int64_t ms) {
  const env::DateTimeParts p = env::PartsOf(env::DateTime{std::chrono::milliseconds{ms}});
  AppendYmd(out, p);
  out += 'T';
  AppendDigits(out, static_cast<int>(p.hour), 2);
  out += ':';
  AppendDigits(out, static_cast<int>(p.minute), 2);
  out += ':';
  AppendDigits(out, static_cast<int>(p.second), 2);
  AppendDigits(out, static_cast<int>(p.millisecond), 3);
}

std::size_t FirstUnwritableControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 && b != '\t' && b != '\r' && b != '\n') return i;
  }
  return std::string_view::npos;
}

void AppendText(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      AppendEscaped(out, env::Utf8ToCp1252(utf8));
      return;
    }
  }
  AppendEscaped(out, utf8);
}

}  // namespace memtable::packet
