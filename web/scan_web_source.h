#pragma once

#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "announcement_line.h"
#include "inventory_types.h"
#include "scan_core.h"
#include "unit_metrics.h"
#include "web_source.h"

class InventorySession;

// What one scanner's scan serves: its core's state, read when a body is asked for (the units are
// never copied), and each report of the core as one tick of events. A tick's events name what changed in
// it: the units found or heard (every announcement changes a unit's count), silent, heard again or in
// conflict, the missing rows that came or went, the adapter list when any record or its counts changed,
// a restart.
class ScanWebSource final : public WebSource {
  Q_OBJECT

 public:
  // `inventory` may be null (none kept). Made after the inventory session, a report's inventory events
  // reach it before the report ends and go out in the same tick; made before, they go out in the next.
  // `metricsUnits` false leaves the series per unit out of /metrics.
  ScanWebSource(const CKeloScanCore& core, const InventorySession* inventory, bool metricsUnits,
                QObject* parent = nullptr);

  QByteArray UnitsJson() const override;
  QByteArray AdaptersJson() const override;
  std::optional<QByteArray> ScannersJson() const override { return std::nullopt; }
  QByteArray MetricsText() const override { return m_metrics; }

  // The reports finished so far: the tick the bodies reflect.
  std::int64_t Tick() const { return m_tick; }

 private:
  bool HasInventory() const;
  std::optional<UnitStanding> StandingOf(int unit) const;
  void MarkUnit(int unit);
  void Invalidate();
  void OnRestarted();
  void OnAnnouncements(const QList<AcceptedAnnouncement>& batch);
  void OnUnitEvents(const QList<UnitEvent>& events);
  void OnAdapterAdded(int index);
  void OnReportFinished();
  // The inventory's missing rows as they stand now: its missing units not found in this run.
  std::vector<MissingUnit> CurrentMissingRows() const;
  void AppendUnitsEvent(std::string& out, const std::vector<MissingUnit>& missingRows);
  void AppendRemovedEvent(std::string& out, const std::vector<MissingUnit>& went);
  void AppendAdaptersEvent(std::string& out);
  void WriteAdapterList(Encoder& out) const;
  UnitMetrics GatherMetrics() const;

  const CKeloScanCore& m_core;
  const InventorySession* m_inventory;
  bool m_metricsUnits;
  std::int64_t m_tick = 0;
  QByteArray m_metrics;
  std::array<std::uint64_t, kMaxAdapters> m_announcements{};  // by record, since the last restart

  // What the report under way changed.
  std::vector<int> m_changedUnits;
  std::vector<std::int64_t> m_markedInTick;  // by unit: the tick it was last listed for
  bool m_restarted = false;
  bool m_adaptersChanged = true;           // the first tick lists them
  bool m_missingMayChange = true;          // the missing rows are looked at again (at the first report)
  bool m_allUnitsChanged = false;          // the inventory's marks or notes changed
  std::vector<MissingUnit> m_missingRows;  // as the last report left them, in key order

  AnnouncementLines m_announcementLines;
  std::string m_announcementBlocks;

  // The bodies composed since the state last changed.
  mutable std::optional<QByteArray> m_unitsBody;
  mutable std::optional<QByteArray> m_adaptersBody;
};
