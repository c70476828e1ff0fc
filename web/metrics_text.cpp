/*
 * Appends metric families and samples to the caller's string as text. Family writes the heading
 * lines; both Sample overloads write name and labels through Start, then the value and a line end.
 */
#include "metrics_text.h"

#include <charconv>

void AppendLabelValue(std::string& out, std::string_view value) {
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

void MetricsText::Family(std::string_view name, Type type, std::string_view help) {
  m_out += "# HELP ";
  m_out += name;
  m_out += ' ';
  m_out += help;  // fixed texts of this program, with nothing the format would need escaped
  m_out += "\n# TYPE ";
  m_out += name;
  m_out += type == Type::Counter ? " counter\n" : " gauge\n";
}

void MetricsText::Start(std::string_view name, std::initializer_list<MetricLabel> labels) {
  m_out += name;
  if (labels.size() == 0) return;
  // The separator opens the brace before the first label and becomes a comma after it, giving
  // {a="x",b="y"}. Without labels no braces are written.
  char separator = '{';
  for (const MetricLabel& label : labels) {
    m_out += separator;
    m_out += label.name;
    m_out += "=\"";
    AppendLabelValue(m_out, label.value);
    m_out += '"';
    separator = ',';
  }
  m_out += '}';
}

void MetricsText::Sample(std::string_view name, std::initializer_list<MetricLabel> labels,
                         std::int64_t value) {
  Start(name, labels);
  // The longest 64-bit value, sign included, takes 20 characters.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  m_out += ' ';
  m_out.append(digits, end);
  m_out += '\n';
}

void MetricsText::Sample(std::string_view name, std::initializer_list<MetricLabel> labels, double value) {
  Start(name, labels);
  // Fixed notation with three decimals keeps exponents out: 1.5 becomes 1.500.
  char digits[48];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3).ptr;
  m_out += ' ';
  m_out.append(digits, end);
  m_out += '\n';
}
