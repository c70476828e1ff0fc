// The metrics' text exposition: label values escaped as the format wants them, and the whole of what
// both views render held to the format's own checker, promtool (fetched by scripts/promtool.sh into the
// build tree; the fixture test that fetches it fails loudly when it cannot).
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "metrics_samples.h"
#include "metrics_text.h"
#include "unit_metrics.h"

namespace {

TEST(MetricsTextTest, LabelValuesEscapeBackslashQuoteAndLineFeedOnly) {
  const struct {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"198.18.0.1", "198.18.0.1"},
      {R"(back\slash)", R"(back\\slash)"},
      {R"(say "hi")", R"(say \"hi\")"},
      {"two\nlines", R"(two\nlines)"},
      {R"(\n is not a line feed)", R"(\\n is not a line feed)"},
      {"tab\tcr\r stay, as does \xc3\xa9", "tab\tcr\r stay, as does \xc3\xa9"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendLabelValue(out, c.value);
    EXPECT_EQ(out, c.escaped) << c.value;
  }
}

// A view with every state, status and label a scrape can meet, hostile names among them.
UnitMetrics Sample(bool fleet) {
  UnitMetrics metrics;
  metrics.fleet = fleet;
  if (fleet) metrics.scanners = {{"hall \"1\" \\ east\nwing", true}, {"hall2", false}};
  const int scanner = fleet ? 0 : -1;
  metrics.adapters = {
      {scanner, 0xC6120001, "we\"ird\\name\nx", UnitMetrics::AdapterStatus::Up, 12, 3},
      {scanner, 0xC6120101, "lab1", UnitMetrics::AdapterStatus::Gone, 0, 0},
      // A record that took an address another record had on the same link: one series.
      {scanner, 0xC6120001, "we\"ird\\name\nx", UnitMetrics::AdapterStatus::Skipped, 5, 1},
      {fleet ? 1 : -1, 0xC6120201, "lab2", UnitMetrics::AdapterStatus::Other, std::nullopt, std::nullopt},
  };
  metrics.units = {
      {scanner, 0xC0000214, 1234, 7, UnitMetrics::UnitState::Heard, 1'700'000'000'123},
      {fleet ? 1 : -1, 0xC0000215, 65535, 255, UnitMetrics::UnitState::Silent, 1'700'000'000'000},
      {-1, 0, 44, 0, UnitMetrics::UnitState::Missing, std::nullopt},
      {-1, 0xC0000216, 45, 1, UnitMetrics::UnitState::Missing, 1'600'000'000'000},
  };
  metrics.conflicts = 1;
  return metrics;
}

TEST(MetricsTextTest, EveryFamilyIsDeclaredAndTheAdaptersOfOneAddressAddUp) {
  std::string text;
  RenderUnitMetrics(text, Sample(false), true);
  const QByteArray bytes = QByteArray::fromStdString(text);
  const std::map<std::string, double> samples = MetricsSamples(bytes);
  EXPECT_EQ(
      samples.at(R"(keloscanner_announcements_total{adapter="198.18.0.1",interface="we\"ird\\name\nx"})"),
      17);
  EXPECT_EQ(samples.at(R"(keloscanner_units{state="missing"})"), 2);
  EXPECT_EQ(samples.at(R"(keloscanner_adapters{status="skipped"})"), 1);
  EXPECT_EQ(
      samples.at(
          R"(keloscanner_unit_last_heard_timestamp_seconds{unit_address="192.0.2.20",serial="1234",unit_id="7"})"),
      1'700'000'000.123);
  // A unit never heard has no time.
  EXPECT_EQ(SamplesOf(bytes, "keloscanner_unit_last_heard_timestamp_seconds"), 3);
  for (const char* family :
       {"keloscanner_build_info", "keloscanner_announcements_total", "keloscanner_dropped_total",
        "keloscanner_units", "keloscanner_units_in_conflict", "keloscanner_adapters", "keloscanner_unit_up",
        "keloscanner_unit_last_heard_timestamp_seconds"}) {
    EXPECT_TRUE(bytes.contains("# HELP " + QByteArray(family) + ' ')) << family;
    EXPECT_TRUE(bytes.contains("# TYPE " + QByteArray(family) + ' ')) << family;
  }
}

TEST(MetricsTextTest, PromtoolAcceptsWhatBothViewsRender) {
  if (!std::filesystem::exists(KELO_PROMTOOL))
    GTEST_SKIP() << KELO_PROMTOOL << " is missing: the web.promtool_fetch test says why";
  for (const bool fleet : {false, true}) {
    for (const bool perUnit : {true, false}) {
      SCOPED_TRACE(testing::Message() << "fleet " << fleet << ", per unit " << perUnit);
      std::string text;
      RenderUnitMetrics(text, Sample(fleet), perUnit);
      QProcess promtool;
      promtool.start(QStringLiteral(KELO_PROMTOOL), {QStringLiteral("check"), QStringLiteral("metrics")});
      ASSERT_TRUE(promtool.waitForStarted());
      promtool.write(text.data(), static_cast<qint64>(text.size()));
      promtool.closeWriteChannel();
      ASSERT_TRUE(promtool.waitForFinished(30'000));
      EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAllStandardOutput().toStdString()
                                        << promtool.readAllStandardError().toStdString() << text;
    }
  }
}

}  // namespace
