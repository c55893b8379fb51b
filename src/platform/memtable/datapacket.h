// The XML data packet of a table, and the pieces of its text: value texts,
// escaping and the type names. The packet is Windows-1252 without line
// breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memtable/memtable.h"

namespace memtable {
class TextPool;
namespace detail {
class RowVersions;
}
}  // namespace memtable

namespace memtable::packet {

inline constexpr std::string_view kHeader = "<?xml version=\"1.0\" standalone=\"yes\"?>  ";

// "i4", "r8", "string", "date", "dateTime".
std::string_view TypeName(FieldType type);

// Bytes enough for any number, date or date-time as written below, and for
// a text of n bytes (each may become an escape of six).
inline constexpr std::size_t kNumberRoom = 32;
constexpr std::size_t TextRoom(std::size_t n) { return 6 * n; }

// Each writes at a pointer with the room above and returns the end.
char* WriteInteger(char* at, std::int64_t value);
// 16 significant digits, "." as point, no trailing zeros; exponent form when
// the decimal exponent is below -4 or 16 or more ("1e-05", "1e+16").
char* WriteFloat(char* at, double value);
// yyyymmdd from days since 1970-01-01.
char* WriteDate(char* at, std::int32_t days);
// yyyymmddThh:nn:ssmmm from milliseconds since 1970-01-01 00:00.
char* WriteDateTime(char* at, std::int64_t ms);
// A UTF-8 text as its Windows-1252 bytes, escaped for an attribute value.
char* WriteText(char* at, std::string_view utf8);
// A number as WriteFloat writes it, appended to a text.
void AppendFloat(std::string& out, double value);

// Where a text holds a control character that no XML reader takes back in
// an attribute (those below 0x20 other than tab, CR and LF, which are
// escaped); npos when none.
std::size_t FirstUnwritableControl(std::string_view text);

// Appends the packet of a table: the stored fields (positions in defs, in
// the order of the cells of a version), every row version and the change log.
void Write(std::string& out, const std::vector<FieldDef>& defs, std::span<const std::size_t> stored,
           const detail::RowVersions& versions, const TextPool& texts);

}  // namespace memtable::packet
