#pragma once

#include <QDateTime>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "scan_core.h"
#include "scan_writer.h"

// Hands what the scan core reports to a writer, keeps the found units for the closing summary, and
// ends the run after a given number of accepted announcements.
class TerminalScan {
 public:
  using Clock = std::function<QDateTime()>;

  // `onLimitReached` runs once, after the announcement that reaches `countLimit` has been written;
  // the core is stopped then and nothing more is written until Finish.
  // Usable addresses that get no adapter record are named on `notices` (standard error).
  TerminalScan(CKeloScanCore& core, ScanWriter& writer, std::optional<std::int64_t> countLimit,
               std::function<void()> onLimitReached, Clock clock = &QDateTime::currentDateTime,
               std::FILE* notices = stderr);

  // Stops the core and writes the summary.
  void Finish();

 private:
  void OnRestarted();
  void OnAccepted(const QList<AcceptedAnnouncement>& batch);
  void OnSkipped(const std::vector<SkippedAddress>& skipped);

  CKeloScanCore& m_core;
  ScanWriter& m_writer;
  std::optional<std::int64_t> m_countLimit;
  std::function<void()> m_onLimitReached;
  Clock m_clock;
  std::FILE* m_notices;
  std::int64_t m_accepted = 0;
  bool m_limitReached = false;
  std::vector<FoundUnit> m_found;  // since the last restart, in order of first sighting
};
