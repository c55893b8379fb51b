// How a table stores the values of each field type: one codec per type, in
// one table, so that storing, reading, comparing, hashing and writing a
// value are decided in one place for each type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/memtable/memtable.h"
#include "platform/memtable/text_pool.h"

namespace memtable::detail {

// A stored value: 12 bytes of payload and a null mark, 16 bytes in all.
// Integers and dates use w[0]; doubles and date-times w[0..1]; texts keep
// their pool chunk, offset and length.
struct Cell {
  std::array<std::uint32_t, 3> w{};
  bool null = true;
};
static_assert(sizeof(Cell) == 16);

inline std::string_view TextOf(const Cell& c, const TextPool& texts) {
  return texts.Get({c.w[0], c.w[1], c.w[2]});
}
inline std::int32_t CellInt32(const Cell& c) { return static_cast<std::int32_t>(c.w[0]); }
inline double CellFloat(const Cell& c) {
  double v;
  std::memcpy(&v, c.w.data(), sizeof v);
  return v;
}

// The functions of one field type. Cells and values passed in are never
// empty (the table deals with nulls), and values are as the field stores
// them (see normalize).
struct Codec {
  std::string_view packet_type;  // fieldtype in the data packet
  // Makes the value what the field stores (a text cut to the width in
  // characters without trailing blanks; an int32 for a Float as a double);
  // false when the value's type does not fit the field.
  bool (*normalize)(const FieldDef& def, Value& value);
  Cell (*to_cell)(const Value& value, TextPool& texts);
  Value (*from_cell)(const Cell& cell, const TextPool& texts);
  // An Integer field also equals a double of the same number.
  bool (*equals)(const Cell& cell, const Value& value, const TextPool& texts, bool ignore_case);
  // Equal cells and values hash alike (0 and -0 included).
  std::size_t (*hash_cell)(const Cell& cell, const TextPool& texts);
  std::size_t (*hash_value)(const Value& value);
  // Writes the packet text of a value (at most packet::kNumberRoom bytes, or
  // packet::TextRoom of the text's bytes); returns the end.
  char* (*write)(char* at, const Cell& cell, const TextPool& texts);
};

const Codec& CodecOf(FieldType type);

// The hash of an empty value in a key.
inline constexpr std::size_t kNullHash = 0x6a09e667f3bcc909u;

// Folds the hash of one field into the hash of a key.
inline std::size_t CombineHash(std::size_t key, std::size_t field) {
  std::uint64_t z = key + field + 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return static_cast<std::size_t>(z ^ (z >> 31));
}

}  // namespace memtable::detail
