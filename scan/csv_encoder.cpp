/*
 * Turns Encoder calls into CSV records: attributes go straight to the output, while list items
 * gather in m_list and are quoted as one field when the list ends. m_depth counts what is open,
 * and the End that brings it back to 0 ends the record. Names are ignored, so the columns follow
 * the order of the calls alone and must match the names given to AppendCsvHeader.
 */
#include "csv_encoder.h"

#include <cmath>

#include "json_encoder.h"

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

void AppendCsvHeader(std::string& out, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendCsvText(out, names[i]);
  }
  out.append("\r\n");
}

void CsvEncoder::Separate() {
  if (!m_firstField) m_out.push_back(',');
  m_firstField = false;
}

// Only a top-level object starts the fields anew; one inside a record goes on with the same line.
void CsvEncoder::StartObject() {
  if (m_depth++ == 0) m_firstField = true;
}

void CsvEncoder::StartObject(std::string_view) {
  ++m_depth;
}

void CsvEncoder::StartList(std::string_view) {
  ++m_depth;
  m_inList = true;
  m_firstItem = true;
  m_list.clear();
}

void CsvEncoder::End() {
  if (m_inList) {
    m_inList = false;
    // The comma is written even for an empty list, so that the later fields stay in their columns.
    Separate();
    AppendCsvText(m_out, m_list);
  }
  if (--m_depth == 0) m_out.append("\r\n");
}

void CsvEncoder::Attr(std::string_view, const Value& value) {
  Separate();
  if (value.kind() == Value::Kind::Text)
    AppendCsvText(m_out, value.text());
  else
    AppendUnquoted(m_out, value);
}

void CsvEncoder::Data(const Value& value) {
  if (!m_firstItem) m_list.push_back(' ');
  m_firstItem = false;
  AppendUnquoted(m_list, value);
}

void CsvEncoder::AppendUnquoted(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      break;
    case Value::Kind::Integer:
      AppendInteger(out, value.integer());
      break;
    case Value::Kind::Number:
      // Infinity and NaN leave the field empty, like null.
      if (std::isfinite(value.number())) AppendJsonNumber(out, value.number());
      break;
    case Value::Kind::Bool:
      out.append(value.flag() ? "true" : "false");
      break;
    case Value::Kind::Text:
      out.append(value.text());
      break;
    case Value::Kind::Time:
      out.append(m_time(value.integer()));
      break;
  }
}
