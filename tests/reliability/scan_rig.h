#pragma once

#include <QList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "scanner_session.h"

// The scan cycle as the program runs it: the engine over the host's own adapters (rtnetlink, real
// sockets) and the scan core on real Qt timers and socket notifiers, on the calling thread's network
// namespace (a lab's scanner host). It keeps what the core's signals reported.
class ScanRig {
 public:
  // One announcement a tick accepted, with the restart it belongs to (1 for the first restart).
  struct Heard {
    int restart = 0;
    int adapterIndex = 0;
    Announcement announcement;
    bool isNew = false;
  };

  ScanRig();
  ~ScanRig();
  ScanRig(const ScanRig&) = delete;
  ScanRig& operator=(const ScanRig&) = delete;

  CKeloScanCore& Core() { return m_session.Core(); }
  MulticastListeners& Listeners() { return m_session.Listeners(); }
  void Restart() { Core().OnBnClickedRestart(); }

  // Runs the event loop for `duration`.
  static void RunFor(std::chrono::milliseconds duration);
  // Runs the event loop until `done` holds or `timeout` passes; returns done().
  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  int Restarts() const { return m_restarts; }
  // The adapters the latest restart listed (empty when it found none).
  const QList<ListedAdapter>& LatestListing() const { return m_latestListing; }
  const std::vector<Heard>& AllHeard() const { return m_heard; }
  // Serial numbers heard from `unitAddress`, in the order accepted, since restart `fromRestart`.
  std::vector<int> SerialsOf(std::uint32_t unitAddress, int fromRestart = 1) const;
  // How many accepted announcements came through record `adapterIndex` since restart `fromRestart`.
  int CountHeardOn(int adapterIndex, int fromRestart = 1) const;
  // The kernel drops the core reported, summed over every record and restart.
  std::uint64_t ReportedDrops() const;

  // What following the host reported, in order: changed records (with their gone flag), added
  // records, and each new set of addresses without a record.
  const std::vector<std::pair<ListedAdapter, bool>>& Changed() const { return m_changed; }
  const std::vector<ListedAdapter>& Added() const { return m_added; }
  const std::vector<std::vector<SkippedAddress>>& Skipped() const { return m_skipped; }
  // Forgets (and frees) what was heard and reported so far, for long series that must not grow.
  void ForgetReported();

 private:
  ScannerSession m_session{nullptr};
  int m_restarts = 0;
  QList<ListedAdapter> m_latestListing;
  std::vector<Heard> m_heard;
  std::map<std::pair<int, int>, std::uint64_t> m_drops;  // (restart, record) -> latest total
  std::vector<std::pair<ListedAdapter, bool>> m_changed;
  std::vector<ListedAdapter> m_added;
  std::vector<std::vector<SkippedAddress>> m_skipped;
};
