#pragma once

#include <QDateTime>
#include <QList>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "checked_output.h"
#include "scan_state.h"

// Why a run ended and what each adapter record lost, for the closing summary.
struct RunEnd {
  enum class Reason { Duration, Count, Signal };
  Reason reason = Reason::Signal;
  std::vector<quint64> dropped;  // by record index: announcements dropped since the listener opened
  // With an inventory in use: its expected units not heard (none in the list: every one was heard).
  // Without one: nothing, and the summary says nothing of them.
  std::optional<std::vector<MissingUnit>> missing = {};
};

// "duration", "count" or "signal".
const char* ReasonName(RunEnd::Reason reason);

// Prints what the scan reports, in one format, every write checked (CheckedOutput). Each call names
// what changed; the rest is read from the scan's state.
class ScanWriter : public CheckedOutput {
 public:
  // The adapter records of a restart, in record order; none when the restart found none.
  virtual void Adapters(const ScanState& state) = 0;
  // The announcements one report (a tick's, Stop's or a restart's) took, in arrival order, reported at
  // `heard`; each carries when it was received.
  virtual void Announcements(const ScanState& state, std::span<const AcceptedAnnouncement> batch,
                             const QDateTime& heard) = 0;
  // The kernel has dropped `total` datagrams on the record's socket since its listener opened.
  virtual void Dropped(const ScanState& state, int adapterIndex, quint64 total) = 0;
  // Publishing to a broker: the messages it could not take since the start grew to `total`.
  virtual void PublishDropped(quint64 total) = 0;
  // The unit-life changes one tick saw, reported at `time`.
  virtual void UnitEvents(const ScanState& state, std::span<const UnitEvent> events,
                          const QDateTime& time) = 0;
  // The inventory's events of one tick, in the order they happened; each carries its own time.
  virtual void InventoryEvents(std::span<const InventoryEvent> events) = 0;
  // The inventory file at `path` is not kept from `time` on, for `reason`; the scan goes on without it.
  virtual void InventoryError(const QString& path, const QString& reason, const QDateTime& time) = 0;
  // Following the host: record `index` changed its status, is gone or is back.
  virtual void AdapterChanged(const ScanState& state, int index) = 0;
  // Following the host: a new address took record `index`.
  virtual void AdapterAdded(const ScanState& state, int index) = 0;
  // The usable addresses without a record are now the state's Skipped() (maybe none).
  virtual void AdaptersSkipped(const ScanState& state) = 0;
  // The found units at the end of the run, in order of first sighting, and how the run ended.
  virtual void Summary(const ScanState& state, const RunEnd& end) = 0;
};
