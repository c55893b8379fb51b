// Values that cross the database layer: bound parameters and read fields.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/env/datetime.h"

namespace db {

// A bound parameter or a field value. std::monostate is SQL NULL. Texts are
// UTF-8; the layer converts to and from the connection's character set.
using Value =
    std::variant<std::monostate, std::string, std::int64_t, double, env::Date, env::DateTime>;

// A field of the current row, read by name.
class Field {
 public:
  Field(std::string name, Value value) : name_(std::move(name)), value_(std::move(value)) {}

  const std::string& Name() const { return name_; }
  const Value& Raw() const { return value_; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }

  // Empty text for NULL; numbers in decimal with "." ; dates as dd/mm/yyyy.
  std::string AsString() const;
  // 0 for NULL. A text that is not a whole number throws with a message
  // naming the field ("'x' não é um valor inteiro válido").
  std::int64_t AsInteger() const;
  // 0 for NULL. A text that is not a number throws likewise.
  double AsFloat() const;

 private:
  std::string name_;
  Value value_;
};

}  // namespace db
