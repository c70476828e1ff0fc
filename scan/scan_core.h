#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_listeners.h"
#include "adapter_table.h"
#include "announcement.h"
#include "scan_state.h"
#include "scan_timers.h"
#include "sound_player.h"

class QSocketNotifier;

inline constexpr int TIMER_AUTOSTART = 33;  // one-shot automatic start
inline constexpr int TIMER_POLL = 36;       // poll tick
inline constexpr int kTimerPeriodMs = 500;  // the period of both

// " Found Units = %i", the counter's text after a restart or a new unit.
QString FoundCountText(int count);

// The scan cycle and the unit log, shared by the window and the terminal mode: the one-shot automatic
// start, restart and stop, the poll tick, the found-unit registry and the counter, the sound switch.
// Front ends show what its signals report.
class CKeloScanCore : public QObject {
  Q_OBJECT

 public:
  // `timers` null means real Qt timers; `sound` may be null (no sound).
  CKeloScanCore(AdapterTable& table, AdapterListeners& listeners, SoundPlayer* sound,
                std::unique_ptr<ScanTimers> timers = nullptr, QObject* parent = nullptr);
  ~CKeloScanCore() override;

  // Arms the one-shot automatic start: the first restart runs 500 ms later.
  void Start();

  // TIMER_AUTOSTART runs the first restart (once), TIMER_POLL a poll tick.
  void OnTimer(int id);
  // Reports at once what was accepted since the last tick (as Stop does), then rescans the adapters,
  // starts the lists and the counter afresh, opens a listener per record and polls again (unless no
  // record was found).
  void OnBnClickedRestart();
  // Ends polling; what was heard before it is reported at once, and everything shown stays as it is.
  // Does nothing before the automatic start.
  void OnBnClickedStop();
  // One tick: hands every announcement accepted since the last tick, and whatever is still queued on
  // the up records, to the unit log in arrival order, with the unit-life changes seen meanwhile.
  void PollAnnouncements();
  // Records an announcement heard on record `adapterIndex` in the registry; isNew when its address
  // was not yet found since the last restart.
  UnitRegistry::Heard RegisterFoundUnit(int adapterIndex, const Announcement& announcement);

  // The user's adapter choice, taking effect at once without clearing anything: a record the filter
  // leaves out is skipped (it stays listed, and its listener is closed) and one it lets in again is read
  // again; addresses it lets in that have no record take the next free ones while the host is followed.
  // The next restart gives the left-out addresses no record.
  void SetAdapterFilter(const AdapterFilter& filter);
  // Between a restart and Stop: brings the adapter records in line with the host's latest changes.
  void FollowAdapters();

  void SetPlaySound(bool on) { m_bPlaySound = on; }
  bool IsPolling() const;
  const ScanTimers& Timers() const { return *m_timers; }
  // The scan's clock (the timers' own).
  ReceiveTime Now() const { return m_timers->Now(); }

  // What the scan knows: adapters, units, counts. Front ends read it here; the signals below say what
  // changed.
  const ScanState& State() const { return m_state; }
  // A unit is silent once not heard for longer than this; none: each unit's own threshold, at least
  // 10 s and 3 times its usual interval. Takes effect at the next tick.
  void SetSilenceThreshold(std::optional<std::chrono::milliseconds> threshold);
  std::optional<std::chrono::milliseconds> SilenceThreshold() const;
  // Accepts no more than `count` announcements in all, across restarts. The report that reaches it (a
  // tick's, or the one a restart makes first) stops the scan and reports acceptLimitReached once; a
  // restart after that changes nothing.
  void SetAcceptLimit(std::int64_t count) { m_acceptLimit = count; }

  bool m_bPlaySound = false;

 signals:
  // A restart began: every list and the counter start afresh (the counter text follows).
  void restarted();
  // The adapter records of a restart are in the state (none when it found none: not emitted then).
  void adaptersListed();
  // Announcements accepted, in arrival order: a tick's, in slices of at most kReportSlice (see
  // ReportAccepted), or what Stop and a restart report at once.
  void announcementsAccepted(const QList<AcceptedAnnouncement>& batch);
  void foundCountChanged(int count, const QString& text);
  // The unit-life changes a tick saw (silent, heard again, address conflicts), in the order seen.
  void unitEventsReported(const QList<UnitEvent>& events);
  // A report is complete: a tick's after its last slice (and its unit-life changes and count), Stop's
  // and a restart's at once. Every poll tick ends in one, also when it accepted nothing.
  void reportFinished();
  // The accept limit was reached; polling has stopped.
  void acceptLimitReached();
  // Announcements were dropped on record `index` (by the kernel, or at the queue's cap); `total` counts
  // since its listener opened.
  void droppedChanged(int index, quint64 total);
  // Following the host: record `index` changed its status, is gone (its address left the host; it reads
  // nothing) or back.
  void adapterChanged(int index);
  // Following the host: a new address took record `index`, the next free one; it is listened to.
  void adapterAdded(int index);
  // The usable addresses without a record (the state's Skipped()) changed; after a restart: reported
  // when there are any.
  void adaptersSkipped();

