/*
 * Gathers the fleet view's signals and hands them on as JSON bodies, event blocks and metrics
 * text. The handlers connected in the constructor only record what changed and drop the cached
 * bodies; Tick then reads the current state from the view, writes one batch of events, clears the
 * records and renders the metrics. Bodies are built on demand and kept until the next signal or
 * tick. The missing rows are refreshed by Tick alone, so bodies and metrics show them as the last
 * tick left them.
 */
#include "fleet_web_source.h"

#include <algorithm>
#include <map>

#include "adapter_rows.h"
#include "display_text.h"
#include "event_block.h"
#include "event_schema.h"
#include "fleet_inventory.h"
#include "json_encoder.h"
#include "unit_rows.h"

using namespace field;

namespace {

// The order shared by the sort in CurrentMissingRows and both set_difference calls in Tick, which
// need their inputs sorted by the same comparison. Rows with one key count as equal whatever their
// other fields hold.
bool ByKey(const MissingUnit& a, const MissingUnit& b) {
  return a.key < b.key;
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// What one scanner's units count.
struct UnitCounts {
  std::int64_t units = 0;
  std::int64_t silent = 0;
  std::int64_t conflict = 0;
};

// Every scanner the view knows (by its status or by its units), with its units counted.
std::map<QString, UnitCounts> CountUnits(const FleetView& view) {
  std::map<QString, UnitCounts> counts;
  // Indexing alone inserts a zeroed entry, so a scanner known only by its status is listed with 0
  // units.
  for (const auto& [name, scanner] : view.Scanners()) counts[name];
  for (const auto& [key, unit] : view.Units()) {
    // A scanner known only by its units gets its entry here.
    UnitCounts& scanner = counts[key.first];
    ++scanner.units;
    scanner.silent += unit.silent ? 1 : 0;
    scanner.conflict += unit.conflict ? 1 : 0;
  }
  return counts;
}

// Gone is tested first: a gone adapter whose operStatus still reads 1 must not be reported as up.
UnitMetrics::AdapterStatus StatusOf(const FleetAdapter& adapter) {
  if (adapter.gone) return UnitMetrics::AdapterStatus::Gone;
  if (adapter.operStatus == 1) return UnitMetrics::AdapterStatus::Up;
  if (adapter.operStatus == 2) return UnitMetrics::AdapterStatus::Down;
  return UnitMetrics::AdapterStatus::Other;
}

}  // namespace

FleetWebSource::FleetWebSource(const FleetView& view, const FleetInventory* inventory, bool metricsUnits,
                               QObject* parent)
    : WebSource(parent), m_view(view), m_inventory(inventory), m_metricsUnits(metricsUnits) {
  connect(&view, &FleetView::unitChanged, this, [this](const FleetRow& row) {
    const FleetView::Key key{row.scanner, row.unit.unitAddress};
    // A key stands in at most one of the two sets, so the last signal of a tick decides: a unit
    // cleared and then heard again goes out as changed, not as removed.
    m_removedUnits.erase(key);
    m_changedUnits.insert(key);
    // The scanner rows carry unit counts, so a change to a unit makes them out of date too.
    m_scannersChanged = true;
    m_missingMayChange = true;
    Invalidate();
  });
  connect(&view, &FleetView::unitCleared, this, [this](const QString& scanner, std::uint32_t address) {
    const FleetView::Key key{scanner, address};
    m_changedUnits.erase(key);
    m_removedUnits.insert(key);
    m_scannersChanged = true;
    m_missingMayChange = true;
    Invalidate();
  });
  const auto scannerChanged = [this] {
    m_scannersChanged = true;
    Invalidate();
  };
  connect(&view, &FleetView::scannerOnline, this, scannerChanged);
  connect(&view, &FleetView::scannerOffline, this, scannerChanged);
  connect(&view, &FleetView::scannerClash, this, scannerChanged);
  connect(&view, &FleetView::adaptersChanged, this, [this] {
    m_adaptersChanged = true;
    Invalidate();
  });
  if (inventory) {
    connect(inventory, &FleetInventory::eventsReported, this, [this] {
      m_missingMayChange = true;
      Invalidate();
    });
  }
  connect(&m_timer, &QTimer::timeout, this, &FleetWebSource::Tick);
  m_timer.start(kTickMs);
  // Rendered once here so that MetricsText has a text to give before the first tick.
  std::string metrics;
  RenderUnitMetrics(metrics, GatherMetrics(), m_metricsUnits);
  m_metrics = Bytes(metrics);
}

bool FleetWebSource::HasInventory() const {
  return m_inventory && m_inventory->IsTracking();
}

// Drops all the cached bodies, whichever part changed. A handler that skipped this would leave
// requests with a body from before its change.
void FleetWebSource::Invalidate() {
  m_unitsBody.reset();
  m_adaptersBody.reset();
  m_scannersBody.reset();
}

// The inventory's missing units less those the view holds from some scanner, in key order. One
// unit of the view may carry several keys, so all of them are gathered. Without an inventory that
// is tracking the list is empty.
std::vector<MissingUnit> FleetWebSource::CurrentMissingRows() const {
  std::vector<MissingUnit> rows;
  if (!HasInventory()) return rows;
  std::vector<UnitKey> heard;
  for (const auto& [key, unit] : m_view.Units())
    heard.insert(heard.end(), unit.units.begin(), unit.units.end());
  // The view's units come by scanner and address, not by unit key, and the binary search below
  // needs key order.
  std::sort(heard.begin(), heard.end());
  for (const MissingUnit& unit : m_inventory->MissingUnits())
    if (!std::binary_search(heard.begin(), heard.end(), unit.key)) rows.push_back(unit);
  std::sort(rows.begin(), rows.end(), ByKey);
  return rows;
}

void FleetWebSource::Tick() {
  // Counted before anything is written, so the events and every body built from now on carry the
  // new number; the bodies with the old one are dropped next.
  ++m_tick;
  Invalidate();
  std::string events;
  std::string data;
  // One encoder serves all the blocks: each closes its object, hands data on and empties it before
  // the next block starts.
  JsonEncoder json(data);

  if (m_adaptersChanged) {
    json.StartObject();
    json.Attr(kTick, m_tick);
    WriteAdapterList(json);
    json.End();
    AppendEventBlock(events, kAdapters, data);
    data.clear();
  }
  if (m_scannersChanged) {
    json.StartObject();
    json.Attr(kTick, m_tick);
    WriteScannerList(json);
    json.End();
    AppendEventBlock(events, kScanners, data);
    data.clear();
  }

  // With keys A and B before and B and C now, A lands in went and C in came. A row whose key stays
  // is in neither, even if its other fields changed.
  std::vector<MissingUnit> went;
  std::vector<MissingUnit> came;
  if (m_missingMayChange) {
    std::vector<MissingUnit> rows = CurrentMissingRows();
    std::set_difference(m_missingRows.begin(), m_missingRows.end(), rows.begin(), rows.end(),
                        std::back_inserter(went), ByKey);
    std::set_difference(rows.begin(), rows.end(), m_missingRows.begin(), m_missingRows.end(),
                        std::back_inserter(came), ByKey);
    // Moved only after both differences have read the old rows.
    m_missingRows = std::move(rows);
  }

  if (!m_changedUnits.empty() || !came.empty()) {
    json.StartObject();
    json.Attr(kTick, m_tick);
    json.StartList(kUnits);
    for (const FleetView::Key& key : m_changedUnits) {
      const auto found = m_view.Units().find(key);
      // Rows are read now, not when the signal came, so several changes within a tick give one row
      // with the latest state. A key the view no longer holds is passed over.
      if (found == m_view.Units().end()) continue;
      WriteFleetUnitRow(json, key.first.toStdString(), found->second,
                        m_view.IsStale(key.first, found->second));
    }
    for (const MissingUnit& row : came) WriteMissingUnitRow(json, row, std::nullopt, ScannerField::Null);
    json.End();
    json.End();
    AppendEventBlock(events, kUnits, data);
    data.clear();
  }
  // The list mixes two shapes: a unit of the view is named by scanner and address, a missing row
  // by its serial number and unit id with the missing mark.
  if (!m_removedUnits.empty() || !went.empty()) {
    json.StartObject();
    json.Attr(kTick, m_tick);
    json.StartList(kUnits);
    for (const auto& [scanner, address] : m_removedUnits) {
      json.StartObject();
      json.Attr(kScanner, scanner.toStdString());
      json.Attr(kUnitAddress, DottedAddress(address));
      json.End();
    }
    for (const MissingUnit& row : went) {
      json.StartObject();
      json.Attr(kMissing, true);
      json.Attr(kSerialNumber, row.key.serialNumber);
      json.Attr(kUnitId, row.key.unitId);
      json.End();
    }
    json.End();
    json.End();
    AppendEventBlock(events, "removed", data);
    data.clear();
  }

  // Written on every tick, changed or not, and after the other blocks, so it closes the batch.
  json.StartObject();
  json.Attr(kTick, m_tick);
  json.End();
  AppendEventBlock(events, "tick", data);

  // Cleared only once the blocks are written from them. m_missingRows stays, as the next tick
  // compares against it.
  m_changedUnits.clear();
  m_removedUnits.clear();
  m_adaptersChanged = m_scannersChanged = m_missingMayChange = false;

  // Comes after the missing rows are refreshed, since GatherMetrics reads them, and before the
  // signal, so a slot called directly finds this tick's text.
  std::string metrics;
  RenderUnitMetrics(metrics, GatherMetrics(), m_metricsUnits);
  m_metrics = Bytes(metrics);
  emit stateEvents(Bytes(events));
}

// Writes only the named list; the caller opens and closes the object around it, which lets the
// event and the body share this code.
void FleetWebSource::WriteAdapterList(Encoder& out) const {
  out.StartList(kAdapters);
  for (const auto& [scanner, adapters] : m_view.Adapters()) {
    const std::string name = scanner.toStdString();
    for (const FleetAdapter& adapter : adapters) WriteFleetAdapterRow(out, name, adapter);
  }
  out.End();
}

void FleetWebSource::WriteScannerList(Encoder& out) const {
  out.StartList(kScanners);
  for (const auto& [name, counts] : CountUnits(m_view)) {
    const auto status = m_view.Scanners().find(name);
    // A scanner known by its units alone has no status entry. Each read through the iterator below
    // is guarded by this flag, and such a scanner shows no clash, a null start and offline.
    const bool known = status != m_view.Scanners().end();
    out.StartObject();
    out.Attr(kClash, known && status->second.Clash());
    out.Attr(kConflict, counts.conflict);
    out.Attr(kRunStarted, known && status->second.runStarted.isValid()
                              ? Value(Timestamp{status->second.runStarted.toMSecsSinceEpoch()})
                              : Value(nullptr));
    out.Attr(kScanner, name.toStdString());
    out.Attr(kSilent, counts.silent);
    out.Attr(kState, known && status->second.online ? "online" : "offline");
    out.Attr(kUnits, counts.units);
    out.End();
  }
  out.End();
}

// Built between ticks, the body shows the view's units as they are now, but with the last tick's
// number and missing rows.
QByteArray FleetWebSource::UnitsJson() const {
  if (m_unitsBody) return *m_unitsBody;
  std::string body;
  JsonEncoder json(body);
  json.StartObject();
  json.Attr(kTick, m_tick);
  json.StartList(kUnits);
  QString lastScanner;
  std::string scannerName;
  for (const auto& [key, unit] : m_view.Units()) {
    // The units come by scanner: each name is made once.
    if (key.first != lastScanner || scannerName.empty()) {
      lastScanner = key.first;
      scannerName = key.first.toStdString();
    }
    WriteFleetUnitRow(json, scannerName, unit, m_view.IsStale(key.first, unit));
  }
  for (const MissingUnit& row : m_missingRows)
    WriteMissingUnitRow(json, row, std::nullopt, ScannerField::Null);
  json.End();
  json.End();
  m_unitsBody = Bytes(body);
  return *m_unitsBody;
}

QByteArray FleetWebSource::AdaptersJson() const {
  if (m_adaptersBody) return *m_adaptersBody;
  std::string body;
  JsonEncoder json(body);
  json.StartObject();
  json.Attr(kTick, m_tick);
  WriteAdapterList(json);
  json.End();
  m_adaptersBody = Bytes(body);
  return *m_adaptersBody;
}

std::optional<QByteArray> FleetWebSource::ScannersJson() const {
  if (m_scannersBody) return *m_scannersBody;
  std::string body;
  JsonEncoder json(body);
  json.StartObject();
  json.Attr(kTick, m_tick);
  WriteScannerList(json);
  json.End();
  m_scannersBody = Bytes(body);
  return *m_scannersBody;
}

// Adapters and units refer to their scanner by its position in metrics.scanners, so the scanners
// are collected first.
UnitMetrics FleetWebSource::GatherMetrics() const {
  UnitMetrics metrics;
  metrics.fleet = true;
  std::map<QString, int> scannerIndex;
  for (const auto& [name, counts] : CountUnits(m_view)) {
    const auto status = m_view.Scanners().find(name);
    // The size before the push is the new entry's position: the first scanner gets 0.
    scannerIndex[name] = static_cast<int>(metrics.scanners.size());
    metrics.scanners.push_back(
        {name.toStdString(), status != m_view.Scanners().end() && status->second.online});
  }
  for (const auto& [scanner, adapters] : m_view.Adapters()) {
    const auto found = scannerIndex.find(scanner);
    int index = 0;
    if (found != scannerIndex.end()) {
      index = found->second;
    } else {
      // A scanner that published adapters but has neither a status nor units is not in the list
      // yet. It is appended as offline: with two scanners listed, it gets index 2.
      index = static_cast<int>(metrics.scanners.size());
      metrics.scanners.push_back({scanner.toStdString(), false});
    }
    for (const FleetAdapter& adapter : adapters)
      metrics.adapters.push_back({index, adapter.address, {}, StatusOf(adapter), std::nullopt, std::nullopt});
  }
  metrics.units.reserve(m_view.Units().size() + m_missingRows.size());
  for (const auto& [key, unit] : m_view.Units()) {
    const bool heard = !unit.silent && !m_view.IsStale(key.first, unit);
    // The lookup with at() finds each key, because CountUnits made an entry for every unit's
    // scanner from the same view. A unit without a valid time is given none.
    metrics.units.push_back(
        {scannerIndex.at(key.first), unit.unitAddress, unit.serialNumber, unit.unitId,
         heard ? UnitMetrics::UnitState::Heard : UnitMetrics::UnitState::Silent,
         unit.lastHeard.isValid() ? std::optional(unit.lastHeard.toMSecsSinceEpoch()) : std::nullopt});
    metrics.conflicts += unit.conflict ? 1 : 0;
  }
  // These rows come from the inventory and belong to no scanner, hence -1 in place of an index.
  for (const MissingUnit& row : m_missingRows)
    metrics.units.push_back({-1, row.lastAddress, row.key.serialNumber, row.key.unitId,
                             UnitMetrics::UnitState::Missing, row.lastHeardMs});
  return metrics;
}
