#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "encoder.h"
#include "iso_time.h"

// Appends `utf8` as a JSON string, quotes included: `"` and `\` escaped, \b \f \n \r \t as such, the
// other C0 controls, DEL and the C1 controls (U+0080-U+009F) as \u00xx, so that no raw control byte
// reaches a terminal that shows the output; the rest as it stands. Malformed sequences are first
// replaced (and a leading byte-order mark dropped) as QString::fromUtf8 does, so that the result is
// always valid UTF-8 and valid JSON.
void AppendJsonText(std::string& out, std::string_view utf8);
// Appends a finite number in its shortest form ("12.4", "1e+21"), anything else as null.
void AppendJsonNumber(std::string& out, double number);
// Appends an integer in decimal.
void AppendInteger(std::string& out, std::int64_t integer);

// Compact JSON, appended to `out`: each record is one object, followed by `recordEnd` ("\n" for JSON
// lines, nothing for a message payload). Attributes come out in the order they are written.
class JsonEncoder final : public Encoder {
 public:
  explicit JsonEncoder(std::string& out, std::string_view recordEnd = {})
      : m_out(out), m_recordEnd(recordEnd) {}

  void StartObject() override;
  void StartObject(std::string_view name) override;
  void StartList(std::string_view name) override;
  void End() override;
  void Attr(std::string_view name, const Value& value) override;
  void Data(const Value& value) override;

 private:
  void Separate();
  void Name(std::string_view name);
  void Open(char opening, char closing);
  void Append(const Value& value);

  std::string& m_out;
  std::string m_recordEnd;
  std::string m_closings;  // of the objects and lists open, innermost last
  bool m_first = true;     // nothing written yet in the innermost one
  IsoTimeText m_time;
};
