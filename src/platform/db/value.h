// Values that cross the database layer: bound parameters and read fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/env/datetime.h"

namespace db {

// A bound parameter or a field value. std::monostate is SQL NULL. Texts are
// UTF-8; the layer converts to and from the connection's character set.
using Value =
    std::variant<std::monostate, std::string, std::int64_t, double, env::Date, env::DateTime>;

// A field of a row as the readings below see it, held elsewhere: a query's
// current row (Query::FieldRefAt), valid until the query moves or closes.
// Loops over many rows read through it so that no value is copied.
class FieldRef {
 public:
  FieldRef(const std::string& name, const Value& value) : name_(&name), value_(&value) {}

  const std::string& Name() const { return *name_; }
  const Value& Raw() const { return *value_; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(*value_); }

  // Empty text for NULL; numbers in decimal with "." ; dates as dd/mm/yyyy.
  std::string AsString() const;
  // As AsString, a text without a copy; another kind is written in scratch.
  std::string_view AsText(std::string& scratch) const;
  // 0 for NULL. A text that is not a whole number throws with a message
  // naming the field ("'x' não é um valor inteiro válido").
  std::int64_t AsInteger() const;
  // 0 for NULL. A text that is not a number throws likewise.
  double AsFloat() const;

 private:
  const std::string* name_;
  const Value* value_;
};

// A field of the current row, read by name: its own copy of the name and
// the value.
class Field {
 public:
  Field(std::string name, Value value) : name_(std::move(name)), value_(std::move(value)) {}

  const std::string& Name() const { return name_; }
  const Value& Raw() const { return value_; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }

  std::string AsString() const { return Ref().AsString(); }
  std::int64_t AsInteger() const { return Ref().AsInteger(); }
  double AsFloat() const { return Ref().AsFloat(); }

 private:
  FieldRef Ref() const { return FieldRef(name_, value_); }
  std::string name_;
  Value value_;
};

}  // namespace db