 private:
  ListedAdapter Listed(int index) const;
  bool IsSkipped(int index) const;   // the state's record `index` is left out by the adapter choice
  bool IsReadable(int index) const;  // up, not gone and not skipped: the only records that are read
  bool IsFollowing() const;          // between a restart and Stop
  // Closes record `index`'s listener once it is skipped, or opens it afresh (watched while following)
  // once it is not.
  void ListenAsChosen(int index);
  void WatchListener(int index);
  void WatchListeners();
  void StopWatching();
  void ApplyAdapterChanges();
  // Keeps the state's record `index` in line with the engine's.
  void RememberAdapter(int index);
  void ReportSkipped(bool onlyOnChange);
  // Reads every readable record's socket into its queue, the table following the host first: a record
  // whose address has just left its link must not read what is still queued for it. What following
  // found is applied by the next tick or the host watch, never in the middle of a drain. Then accepts
  // what the records hold in arrival order (AcceptInArrivalOrder).
  struct Drained {
    int busiest = 0;           // the most datagrams one socket had waiting
    bool leftWaiting = false;  // some arrived after another socket was read: the next drain takes them
  };
  Drained DrainListeners();
  // Accepts what records `records` queued, in the order it arrived across them, up to what every one of
  // them has read: a later datagram of one socket waits until the others have been read past it.
  // Returns whether some waits.
  bool AcceptInArrivalOrder(std::span<const int> records);
  // Takes record `index`'s next datagram and accepts it when it is an announcement; false, taking
  // nothing, once the accept limit is reached.
  bool AcceptNext(int index);
  // On any listener's readiness and at the end of a rest: reads them all, then lets them rest.
  void DrainReady();
  // The listeners' readiness goes unwatched for `ms`; then DrainReady.
  void Rest(int ms);
  void Listen();
  // How long the listeners may rest after a read that found only a few datagrams: as long as every
  // watched socket's buffer holds twice what the busiest link brings meanwhile, at most kGatherMs; 0
  // when that is no longer than kBusyPauseMs.
  int TrickleRestMs() const;
  // Reports what was accepted and seen since the last report: the batch, the unit-life changes, the count.
  // `sliced`: a long batch is handed on a slice per event-loop turn, so that the listeners are read
  // between slices by their own readiness while the front ends write; otherwise (Stop, a restart)
  // everything goes at once. Whatever is left of an earlier report goes first, at once.
  enum class Pace { Sliced, AtOnce };
  void ReportAccepted(Pace pace);
  // Hands on the next slice of the report under way; when it was the last, the report's unit-life
  // changes and count follow. `pace` AtOnce: every slice left.
  void ContinueReport(Pace pace);
  void ReportDrops(int index);
  // At the accept limit: stops (and says so) the first time; true from then on.
  bool StopAtAcceptLimit();

  AdapterTable& m_table;
  AdapterListeners& m_listeners;
  AdapterFilter m_adapterFilter;  // the user's choice, as the table has it
  SoundPlayer* m_sound;
  std::unique_ptr<ScanTimers> m_timers;
  std::array<std::unique_ptr<QSocketNotifier>, kMaxAdapters> m_notifiers;  // by record, for readable records
  // A drain that read this many datagrams from one socket found it busy; the listeners then rest
  // kBusyPauseMs.
  static constexpr int kBusyDrain = 32;
  static constexpr int kBusyPauseMs = 1;
  // After a read that found only a few, they rest up to this long (see TrickleRestMs).
  static constexpr int kGatherMs = 10;
  // What the busiest link this host delivers brings a socket per millisecond: 150 datagrams at the
  // 2 KiB or so of buffer each takes.
  static constexpr int kPeakBytesPerMs = 150 * 2048;
  std::array<int, kMaxAdapters> m_longestRestMs{};  // by record: TrickleRestMs for its socket alone
  QTimer m_rest;
  std::unique_ptr<QSocketNotifier> m_hostWatch;  // the host's change notifications, from restart to Stop
  Announcement m_received;                       // reused by every read so that its text keeps its storage
  // A report hands on at most this many announcements per event-loop turn.
  static constexpr qsizetype kReportSlice = 4096;
  // Accepted and seen since the last report, and the report under way: what the listeners accept
  // between its slices goes to the next report. The lists swap at each report and keep their capacity.
  QList<AcceptedAnnouncement> m_batch, m_report;
  QList<UnitEvent> m_events, m_reportEvents;
  qsizetype m_reportHandedOn = 0;  // announcements of m_report handed on so far
  int m_reportFoundCount = 0;      // the found-unit count when the report under way was taken
  int m_reportedFoundCount = 0;    // the count last reported
  QTimer m_nextSlice;
  std::vector<int> m_becameSilent;  // reused by every tick
  ScanState m_state;
  std::optional<std::int64_t> m_acceptLimit;
  std::int64_t m_acceptedTotal = 0;
  bool m_acceptLimitReported = false;
};
