#pragma once

#include <span>
#include <string>
#include <string_view>

#include "encoder.h"
#include "iso_time.h"

// Appends `text` as one CSV field (RFC 4180): quoted, its quotes doubled, when it holds a comma, a
// quote, CR or LF; as it stands otherwise.
void AppendCsvText(std::string& out, std::string_view text);
// Appends a header record: the `names`, ending in CRLF.
void AppendCsvHeader(std::string& out, std::span<const std::string_view> names);

// CSV (RFC 4180), appended to `out`: each record is one line of fields ending in CRLF, one field per
// attribute in the order written (the attributes of a nested object are further fields). A list is one
// field, its items separated by spaces. Null is an empty field; texts are UTF-8 as they stand.
class CsvEncoder final : public Encoder {
 public:
  explicit CsvEncoder(std::string& out) : m_out(out) {}

  void StartObject() override;
  void StartObject(std::string_view name) override;
  void StartList(std::string_view name) override;
  void End() override;
  void Attr(std::string_view name, const Value& value) override;
  void Data(const Value& value) override;

 private:
  void Separate();
  // A value as it stands; a text is quoted by the caller, for the whole field.
  void AppendUnquoted(std::string& out, const Value& value);

  std::string& m_out;
  int m_depth = 0;           // objects and lists open
  bool m_firstField = true;  // of the record being written
  bool m_inList = false;     // a list's items are being gathered into m_list
  bool m_firstItem = true;   // of that list
  std::string m_list;        // the list's field, before quoting
  IsoTimeText m_time;
};
