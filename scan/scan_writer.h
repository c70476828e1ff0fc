#pragma once

#include <QDateTime>
#include <QList>
#include <span>
#include <vector>

#include "scan_core.h"

// A unit as first heard since the last restart.
struct FoundUnit {
  int adapterIndex = 0;
  Announcement announcement;
  QDateTime firstHeard;
};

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
  // Following the host: record `adapter.index` changed its status, is gone or is back.
  virtual void AdapterChanged(const ListedAdapter& adapter, bool gone) = 0;
  // Following the host: a new address took record `adapter.index`.
  virtual void AdapterAdded(const ListedAdapter& adapter) = 0;
  // The usable addresses without a record are now `skipped` (maybe none).
  virtual void AdaptersSkipped(const std::vector<SkippedAddress>& skipped) = 0;
  // The found units at the end of the run, in order of first sighting.
  virtual void Summary(const std::vector<FoundUnit>& units) = 0;
};
