#pragma once

#include <QList>
#include <QtGlobal>
#include <algorithm>
#include <vector>

#include "engine_reports.h"
#include "scan_types.h"
#include "unit_registry.h"

// What the scan knows, held in one place: the adapter records of the current table, the units found
// since the last restart (with their texts, kept once), the drop totals reported per record and the
// usable addresses left without a record. The scan core is its only writer; every front end reads it
// here and keeps no copy, told what changed by the core's signals, which name records, units and texts
// by their ids.
class ScanState {
 public:
  ScanState() = default;
  ScanState(const ScanState&) = delete;
  ScanState& operator=(const ScanState&) = delete;

  // The records, indexed by record number: the last restart's, then those added while following the
  // host.
  const QList<ListedAdapter>& Adapters() const { return m_adapters; }
  int AdapterCount() const { return static_cast<int>(m_adapters.size()); }
  // Record `index`, or null when the table has none of that number.
  const ListedAdapter* Adapter(int index) const {
    return index >= 0 && index < m_adapters.size() ? &m_adapters[index] : nullptr;
  }

  // The units found since the last restart, in order of first sighting.
  const UnitRegistry& Units() const { return m_units; }
  int FoundCount() const { return m_units.Count(); }
  // Every (serial number, unit id) pair heard since the last restart, in key order, each once: a unit in
  // conflict stands for each of its pairs.
  std::vector<UnitKey> FoundKeys() const {
    std::vector<UnitKey> keys;
    keys.reserve(static_cast<std::size_t>(m_units.Count()));
    for (int i = 0; i < m_units.Count(); ++i) {
      const UnitRecord& unit = m_units.Unit(i);
      if (!unit.conflict) {
        keys.push_back(UnitKey{unit.first.serialNumber, unit.first.unitId});
        continue;
      }
      for (const UnitPair& pair : m_units.Pairs(i)) keys.push_back(UnitKey{pair.serialNumber, pair.unitId});
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
  }

  // The drop total last reported for record `index` (0 before any).
  quint64 ReportedDrops(int index) const {
    const auto at = static_cast<std::size_t>(index);
    return index >= 0 && at < m_reportedDrops.size() ? m_reportedDrops[at] : 0;
  }
  // The usable (link, address) pairs without a record, as last reported.
  const std::vector<SkippedAddress>& Skipped() const { return m_skipped; }

 private:
  friend class CKeloScanCore;

  QList<ListedAdapter> m_adapters;
  UnitRegistry m_units;
  std::vector<quint64> m_reportedDrops;  // by record
  std::vector<SkippedAddress> m_skipped;
};
