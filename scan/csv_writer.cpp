/*
 * Formats export fields as CSV records, the values through AppendCsvRecord and the names through
 * AppendCsvHeader. The columns match only when both get the same fields in the same order.
 */
#include "csv_writer.h"

#include <charconv>

namespace {

// Quotes only where needed: a"b becomes "a""b", while a b stays as it is.
void AppendCsvText(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// A value of none of the types tested here adds nothing, which leaves the field empty.
void AppendCsvValue(std::string& out, const ExportValue& value) {
  if (const auto* number = std::get_if<long long>(&value)) {
    // Room enough for the 20 characters of -9223372036854775808. No terminator is written, so the
    // returned end marks the length.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, *number).ptr);
  } else if (const auto* text = std::get_if<std::string_view>(&value)) {
    AppendCsvText(out, *text);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out.append(*flag ? "true" : "false");
  } else if (const auto* list = std::get_if<std::span<const int>>(&value)) {
    // A list is one field, its numbers separated by spaces.
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out.push_back(' ');
      // An int takes at most 11 characters, sign included.
      char digits[12];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, (*list)[i]).ptr);
    }
  }
}

}  // namespace

void AppendCsvRecord(std::string& out, std::span<const ExportField> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendCsvValue(out, fields[i].value);
  }
  out.append("\r\n");
}

void AppendCsvHeader(std::string& out, std::span<const ExportField> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendCsvText(out, fields[i].name);
  }
  out.append("\r\n");
}
