// Pieces of the XML data packet text: value texts, escaping and the type
// names. The packet is Windows-1252 without line breaks; the table assembles
// the elements from these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/memtable/memtable.h"

namespace memtable::packet {

inline constexpr std::string_view kHeader = "<?xml version=\"1.0\" standalone=\"yes\"?>  ";

// "i4", "r8", "string", "date", "dateTime".
std::string_view TypeName(FieldType type);

void AppendInteger(std::string& out, std::int64_t value);
// 16 significant digits, "." as point, no trailing zeros; exponent form when
// the decimal exponent is below -4 or 16 or more ("1e-05", "1e+16").
void AppendFloat(std::string& out, double value);
// yyyymmdd from days since 1970-01-01.
void AppendDate(std::string& out, std::int32_t days);
// yyyymmddThh:nn:ssmmm from milliseconds since 1970-01-01 00:00.
void AppendDateTime(std::string& out, std::int64_t ms);
// A UTF-8 text as its Windows-1252 bytes, escaped for an attribute value.
void AppendText(std::string& out, std::string_view utf8);

// Where a text holds a control character that no XML reader takes back in
// an attribute (those below 0x20 other than tab, CR and LF, which are
// escaped); npos when none.
std::size_t FirstUnwritableControl(std::string_view text);

}  // namespace memtable::packet
