#pragma once

#include <QByteArray>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fleet_view.h"
#include "inventory_types.h"
#include "unit_metrics.h"
#include "web_source.h"

class FleetInventory;

// What the fleet view serves: the units every scanner published (keyed by scanner and unit address),
// the adapters they published, the scanners, and the inventory's missing rows. The view has no ticks of
// its own: its messages come as the broker sends them, so this source gathers what they changed and
// hands it on twice a second, one tick at a time.
class FleetWebSource final : public WebSource {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 500;

  // `inventory` may be null (none kept). `metricsUnits` false leaves the series per unit out of
  // /metrics. Ticks every kTickMs from the event loop's first turn.
  FleetWebSource(const FleetView& view, const FleetInventory* inventory, bool metricsUnits,
                 QObject* parent = nullptr);

  QByteArray UnitsJson() const override;
  QByteArray AdaptersJson() const override;
  std::optional<QByteArray> ScannersJson() const override;
  QByteArray MetricsText() const override { return m_metrics; }

  // One tick: the events of what changed since the last one, and /metrics rendered afresh. The timer
  // calls it; a test may call it instead.
  void Tick();
  // The ticks so far: the tick the bodies reflect.
  std::int64_t TickCount() const { return m_tick; }

 private:
  bool HasInventory() const;
  void Invalidate();
  std::vector<MissingUnit> CurrentMissingRows() const;
  void WriteAdapterList(Encoder& out) const;
  void WriteScannerList(Encoder& out) const;
  UnitMetrics GatherMetrics() const;

  const FleetView& m_view;
  const FleetInventory* m_inventory;
  bool m_metricsUnits;
  QTimer m_timer;
  std::int64_t m_tick = 0;
  QByteArray m_metrics;

  // What changed since the last tick.
  std::set<FleetView::Key> m_changedUnits;
  std::set<FleetView::Key> m_removedUnits;
  bool m_adaptersChanged = false;
  bool m_scannersChanged = false;
  bool m_missingMayChange = true;          // the missing rows are looked at again (at the first tick)
  std::vector<MissingUnit> m_missingRows;  // as the last tick left them, in key order

  mutable std::optional<QByteArray> m_unitsBody;
  mutable std::optional<QByteArray> m_adaptersBody;
  mutable std::optional<QByteArray> m_scannersBody;
};
