/*
 * Turns the scan core's signals into JSON bodies, event blocks and metrics text. The slots mark
 * units and set flags as things happen; OnReportFinished counts a tick, writes what was marked as
 * one batch, clears the marks and renders the metrics. Announcements do not wait for it: they go
 * out at once through their own signal. Bodies are cached until a slot drops them, and the missing
 * rows in them are those of the last finished report.
 */
#include "scan_web_source.h"

#include <QMetaMethod>
#include <algorithm>

#include "adapter_rows.h"
#include "display_text.h"
#include "event_block.h"
#include "event_schema.h"
#include "inventory_session.h"
#include "json_encoder.h"
#include "unit_rows.h"

using namespace field;

namespace {

// Sorting and both differences in OnReportFinished must use this same order; only the key counts,
// so a row with other fields changed still compares equal.
bool ByKey(const MissingUnit& a, const MissingUnit& b) {
  return a.key < b.key;
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The order of the tests matters: skipped wins over gone, and both win over whatever operStatus
// still reads.
UnitMetrics::AdapterStatus StatusOf(const ListedAdapter& adapter) {
  if (adapter.skipped) return UnitMetrics::AdapterStatus::Skipped;
  if (adapter.gone) return UnitMetrics::AdapterStatus::Gone;
  if (adapter.operStatus == 1) return UnitMetrics::AdapterStatus::Up;
  if (adapter.operStatus == 2) return UnitMetrics::AdapterStatus::Down;
  return UnitMetrics::AdapterStatus::Other;
}

}  // namespace

ScanWebSource::ScanWebSource(const CKeloScanCore& core, const InventorySession* inventory, bool metricsUnits,
                             QObject* parent)
    : WebSource(parent), m_core(core), m_inventory(inventory), m_metricsUnits(metricsUnits) {
  connect(&core, &CKeloScanCore::restarted, this, &ScanWebSource::OnRestarted);
  connect(&core, &CKeloScanCore::announcementsAccepted, this, &ScanWebSource::OnAnnouncements);
  connect(&core, &CKeloScanCore::unitEventsReported, this, &ScanWebSource::OnUnitEvents);
  connect(&core, &CKeloScanCore::reportFinished, this, &ScanWebSource::OnReportFinished);
  const auto adapterChanged = [this] {
    m_adaptersChanged = true;
    Invalidate();
  };
  connect(&core, &CKeloScanCore::adaptersListed, this, adapterChanged);
  connect(&core, &CKeloScanCore::adapterChanged, this, adapterChanged);
  connect(&core, &CKeloScanCore::droppedChanged, this, adapterChanged);
  connect(&core, &CKeloScanCore::adapterAdded, this, &ScanWebSource::OnAdapterAdded);
  if (inventory) {
    connect(inventory, &InventorySession::eventsReported, this, [this] {
      m_missingMayChange = true;
      Invalidate();
    });
    // A unit's row carries its standing, and the signal is taken without naming a unit, so all
    // rows are sent again at the next report.
    connect(inventory, &InventorySession::standingChanged, this, [this] {
      m_missingMayChange = true;
      m_allUnitsChanged = true;
      Invalidate();
    });
  }
  // Gives MetricsText a first text before any report has finished.
  m_metrics = Bytes([this] {
    std::string text;
    RenderUnitMetrics(text, GatherMetrics(), m_metricsUnits);
    return text;
  }());
}

bool ScanWebSource::HasInventory() const {
  return m_inventory && m_inventory->IsTracking();
}

// Call only when HasInventory() is true: the pointer is used here without a test.
std::optional<UnitStanding> ScanWebSource::StandingOf(int unit) const {
  const UnitRecord& record = m_core.State().Units().Unit(unit);
  return m_inventory->Standing(UnitKey{record.first.serialNumber, record.first.unitId});
}

void ScanWebSource::Invalidate() {
  m_unitsBody.reset();
  m_adaptersBody.reset();
}

// Lists a unit once per tick without searching the list: m_markedInTick holds the tick number at
// each unit's last mark. With m_tick at 5, a second mark finds 5 and returns; once m_tick is 6 the
// unit is listed again. The vector grows on demand, and new places hold -1 for not yet marked.
void ScanWebSource::MarkUnit(int unit) {
  const auto at = static_cast<std::size_t>(unit);
  if (m_markedInTick.size() <= at) m_markedInTick.resize(at + 1, -1);
  if (m_markedInTick[at] == m_tick) return;
  m_markedInTick[at] = m_tick;
  m_changedUnits.push_back(unit);
}

void ScanWebSource::OnRestarted() {
  m_restarted = true;
  m_adaptersChanged = true;
  m_missingMayChange = true;
  // Both must be emptied together. If the tick numbers were kept, a unit marked earlier in this
  // tick would count as already listed, and MarkUnit would leave it out of the emptied list.
  m_changedUnits.clear();
  m_markedInTick.clear();
  m_announcements.fill(0);
  m_announcementLines.Restart();
  Invalidate();
}

void ScanWebSource::OnAnnouncements(const QList<AcceptedAnnouncement>& batch) {
  if (batch.isEmpty()) return;
  Invalidate();
  m_adaptersChanged = true;
  for (const AcceptedAnnouncement& accepted : batch) {
    MarkUnit(accepted.unit);
    // A newly found unit may be one the missing rows still show. They leave out found keys, so
    // they have to be worked out again.
    if (accepted.isNew) m_missingMayChange = true;
    // The unit is marked whatever the adapter index; only the count per adapter needs an index
    // within the array.
    if (accepted.adapterIndex >= 0 && accepted.adapterIndex < kMaxAdapters)
      ++m_announcements[static_cast<std::size_t>(accepted.adapterIndex)];
  }
  // The lines cost as much as the terminal's: made only while a stream asked for them.
  if (!isSignalConnected(QMetaMethod::fromSignal(&WebSource::announcementEvents))) return;
  const ScanState& state = m_core.State();
  m_announcementLines.SetHeard(m_core.Now().wallMs);
  std::string line;
  m_announcementBlocks.clear();
  for (const AcceptedAnnouncement& accepted : batch) {
    line.clear();
    m_announcementLines.Append(line, accepted, state.Adapter(accepted.adapterIndex));
    line.pop_back();  // its line end: the block has its own
    AppendEventBlock(m_announcementBlocks, schema::kAnnouncementEvent.event, line);
  }
  emit announcementEvents(Bytes(m_announcementBlocks));
}

void ScanWebSource::OnUnitEvents(const QList<UnitEvent>& events) {
  if (events.isEmpty()) return;
  Invalidate();
  for (const UnitEvent& event : events) MarkUnit(event.unit);
}

// An added adapter makes the line maker drop what it keeps under that index, so the next line does
// not draw on it.
void ScanWebSource::OnAdapterAdded(int index) {
  m_announcementLines.ForgetAdapter(static_cast<std::size_t>(index));
  m_adaptersChanged = true;
  Invalidate();
}

// The inventory's missing units less those this scan has found, in key order. The binary search
// relies on FoundKeys() being sorted by key; the inventory's own order does not matter, as the
// result is sorted at the end.
std::vector<MissingUnit> ScanWebSource::CurrentMissingRows() const {
  std::vector<MissingUnit> rows;
  if (!HasInventory()) return rows;
  const std::vector<UnitKey> found = m_core.State().FoundKeys();
  for (const MissingUnit& unit : m_inventory->MissingUnits())
    if (!std::binary_search(found.begin(), found.end(), unit.key)) rows.push_back(unit);
  std::sort(rows.begin(), rows.end(), ByKey);
  return rows;
}

void ScanWebSource::OnReportFinished() {
  // Raised first, so all blocks of this batch and the bodies built after it carry the same number.
  ++m_tick;
  Invalidate();
  std::string events;
  std::string data;
  JsonEncoder dataJson(data);

  // Goes ahead of the other blocks, because the rows in them already belong to the restarted scan.
  if (m_restarted) {
    dataJson.StartObject();
    dataJson.Attr(kTick, m_tick);
    dataJson.End();
    AppendEventBlock(events, "restarted", data);
    data.clear();
  }
  if (m_adaptersChanged) {
    dataJson.StartObject();
    dataJson.Attr(kTick, m_tick);
    WriteAdapterList(dataJson);
    dataJson.End();
    AppendEventBlock(events, kAdapters, data);
    data.clear();
  }

  std::vector<MissingUnit> went;
  std::vector<MissingUnit> cameOrChanged;
  if (m_missingMayChange || m_allUnitsChanged) {
    std::vector<MissingUnit> rows = CurrentMissingRows();
    std::set_difference(m_missingRows.begin(), m_missingRows.end(), rows.begin(), rows.end(),
                        std::back_inserter(went), ByKey);
    // Usually only rows with a new key are sent: with A and B before and B and C now, just C.
    // After a change of standing or a restart both B and C go, because a comparison by key would
    // hide that B has to be sent again.
    if (m_allUnitsChanged || m_restarted)
      cameOrChanged = rows;
    else
      std::set_difference(rows.begin(), rows.end(), m_missingRows.begin(), m_missingRows.end(),
                          std::back_inserter(cameOrChanged), ByKey);
    // The old rows are needed by the differences above, so they are replaced only here.
    m_missingRows = std::move(rows);
  }
  if (m_allUnitsChanged) {
    // The full list replaces the marked units instead of joining them, so no unit is written
    // twice.
    m_changedUnits.clear();
    for (int unit = 0; unit < m_core.State().FoundCount(); ++unit) m_changedUnits.push_back(unit);
  }
  if (!m_changedUnits.empty() || !cameOrChanged.empty()) AppendUnitsEvent(events, cameOrChanged);
  // After a restart the page fetches the lists again: what went before it is gone from them.
  if (!went.empty() && !m_restarted) AppendRemovedEvent(events, went);

  // This block is written for every report and comes last, so it ends the batch even when nothing
  // changed.
  dataJson.StartObject();
  dataJson.Attr(kTick, m_tick);
  dataJson.End();
  AppendEventBlock(events, "tick", data);

  // m_markedInTick needs no clearing: its marks carry the number from before the increment above,
  // which MarkUnit no longer matches.
  m_changedUnits.clear();
  m_restarted = m_adaptersChanged = m_missingMayChange = m_allUnitsChanged = false;

  // Rendered after the missing rows are replaced, as GatherMetrics counts them, and before the
  // signal, so a slot called directly reads the new text.
  std::string metrics;
  RenderUnitMetrics(metrics, GatherMetrics(), m_metricsUnits);
  m_metrics = Bytes(metrics);
  emit stateEvents(Bytes(events));
}

void ScanWebSource::AppendUnitsEvent(std::string& out, const std::vector<MissingUnit>& missingRows) {
  const ScanState& state = m_core.State();
  const bool inventory = HasInventory();
  std::string data;
  JsonEncoder json(data);
  json.StartObject();
  json.Attr(kTick, m_tick);
  json.StartList(kUnits);
  for (const int unit : m_changedUnits) {
    // An index at or beyond the found count has no row to write.
    if (unit >= state.FoundCount()) continue;
    // The writer gets a null pointer when no inventory is tracked, and otherwise a pointer to a
    // standing that may itself be empty, so the two cases stay apart.
    const std::optional<UnitStanding> standing = inventory ? StandingOf(unit) : std::nullopt;
    WriteScanUnitRow(json, state, unit, inventory ? &standing : nullptr);
  }
  // Rows exist only where CurrentMissingRows had an inventory to read, so the pointer is not null
  // inside this loop.
  for (const MissingUnit& row : missingRows)
    WriteMissingUnitRow(json, row, m_inventory->Standing(row.key), ScannerField::Left);
  json.End();
  json.End();
  AppendEventBlock(out, kUnits, data);
}

void ScanWebSource::AppendRemovedEvent(std::string& out, const std::vector<MissingUnit>& went) {
  std::string data;
  JsonEncoder json(data);
  json.StartObject();
  json.Attr(kTick, m_tick);
  json.StartList(kUnits);
  // A missing row is named by its key, serial number and unit id, together with the missing mark.
  for (const MissingUnit& row : went) {
    json.StartObject();
    json.Attr(kMissing, true);
    json.Attr(kSerialNumber, row.key.serialNumber);
    json.Attr(kUnitId, row.key.unitId);
    json.End();
  }
  json.End();
  json.End();
  AppendEventBlock(out, "removed", data);
}

void ScanWebSource::WriteAdapterList(Encoder& out) const {
  const ScanState& state = m_core.State();
  out.StartList(kAdapters);
  // Announcements are counted for the first kMaxAdapters adapters; any beyond them are still
  // listed, with 0.
  for (int index = 0; index < state.AdapterCount(); ++index)
    WriteScanAdapterRow(out, state, index,
                        index < kMaxAdapters ? m_announcements[static_cast<std::size_t>(index)] : 0);
  out.End();
}

QByteArray ScanWebSource::AdaptersJson() const {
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

// The found units are read as they stand now, while the tick number and the missing rows are those
// of the last report.
QByteArray ScanWebSource::UnitsJson() const {
  if (m_unitsBody) return *m_unitsBody;
  const ScanState& state = m_core.State();
  const bool inventory = HasInventory();
  std::string body;
  JsonEncoder json(body);
  json.StartObject();
  json.Attr(kTick, m_tick);
  json.StartList(kUnits);
  for (int unit = 0; unit < state.FoundCount(); ++unit) {
    const std::optional<UnitStanding> standing = inventory ? StandingOf(unit) : std::nullopt;
    WriteScanUnitRow(json, state, unit, inventory ? &standing : nullptr);
  }
  for (const MissingUnit& row : m_missingRows)
    WriteMissingUnitRow(json, row, m_inventory->Standing(row.key), ScannerField::Left);
  json.End();
  json.End();
  m_unitsBody = Bytes(body);
  return *m_unitsBody;
}

// The -1 in each entry fills the place of a scanner index, since no scanner list is made here.
UnitMetrics ScanWebSource::GatherMetrics() const {
  const ScanState& state = m_core.State();
  UnitMetrics metrics;
  for (const ListedAdapter& adapter : state.Adapters()) {
    // The unsigned cast turns a negative index into a huge one, so the single comparison with
    // size() below covers both ends of the array.
    const auto index = static_cast<std::size_t>(adapter.index);
    metrics.adapters.push_back(
        {-1, AdapterAddressValue(adapter.ipAddress), adapter.interfaceName, StatusOf(adapter),
         index < m_announcements.size() ? m_announcements[index] : 0, state.ReportedDrops(adapter.index)});
  }
  const UnitRegistry& units = state.Units();
  metrics.units.reserve(static_cast<std::size_t>(units.Count()) + m_missingRows.size());
  for (int i = 0; i < units.Count(); ++i) {
    const UnitRecord& unit = units.Unit(i);
    metrics.units.push_back({-1, unit.address, unit.first.serialNumber, unit.first.unitId,
                             unit.silent ? UnitMetrics::UnitState::Silent : UnitMetrics::UnitState::Heard,
                             unit.lastHeardWallMs});
  }
  for (const MissingUnit& row : m_missingRows)
    metrics.units.push_back({-1, row.lastAddress, row.key.serialNumber, row.key.unitId,
                             UnitMetrics::UnitState::Missing, row.lastHeardMs});
  // The registry keeps this count itself, so it is not summed up in the loop over the units.
  metrics.conflicts = units.ConflictCount();
  return metrics;
}
