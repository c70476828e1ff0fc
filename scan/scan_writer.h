#pragma once

#include <QDateTime>
#include <QList>
#include <span>

#include "scan_core.h"

// Prints what the scan reports, in one format. Each call ends with its output flushed, so that a
// reader at the other end of a pipe sees every tick as it happens.
class ScanWriter {
 public:
  virtual ~ScanWriter() = default;
  // The adapter records of a restart, in record order; empty when the restart found none.
  virtual void Adapters(const QList<ListedAdapter>& adapters) = 0;
  // The announcements one tick accepted, in arrival order, heard at `heard`.
  virtual void Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime& heard) = 0;
  // The kernel has dropped `total` datagrams on the record's socket since its listener opened.
  virtual void Dropped(int adapterIndex, quint64 total) = 0;
  // The unit-life changes one tick saw, reported at `time`; `units` is the registry they index.
  virtual void UnitEvents(std::span<const UnitEvent> events, const UnitRegistry& units,
                          const QDateTime& time) = 0;
  // The found units at the end of the run, in order of first sighting.
  virtual void Summary(const UnitRegistry& units) = 0;
};
