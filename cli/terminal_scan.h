#pragma once

#include <QDateTime>
#include <QObject>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "scan_core.h"
#include "scan_writer.h"

// Hands what the scan core reports to a writer, ends the run after a given number of accepted
// announcements, and writes the core's found units as the closing summary.
class TerminalScan {
 public:
  using Clock = std::function<QDateTime()>;

  // `onLimitReached` runs once, after the announcement that reaches `countLimit` has been written;
  // the core is stopped then and nothing more is written until Finish.
  // Usable addresses that get no adapter record are named on `notices` (standard error).
  TerminalScan(CKeloScanCore& core, ScanWriter& writer, std::optional<std::int64_t> countLimit,
               std::function<void()> onLimitReached, Clock clock = &QDateTime::currentDateTime,
               std::FILE* notices = stderr);
  TerminalScan(const TerminalScan&) = delete;
  TerminalScan& operator=(const TerminalScan&) = delete;

  // Told the unit-life events as the writer is, at the same time, after it.
  using UnitEventsListener =
      std::function<void(const ScanState& state, std::span<const UnitEvent> events, const QDateTime& time)>;
  void SetUnitEventsListener(UnitEventsListener listener) { m_unitEventsListener = std::move(listener); }

  // With an inventory: its expected units not heard, asked once the core has stopped, for the summary.
  using MissingUnitsSource = std::function<std::optional<std::vector<MissingUnit>>()>;
  void SetMissingUnitsSource(MissingUnitsSource source) { m_missingUnits = std::move(source); }

  // Stops the core and writes the summary with `reason`. A run that ends before the first restart
  // restarts once here, so that the adapters are listed first whatever the run's length.
  void Finish(RunEnd::Reason reason);

 private:
  void OnRestarted();
  void OnSkipped();

  CKeloScanCore& m_core;
  ScanWriter& m_writer;
  Clock m_clock;
  UnitEventsListener m_unitEventsListener;
  MissingUnitsSource m_missingUnits;
  std::FILE* m_notices;
  bool m_restarted = false;
  // The context of the connections to the core: destroyed first, it disconnects them, so a core that
  // outlives this object never calls into it.
  QObject m_context;
};
