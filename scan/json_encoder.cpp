/*
 * Writes compact JSON straight into the caller's string. Starting an object or list pushes its
 * closing character on a stack, and End pops it, so the stack tells both what to close and when a
 * record is complete. One flag, for the innermost open container, decides whether a comma precedes
 * the next element. Names and text values go through the same escaping, which copies plain ASCII
 * unchanged and repairs malformed UTF-8 first.
 */
#include "json_encoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Bytes from 0x80 up fail one of the two bounds whether char is signed or unsigned.
bool IsPlainAscii(char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
}

void AppendUnicodeEscape(std::string& out, unsigned int control) {
  constexpr char kHex[] = "0123456789abcdef";
  out.append("\\u00").append(1, kHex[control >> 4]).append(1, kHex[control & 0xF]);
}

// `utf8` is valid UTF-8: a 0xC2 lead byte is always followed by a continuation byte.
void AppendEscaped(std::string& out, std::string_view utf8) {
  out.push_back('"');
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // C1 controls are encoded as 0xC2 followed by 0x80 to 0x9F; the next byte is read only after a
    // 0xC2, which valid input never ends with.
    const bool c1 = c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F && !c1) continue;
    // Copies the pending run of unescaped bytes before writing the escape.
    out.append(utf8.data() + runStart, i - runStart);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c1) {
          ++i;
          AppendUnicodeEscape(out, static_cast<unsigned char>(utf8[i]));
        } else {
          AppendUnicodeEscape(out, c);
        }
    }
    runStart = i + 1;
  }
  out.append(utf8.data() + runStart, utf8.size() - runStart).push_back('"');
}

}  // namespace

void AppendJsonText(std::string& out, std::string_view utf8) {
  // Most texts are printable ASCII without quotes or backslashes, which JSON takes as they stand.
  if (std::all_of(utf8.begin(), utf8.end(), IsPlainAscii)) {
    out.append(1, '"').append(utf8).append(1, '"');
    return;
  }
  // The toolkit's conversion also drops a leading byte-order mark.
  const QByteArrayView bytes(utf8.data(), static_cast<qsizetype>(utf8.size()));
  if (bytes.isValidUtf8() && !utf8.starts_with("\xef\xbb\xbf")) {
    AppendEscaped(out, utf8);
    return;
  }
  const QByteArray replaced = QString::fromUtf8(bytes).toUtf8();
  AppendEscaped(out, std::string_view(replaced.constData(), static_cast<std::size_t>(replaced.size())));
}

void AppendJsonNumber(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out.append("null");
    return;
  }
  out.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest).toStdString());
}

void AppendInteger(std::string& out, std::int64_t integer) {
  // The longest value, the minimum with its sign, takes 20 characters, so the conversion cannot
  // run out of room.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, integer).ptr);
}

void JsonEncoder::Separate() {
  if (!m_first) m_out.push_back(',');
  m_first = false;
}

void JsonEncoder::Name(std::string_view name) {
  Separate();
  AppendJsonText(m_out, name);
  m_out.push_back(':');
}

void JsonEncoder::Open(char opening, char closing) {
  m_out.push_back(opening);
  m_closings.push_back(closing);
  m_first = true;
}

void JsonEncoder::StartObject() {
  // An object at the top level starts a new record and gets no comma; inside a list it is an
  // element like the others.
  if (!m_closings.empty()) Separate();
  Open('{', '}');
}

void JsonEncoder::StartObject(std::string_view name) {
  Name(name);
  Open('{', '}');
}

void JsonEncoder::StartList(std::string_view name) {
  Name(name);
  Open('[', ']');
}

// Needs an open object or list. The container around the closed one now has an element, so the
// flag is cleared and its next element gets a comma. Closing the outermost one empties the stack
// and adds the record end.
void JsonEncoder::End() {
  m_out.push_back(m_closings.back());
  m_closings.pop_back();
  m_first = false;
  if (m_closings.empty()) m_out.append(m_recordEnd);
}

void JsonEncoder::Attr(std::string_view name, const Value& value) {
  Name(name);
  Append(value);
}

void JsonEncoder::Data(const Value& value) {
  Separate();
  Append(value);
}

void JsonEncoder::Append(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      m_out.append("null");
      break;
    case Value::Kind::Integer:
      AppendInteger(m_out, value.integer());
      break;
    case Value::Kind::Number:
      AppendJsonNumber(m_out, value.number());
      break;
    case Value::Kind::Bool:
      m_out.append(value.flag() ? "true" : "false");
      break;
    case Value::Kind::Text:
      AppendJsonText(m_out, value.text());
      break;
    case Value::Kind::Time:
      // The time text holds only digits and the punctuation of the ISO form, so it needs no
      // escaping; it is copied before another call can overwrite it.
      m_out.append(1, '"').append(m_time(value.integer())).append(1, '"');
      break;
  }
}
