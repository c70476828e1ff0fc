#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// One label of a sample: its name (a fixed identifier) and its value (any UTF-8, escaped when written).
struct MetricLabel {
  std::string_view name;
  std::string_view value;
};

// Appends `value` as the inside of a quoted label value of the text exposition format: backslash,
// double quote and line feed escaped (\\, \", \n), everything else as it stands.
void AppendLabelValue(std::string& out, std::string_view value);

// The Prometheus text exposition format (version 0.0.4), appended to a string: each family's HELP and
// TYPE lines, then its samples. A family's samples follow it before the next family starts.
class MetricsText {
 public:
  enum class Type { Counter, Gauge };

  explicit MetricsText(std::string& out) : m_out(out) {}

  void Family(std::string_view name, Type type, std::string_view help);
  void Sample(std::string_view name, std::initializer_list<MetricLabel> labels, std::int64_t value);
  // A value with up to three decimals (times in seconds).
  void Sample(std::string_view name, std::initializer_list<MetricLabel> labels, double value);

 private:
  void Start(std::string_view name, std::initializer_list<MetricLabel> labels);

  std::string& m_out;
};
