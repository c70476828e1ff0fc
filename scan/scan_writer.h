#pragma once

#include <QDateTime>
#include <QList>
#include <cstdio>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "scan_core.h"

// Why a run ended and what each adapter record lost, for the closing summary.
struct RunEnd {
  enum class Reason { Duration, Count, Signal };
  Reason reason = Reason::Signal;
  std::vector<quint64> dropped;  // by record index: announcements dropped since the listener opened
};

// "duration", "count" or "signal".
const char* ReasonName(RunEnd::Reason reason);

// Prints what the scan reports, in one format. Each call ends with its output flushed, so that a
// reader at the other end of a pipe sees every tick as it happens. Every write is checked: the first
// failure is kept (its errno) and reported once to the handler; nothing more is written after it.
class ScanWriter {
 public:
  virtual ~ScanWriter() = default;
  // Called once, with errno, when a write or flush first fails.
  void OnWriteError(std::function<void(int error)> handler) { m_onWriteError = std::move(handler); }
  // The errno of the first failed write, or 0.
  int WriteError() const { return m_writeError; }
  // Runs after every write that succeeded. A busy tick is written in many slices, and the scan's
  // listeners are read meanwhile through this, so that their sockets do not fill while it lasts.
  void BetweenWrites(std::function<void()> hook) { m_betweenWrites = std::move(hook); }

  // The adapter records of a restart, in record order; empty when the restart found none.
  virtual void Adapters(const QList<ListedAdapter>& adapters) = 0;
  // The announcements one report (a tick's, Stop's or a restart's) took, in arrival order, reported at
  // `heard`; each carries when it was received.
  virtual void Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime& heard) = 0;
  // The kernel has dropped `total` datagrams on the record's socket since its listener opened.
  virtual void Dropped(int adapterIndex, quint64 total) = 0;
  // The unit-life changes one tick saw, reported at `time`; `units` is the registry they index.
  virtual void UnitEvents(std::span<const UnitEvent> events, const UnitRegistry& units,
                          const QDateTime& time) = 0;
  // Following the host: record `adapter.index` changed its status, is gone or is back.
  virtual void AdapterChanged(const ListedAdapter& adapter, bool gone) = 0;
  // Following the host: a new address took record `adapter.index`.
  virtual void AdapterAdded(const ListedAdapter& adapter) = 0;
  // The usable addresses without a record are now `skipped` (maybe none).
  virtual void AdaptersSkipped(const std::vector<SkippedAddress>& skipped) = 0;
  // The found units at the end of the run, in order of first sighting, and how the run ended.
  virtual void Summary(const UnitRegistry& units, const RunEnd& end) = 0;

 protected:
  // Writes `text` and flushes; false once any write has failed.
  bool WriteChecked(std::FILE* out, std::string_view text);

 private:
  std::function<void(int)> m_onWriteError;
  std::function<void()> m_betweenWrites;
  int m_writeError = 0;
};
