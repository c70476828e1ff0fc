#pragma once

#include <cstdint>
#include <optional>

#include "announcement.h"
#include "engine_reports.h"

// One listener per record of an adapter table, addressed by the record's index: what the scan core
// asks of them. The real listeners are MulticastListeners; tests script fake ones.
class AdapterListeners {
 public:
  virtual ~AdapterListeners() = default;

  // Opens (or reopens) record `index`'s listener: 0 when it listens, 1 when any step failed.
  virtual int OpenAdapterListener(int index) = 0;
  // Closes record `index`'s listener and drops what it had queued.
  virtual void CloseAdapterListener(int index) = 0;
  // The descriptor to watch for readiness; -1 when the listener is not open.
  virtual int GetAdapterSocket(int index) const = 0;
  // Reads what waits on record `index`'s socket into its queue; returns how many were queued.
  virtual int DrainAdapterListener(int index) = 0;
  // Takes and decodes the oldest queued datagram of record `index`.
  virtual ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out) = 0;
  // When the datagram that ReceiveAnnouncement(index) takes next arrived, on a clock shared by all
  // records (nanoseconds); none when it would take nothing.
  virtual std::optional<std::int64_t> NextArrival(int index) const = 0;
  // Record `index`'s queue holds every datagram that arrived on its socket before this moment (on the
  // clock of NextArrival), as its last drain found them: that drain's start or the arrival of the last
  // datagram it read, whichever is later; the earlier of the two when it left some on the socket.
  virtual std::int64_t ReadUntil(int index) const = 0;
  // Announcements lost on record `index` since its listener opened.
  virtual std::uint64_t ReadDroppedCount(int index) = 0;
  // Whether record `index`'s queue holds half its cap or more.
  virtual bool QueueBacklogged(int index) const = 0;
  // The bytes record `index`'s socket may hold before the kernel drops what arrives (0 when unknown).
  virtual int ReceiveBufferBytes(int index) const = 0;
};
