/*
 * Turns one gathered snapshot of units, adapters and scanners into metrics text. RenderUnitMetrics
 * wraps the output string in a single MetricsText and passes it to the helpers in turn; a helper
 * opens a family and writes that family's samples before it opens the next, which is why the same
 * data is sometimes walked twice. The snapshot is only read, and the writer is all that the
 * helpers share. The fleet flag decides whether samples about one adapter or one unit carry a
 * scanner label.
 */
#include "unit_metrics.h"

#include <array>
#include <charconv>
#include <map>
#include <tuple>

#include "display_text.h"
#include "kelo_version.h"
#include "metrics_text.h"

namespace {

using Type = MetricsText::Type;

// The rows set the label text and the order of the samples. RenderUnitCounts sizes its counters
// from this table and indexes them by the enumerator's value, so a new state needs a row here or
// its count would land past the end.
constexpr std::array<std::pair<UnitMetrics::UnitState, std::string_view>, 3> kUnitStates = {
    {{UnitMetrics::UnitState::Heard, "heard"},
     {UnitMetrics::UnitState::Silent, "silent"},
     {UnitMetrics::UnitState::Missing, "missing"}}};

// As with the unit states, the table's size is also the size of the counters indexed by status, so
// it must have a row for each enumerator.
constexpr std::array<std::pair<UnitMetrics::AdapterStatus, std::string_view>, 5> kAdapterStatuses = {
    {{UnitMetrics::AdapterStatus::Up, "up"},
     {UnitMetrics::AdapterStatus::Down, "down"},
     {UnitMetrics::AdapterStatus::Gone, "gone"},
     {UnitMetrics::AdapterStatus::Skipped, "skipped"},
     {UnitMetrics::AdapterStatus::Other, "other"}}};

// The view points into `metrics`, which must outlive it. A negative index, as a missing unit has
// in the fleet view, gives an empty label.
std::string_view ScannerName(const UnitMetrics& metrics, int scanner) {
  return scanner >= 0 ? std::string_view(metrics.scanners[static_cast<std::size_t>(scanner)].name)
                      : std::string_view();
}

// The counters of the adapters, one series per (scanner, address, interface): a record that took an
// address another record had on the same link adds to that series rather than repeat it.
struct AdapterCounts {
  std::uint64_t announcements = 0;
  std::uint64_t dropped = 0;
  bool counted = false;
};
using AdapterSeries = std::map<std::tuple<int, std::uint32_t, std::string_view>, AdapterCounts>;

// The keys hold views of the adapters' interface names, so the map must not outlive `metrics`. Two
// records of one scanner with the same address and interface, with 40 and 2 announcements, end as
// one entry of 42.
AdapterSeries CountAdapters(const UnitMetrics& metrics) {
  AdapterSeries series;
  for (const UnitMetrics::Adapter& adapter : metrics.adapters) {
    // A record with neither count gets no series at all, since a 0 would claim that nothing was
    // received. With just one of the two known, the other adds 0 to the sum.
    if (!adapter.announcements && !adapter.dropped) continue;
    AdapterCounts& counts = series[{adapter.scanner, adapter.address, adapter.interfaceName}];
    counts.announcements += adapter.announcements.value_or(0);
    counts.dropped += adapter.dropped.value_or(0);
    counts.counted = true;
  }
  return series;
}

// Both counter families are written from the same summed map, so they list the same adapters in
// the same order: by scanner, then address, then interface. The status gauge further down counts
// the records themselves, so two records merged into one series still count as two there.
void RenderAdapters(MetricsText& text, const UnitMetrics& metrics) {
  const AdapterSeries series = CountAdapters(metrics);
  text.Family("keloscanner_announcements_total", Type::Counter,
              "Announcements accepted through the adapter since the scan last restarted.");
  for (const auto& [key, counts] : series) {
    const std::string address = DottedAddress(std::get<1>(key));
    if (metrics.fleet)
      text.Sample("keloscanner_announcements_total",
                  {{"scanner", ScannerName(metrics, std::get<0>(key))},
                   {"adapter", address},
                   {"interface", std::get<2>(key)}},
                  static_cast<std::int64_t>(counts.announcements));
    else
      text.Sample("keloscanner_announcements_total", {{"adapter", address}, {"interface", std::get<2>(key)}},
                  static_cast<std::int64_t>(counts.announcements));
  }
  text.Family("keloscanner_dropped_total", Type::Counter,
              "Announcements lost on the adapter for want of room (socket buffer or receive queue) "
              "since its listener opened.");
  for (const auto& [key, counts] : series) {
    const std::string address = DottedAddress(std::get<1>(key));
    if (metrics.fleet)
      text.Sample("keloscanner_dropped_total",
                  {{"scanner", ScannerName(metrics, std::get<0>(key))},
                   {"adapter", address},
                   {"interface", std::get<2>(key)},
                   {"reason", "overflow"}},
                  static_cast<std::int64_t>(counts.dropped));
    else
      text.Sample("keloscanner_dropped_total",
                  {{"adapter", address}, {"interface", std::get<2>(key)}, {"reason", "overflow"}},
                  static_cast<std::int64_t>(counts.dropped));
  }

  text.Family("keloscanner_adapters", Type::Gauge, "Adapter records by status.");
  if (!metrics.fleet) {
    // The counters start at zero and a sample is written for each status, so a status that no
    // record has shows as 0 instead of vanishing from the output.
    std::array<std::int64_t, kAdapterStatuses.size()> counts{};
    for (const UnitMetrics::Adapter& adapter : metrics.adapters)
      ++counts[static_cast<std::size_t>(adapter.status)];
    for (const auto& [status, name] : kAdapterStatuses)
      text.Sample("keloscanner_adapters", {{"status", name}}, counts[static_cast<std::size_t>(status)]);
    return;
  }
  for (std::size_t scanner = 0; scanner < metrics.scanners.size(); ++scanner) {
    // Counts anew for each scanner, so one without adapters still gets its full row of zeros. An
    // adapter whose scanner index is -1 matches none of them and is left out.
    std::array<std::int64_t, kAdapterStatuses.size()> counts{};
    for (const UnitMetrics::Adapter& adapter : metrics.adapters)
      if (adapter.scanner == static_cast<int>(scanner)) ++counts[static_cast<std::size_t>(adapter.status)];
    for (const auto& [status, name] : kAdapterStatuses)
      text.Sample("keloscanner_adapters", {{"scanner", metrics.scanners[scanner].name}, {"status", name}},
                  counts[static_cast<std::size_t>(status)]);
  }
}

// These totals have no scanner label, even in the fleet view. With 7 units heard and 2 silent, the
// samples read 7, 2 and 0 for missing.
void RenderUnitCounts(MetricsText& text, const UnitMetrics& metrics) {
  std::array<std::int64_t, kUnitStates.size()> counts{};
  for (const UnitMetrics::Unit& unit : metrics.units) ++counts[static_cast<std::size_t>(unit.state)];
  text.Family("keloscanner_units", Type::Gauge,
              "Units by state: heard, silent (not heard within its threshold) or missing (expected by "
              "the inventory, not heard in this run).");
  for (const auto& [state, name] : kUnitStates)
    text.Sample("keloscanner_units", {{"state", name}}, counts[static_cast<std::size_t>(state)]);
  text.Family("keloscanner_units_in_conflict", Type::Gauge,
              "Unit addresses announced with more than one (serial number, unit id) pair.");
  // The number was counted when the snapshot was gathered; it cannot be worked out here, because a
  // unit in the snapshot carries no conflict mark.
  text.Sample("keloscanner_units_in_conflict", {}, std::int64_t{metrics.conflicts});
}

// Offline is what remains of the list after the online ones: 5 scanners with 3 online give 2. Both
// samples are written even at 0.
void RenderScanners(MetricsText& text, const UnitMetrics& metrics) {
  std::int64_t online = 0;
  for (const UnitMetrics::Scanner& scanner : metrics.scanners) online += scanner.online ? 1 : 0;
  text.Family("keloscanner_scanners", Type::Gauge, "Scanners the fleet view heard from, by state.");
  text.Sample("keloscanner_scanners", {{"state", "online"}}, online);
  text.Sample("keloscanner_scanners", {{"state", "offline"}},
              static_cast<std::int64_t>(metrics.scanners.size()) - online);
}

// Writes one sample of `name` for `unit`, with or without the scanner label.
template <typename V>
void UnitSample(MetricsText& text, std::string_view name, const UnitMetrics& metrics,
                const UnitMetrics::Unit& unit, V value) {
  const std::string address = unit.address != 0 ? DottedAddress(unit.address) : std::string();
  char serial[8], id[8];
  // to_chars writes no terminating zero, so the view's length is taken from the end pointer it
  // returns: 1234 gives a length of 4. The view refers to the local buffer and is good only until
  // this function returns.
  const std::string_view serialText(
      serial, static_cast<std::size_t>(std::to_chars(serial, serial + sizeof serial, unit.serialNumber).ptr -
                                       serial));
  const std::string_view idText(
      id, static_cast<std::size_t>(std::to_chars(id, id + sizeof id, unit.unitId).ptr - id));
  if (metrics.fleet)
    text.Sample(name,
                {{"scanner", ScannerName(metrics, unit.scanner)},
                 {"unit_address", address},
                 {"serial", serialText},
                 {"unit_id", idText}},
                value);
  else
    text.Sample(name, {{"unit_address", address}, {"serial", serialText}, {"unit_id", idText}}, value);
}

// Walks the units once per family, so that a family's samples stay together. A missing unit has an
// up sample of 0, and it also has a timestamp if its last hearing is known. Milliseconds are
// divided as a double to keep the fraction: 1500 becomes 1.5.
void RenderPerUnit(MetricsText& text, const UnitMetrics& metrics) {
  text.Family("keloscanner_unit_up", Type::Gauge, "1 while the unit is heard, 0 while silent or missing.");
  for (const UnitMetrics::Unit& unit : metrics.units)
    UnitSample(text, "keloscanner_unit_up", metrics, unit,
               std::int64_t{unit.state == UnitMetrics::UnitState::Heard ? 1 : 0});
  text.Family("keloscanner_unit_last_heard_timestamp_seconds", Type::Gauge,
              "When the unit was last heard, in seconds since 1970 (none for a unit never heard).");
  for (const UnitMetrics::Unit& unit : metrics.units)
    if (unit.lastHeardMs)
      UnitSample(text, "keloscanner_unit_last_heard_timestamp_seconds", metrics, unit,
                 static_cast<double>(*unit.lastHeardMs) / 1000.0);
}

}  // namespace

// Leaving out the series per unit does not touch the totals by state or the conflict count, which
// are written in either case.
void RenderUnitMetrics(std::string& out, const UnitMetrics& metrics, bool perUnit) {
  MetricsText text(out);
  text.Family("keloscanner_build_info", Type::Gauge, "The program's version; always 1.");
  text.Sample("keloscanner_build_info", {{"version", KELO_VERSION}}, std::int64_t{1});
  RenderAdapters(text, metrics);
  RenderUnitCounts(text, metrics);
  if (metrics.fleet) RenderScanners(text, metrics);
  if (perUnit) RenderPerUnit(text, metrics);
}
