#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

// A wall-clock time in milliseconds since 1970, written in the one time format (iso_time.h).
struct Timestamp {
  std::int64_t ms = 0;
};

// One value of an attribute or a list item.
class Value {
 public:
  enum class Kind { Null, Integer, Number, Bool, Text, Time };

  Value(std::nullptr_t) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Value(T integer)
      : m_kind(Kind::Integer), m_integer(static_cast<std::int64_t>(integer)) {}
  Value(double number) : m_kind(Kind::Number), m_number(number) {}
  Value(bool flag) : m_kind(Kind::Bool), m_integer(flag) {}
  Value(std::string_view utf8) : m_kind(Kind::Text), m_text(utf8) {}
  Value(const char* utf8) : Value(std::string_view(utf8)) {}
  Value(const std::string& utf8) : Value(std::string_view(utf8)) {}
  Value(Timestamp time) : m_kind(Kind::Time), m_integer(time.ms) {}

  Kind kind() const { return m_kind; }
  std::int64_t integer() const { return m_integer; }  // Integer, Time (ms)
  double number() const { return m_number; }
  bool flag() const { return m_integer != 0; }
  std::string_view text() const { return m_text; }  // UTF-8; malformed sequences are replaced

 private:
  Kind m_kind = Kind::Null;
  std::int64_t m_integer = 0;
  double m_number = 0;
  std::string_view m_text;
};

// Writes records made of objects, lists and values, in one format. A record is a top-level object;
// inside it, attributes (named values), named objects and lists nest; a list holds values or objects.
// Every Start has its End; the End of a record completes it.
class Encoder {
 public:
  virtual ~Encoder() = default;
  // A record at the top, an item of the list being written inside one.
  virtual void StartObject() = 0;
  // The object or list that is attribute `name` of the object being written.
  virtual void StartObject(std::string_view name) = 0;
  virtual void StartList(std::string_view name) = 0;
  virtual void End() = 0;
  // An attribute of the object being written.
  virtual void Attr(std::string_view name, const Value& value) = 0;
  // An item of the list being written.
  virtual void Data(const Value& value) = 0;
};
