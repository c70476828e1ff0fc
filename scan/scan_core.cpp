#include "scan_core.h"

#include <QSocketNotifier>
#include <algorithm>
#include <limits>

#include "arrival_merge.h"

QString FoundCountText(int count) {
  return QStringLiteral(" Found Units = %1").arg(count);
}

CKeloScanCore::CKeloScanCore(AdapterTable& table, AdapterListeners& listeners, SoundPlayer* sound,
                             std::unique_ptr<ScanTimers> timers, QObject* parent)
    : QObject(parent), m_table(table), m_listeners(listeners), m_sound(sound), m_timers(std::move(timers)) {
  if (!m_timers) m_timers = MakeQtScanTimers([this](int id) { OnTimer(id); });
  m_rest.setSingleShot(true);
  m_rest.setTimerType(Qt::PreciseTimer);
  connect(&m_rest, &QTimer::timeout, this, &CKeloScanCore::DrainReady);
  m_nextSlice.setSingleShot(true);
  m_nextSlice.setInterval(0);
  connect(&m_nextSlice, &QTimer::timeout, this, [this] { ContinueReport(Pace::Sliced); });
}

CKeloScanCore::~CKeloScanCore() = default;

void CKeloScanCore::Start() {
  m_timers->SetTimer(TIMER_AUTOSTART, kTimerPeriodMs);
}

bool CKeloScanCore::IsPolling() const {
  return m_timers->IsActive(TIMER_POLL);
}

void CKeloScanCore::OnTimer(int id) {
  if (id == TIMER_AUTOSTART) {
    m_timers->KillTimer(TIMER_AUTOSTART);
    OnBnClickedRestart();
  } else if (id == TIMER_POLL) {
    PollAnnouncements();
  }
}

void CKeloScanCore::OnBnClickedRestart() {
  m_timers->KillTimer(TIMER_POLL);
  // Before enumerating: the engine closes or reopens the sockets the notifiers watch.
  StopWatching();
  // What the drains accepted since the last tick has sounded and counts towards the limit: it is
  // reported, under the records it was heard on, before the lists start afresh.
  ReportAccepted(Pace::AtOnce);
  // Once the limit is reached the scan is over; a restart would only empty what its end shows.
  if (StopAtAcceptLimit()) return;
  const int adapterCount = m_table.EnumerateAdapters();
  // Listeners of records beyond the new count would go on taking in what their old adapters hear.
  for (int i = adapterCount; i < kMaxAdapters; ++i) m_listeners.CloseAdapterListener(i);

  m_reportedFoundCount = 0;
  // Before the registry: the batches view its texts.
  m_batch.clear();
  m_report.clear();
  m_reportHandedOn = 0;
  m_events.clear();
  m_state.m_units.Clear();
  m_state.m_adapters.clear();
  m_state.m_adapters.reserve(adapterCount);
  for (int i = 0; i < adapterCount; ++i) m_state.m_adapters.append(Listed(i));
  m_state.m_reportedDrops.assign(kMaxAdapters, 0);
  m_state.m_skipped.clear();
  emit restarted();
  emit foundCountChanged(0, FoundCountText(0));

  if (adapterCount > 0) {
    // A listener that fails to open leaves a record that never yields anything.
    for (int i = 0; i < adapterCount; ++i) {
      if (!IsSkipped(i)) m_listeners.OpenAdapterListener(i);
    }
    emit adaptersListed();
  }
  ReportSkipped(false);

  // The host is followed from now on, even with no record yet: an address that appears takes one.
  if (const int watch = m_table.GetAdapterWatchSocket(); watch >= 0) {
    m_hostWatch = std::make_unique<QSocketNotifier>(watch, QSocketNotifier::Read);
    connect(m_hostWatch.get(), &QSocketNotifier::activated, this, &CKeloScanCore::FollowAdapters);
  }
  if (adapterCount == 0) return;
  WatchListeners();
  m_timers->SetTimer(TIMER_POLL, kTimerPeriodMs);
}

void CKeloScanCore::OnBnClickedStop() {
  m_timers->KillTimer(TIMER_POLL);
  StopWatching();
  ReportAccepted(Pace::AtOnce);
}

void CKeloScanCore::PollAnnouncements() {
  // Changes that following the host before the drains found since the last tick.
  ApplyAdapterChanges();
  // Picks up whatever arrived since the sockets last reported readiness.
  if (DrainListeners().leftWaiting && !m_rest.isActive()) Rest(kBusyPauseMs);
  for (int i = 0; i < m_state.AdapterCount(); ++i) {
    if (IsReadable(i)) ReportDrops(i);
  }

  m_becameSilent.clear();
  m_state.m_units.CheckSilence(Now().monotonicMs, m_becameSilent);
  for (const int unit : m_becameSilent) m_events.append(UnitEvent{UnitEvent::Kind::Silent, unit});

  ReportAccepted(Pace::Sliced);
  StopAtAcceptLimit();
}

bool CKeloScanCore::StopAtAcceptLimit() {
  if (!m_acceptLimit || m_acceptedTotal < *m_acceptLimit) return false;
  if (!m_acceptLimitReported) {
    m_acceptLimitReported = true;
    OnBnClickedStop();
    emit acceptLimitReached();
  }
  return true;
}

void CKeloScanCore::ReportAccepted(Pace pace) {
  // A front end that stops or restarts the scan while it takes a slice finishes the report there.
  if (m_reportHandedOn < m_report.size() || !m_reportEvents.isEmpty()) ContinueReport(Pace::AtOnce);
  m_report.clear();
  m_reportEvents.clear();
  m_reportHandedOn = 0;
  m_batch.swap(m_report);
  m_events.swap(m_reportEvents);
  m_reportFoundCount = m_state.FoundCount();
  ContinueReport(pace);
}

void CKeloScanCore::ContinueReport(Pace pace) {
  while (m_reportHandedOn < m_report.size()) {
    const qsizetype from = m_reportHandedOn;
    const qsizetype count = std::min(kReportSlice, m_report.size() - from);
    m_reportHandedOn = from + count;
    // A copy that shares the list's storage: a front end that stops the scan from its slot swaps the
    // lists, and must not take the slice away from under the slots still to run.
    const QList<AcceptedAnnouncement> slice =
        from == 0 && count == m_report.size() ? m_report : m_report.mid(from, count);
    emit announcementsAccepted(slice);
    if (pace == Pace::Sliced && m_reportHandedOn < m_report.size()) {
      m_nextSlice.start();
      return;
    }
  }
  m_nextSlice.stop();
  if (!m_reportEvents.isEmpty()) {
    const QList<UnitEvent> events = std::exchange(m_reportEvents, {});
    emit unitEventsReported(events);
  }
  if (m_reportFoundCount != m_reportedFoundCount) {
    m_reportedFoundCount = m_reportFoundCount;
    emit foundCountChanged(m_reportedFoundCount, FoundCountText(m_reportedFoundCount));
  }
  emit reportFinished();
}

bool CKeloScanCore::AcceptInArrivalOrder(std::span<const int> records) {
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
  for (const int index : records) until = std::min(until, m_listeners.ReadUntil(index));
  return MergeInArrivalOrder(
      records, until, [this](int index) { return m_listeners.NextArrival(index); },
      [this](int index) { return AcceptNext(index); });
}

bool CKeloScanCore::AcceptNext(int index) {
  if (m_acceptLimit && m_acceptedTotal >= *m_acceptLimit) return false;
  if (m_listeners.ReceiveAnnouncement(index, m_received) != ReceiveOutcome::Decoded) return true;

  if (m_bPlaySound && m_sound) m_sound->Play();
  const UnitRegistry::Heard heard = RegisterFoundUnit(index, m_received);
  ++m_acceptedTotal;
  const UnitRegistry& units = m_state.m_units;
  const std::uint32_t textId = units.Unit(heard.unit).latestTextId;
  m_batch.append(AcceptedAnnouncement{index, m_received.unitAddress, m_received.serialNumber,
                                      m_received.unitId, m_received.received, units.Text(textId), textId,
                                      heard.unit, heard.isNew, units.Count()});
  if (heard.heardAgain)
    m_events.append(UnitEvent{UnitEvent::Kind::HeardAgain, heard.unit, heard.silentForMs});
  if (heard.newPair) {
    m_events.append(
        UnitEvent{UnitEvent::Kind::AddressConflict, heard.unit, 0, m_state.m_units.PairCount(heard.unit)});
  }
  return true;
}

void CKeloScanCore::ReportDrops(int index) {
  const quint64 total = m_listeners.ReadDroppedCount(index);
  if (total <= m_state.m_reportedDrops[index]) return;
  m_state.m_reportedDrops[index] = total;
  emit droppedChanged(index, total);
}

UnitRegistry::Heard CKeloScanCore::RegisterFoundUnit(int adapterIndex, const Announcement& announcement) {
  return m_state.m_units.Hear(adapterIndex, announcement);
}

void CKeloScanCore::SetSilenceThreshold(std::optional<std::chrono::milliseconds> threshold) {
  m_state.m_units.SetFixedThreshold(threshold ? std::optional<std::int64_t>(threshold->count())
                                              : std::nullopt);
}

std::optional<std::chrono::milliseconds> CKeloScanCore::SilenceThreshold() const {
  const auto fixed = m_state.m_units.FixedThreshold();
  return fixed ? std::optional(std::chrono::milliseconds(*fixed)) : std::nullopt;
}

ListedAdapter CKeloScanCore::Listed(int index) const {
  const std::uint32_t address = m_table.AdapterAddress(index);
  std::string name = m_table.AdapterName(index);
  const bool skipped = !m_adapterFilter.Admits(name, address);
  return ListedAdapter{index,
                       address,
                       m_table.GetAdapterDescription(index),
                       m_table.AdapterStatus(index),
                       name,
                       m_table.AdapterGone(index),
                       skipped};
}

bool CKeloScanCore::IsSkipped(int index) const {
  const ListedAdapter* adapter = m_state.Adapter(index);
  return adapter != nullptr && adapter->skipped;
}

bool CKeloScanCore::IsReadable(int index) const {
  return m_table.AdapterStatus(index) == 1 && !m_table.AdapterGone(index) && !IsSkipped(index);
}

bool CKeloScanCore::IsFollowing() const {
  return IsPolling() || m_hostWatch != nullptr;
}

void CKeloScanCore::SetAdapterFilter(const AdapterFilter& filter) {
  m_adapterFilter = filter;
  m_table.SetAdapterFilter(filter);
  for (int index = 0; index < m_state.AdapterCount(); ++index) {
    const bool wasSkipped = IsSkipped(index);
    RememberAdapter(index);
    if (IsSkipped(index) == wasSkipped) continue;
    ListenAsChosen(index);
    emit adapterChanged(index);
  }
  // Addresses the choice lets in now take the next free records.
  if (IsFollowing()) ApplyAdapterChanges();
}

void CKeloScanCore::ListenAsChosen(int index) {
  // The notifier goes before the socket it watches is closed or opened afresh.
  m_notifiers[index].reset();
  if (m_state.m_adapters[index].gone) return;
  if (IsSkipped(index)) {
    m_listeners.CloseAdapterListener(index);
  } else {
    m_listeners.OpenAdapterListener(index);
    if (IsFollowing()) WatchListener(index);
  }
}

void CKeloScanCore::WatchListener(int index) {
  m_notifiers[index].reset();
  if (!IsReadable(index)) return;
  const int socket = m_listeners.GetAdapterSocket(index);
  if (socket < 0) return;
  const int rest = m_listeners.ReceiveBufferBytes(index) / (2 * kPeakBytesPerMs);
  m_longestRestMs[index] = std::min(rest, kGatherMs);
  m_notifiers[index] = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
  m_notifiers[index]->setEnabled(!m_rest.isActive());
  connect(m_notifiers[index].get(), &QSocketNotifier::activated, this, &CKeloScanCore::DrainReady);
}

CKeloScanCore::Drained CKeloScanCore::DrainListeners() {
  m_table.FollowHostChanges();
  std::array<int, kMaxAdapters> readable{};
  std::size_t count = 0;
  Drained drained;
  for (int i = 0; i < m_state.AdapterCount(); ++i) {
    if (!IsReadable(i)) continue;
    drained.busiest = std::max(drained.busiest, m_listeners.DrainAdapterListener(i));
    readable[count++] = i;
  }
  drained.leftWaiting = AcceptInArrivalOrder(std::span<const int>(readable.data(), count));
  return drained;
}

// What a drain reads is accepted there and then, while its bytes are still in the cache: the tick is
// left only to report it, so that the window's thread never spends a whole period's work at once.
// Every socket is read on any wakeup, so that what arrived on one adapter is never accepted after what
// arrived later on another. After a read the listeners rest together, so that the next read takes what
// gathered meanwhile in one go rather than waking for every datagram: a wakeup costs far more than
// reading one more datagram. A read that found a full batch on one socket rests kBusyPauseMs; one that
// found only a few rests longer, if every buffer has room for that (TrickleRestMs). Announcements are
// reported by the tick either way, which reads the sockets itself; a rest only makes them reach the
// registry and the sound up to its length later.
void CKeloScanCore::DrainReady() {
  const Drained drained = DrainListeners();
  int rest = drained.busiest >= kBusyDrain ? kBusyPauseMs : drained.busiest > 0 ? TrickleRestMs() : 0;
  if (rest == 0 && drained.leftWaiting) rest = kBusyPauseMs;
  if (rest > 0) {
    Rest(rest);
  } else {
    Listen();
  }
}

void CKeloScanCore::Rest(int ms) {
  for (auto& notifier : m_notifiers) {
    if (notifier) notifier->setEnabled(false);
  }
  m_rest.start(ms);
}

void CKeloScanCore::Listen() {
  for (auto& notifier : m_notifiers) {
    if (notifier) notifier->setEnabled(true);
  }
}

int CKeloScanCore::TrickleRestMs() const {
  int rest = kGatherMs;
  for (int index = 0; index < kMaxAdapters; ++index) {
    if (m_notifiers[index]) rest = std::min(rest, m_longestRestMs[index]);
  }
  return rest > kBusyPauseMs ? rest : 0;
}

void CKeloScanCore::WatchListeners() {
  for (int i = 0; i < m_state.AdapterCount(); ++i) WatchListener(i);
}

void CKeloScanCore::StopWatching() {
  m_rest.stop();
  m_hostWatch.reset();
  for (auto& notifier : m_notifiers) notifier.reset();
}

void CKeloScanCore::FollowAdapters() {
  if (!m_hostWatch) return;  // stopped: nothing is followed until the next restart
  m_table.FollowHostChanges();
  ApplyAdapterChanges();
}

void CKeloScanCore::ApplyAdapterChanges() {
  for (const AdapterChange& change : m_table.TakeAdapterChanges()) {
    const int index = change.index;
    // First: whether the record is skipped follows its link, which may be another one or renamed.
    const bool wasSkipped = IsSkipped(index);
    RememberAdapter(index);
    switch (change.kind) {
      case AdapterChange::Kind::Gone:
        // The notifier goes before the socket it watches is closed.
        m_notifiers[index].reset();
        m_listeners.CloseAdapterListener(index);
        break;
      case AdapterChange::Kind::Back:
        m_notifiers[index].reset();
        if (!IsSkipped(index)) {
          m_listeners.OpenAdapterListener(index);
          WatchListener(index);
        }
        break;
      case AdapterChange::Kind::Status:
        if (IsSkipped(index) != wasSkipped)
          ListenAsChosen(index);
        else
          WatchListener(index);
        break;
      case AdapterChange::Kind::Added:
        m_state.m_reportedDrops[index] = 0;
        if (!IsSkipped(index)) {
          m_listeners.OpenAdapterListener(index);
          WatchListener(index);
        }
        break;
    }
    if (change.kind == AdapterChange::Kind::Added) {
      emit adapterAdded(index);
      if (!m_timers->IsActive(TIMER_POLL)) m_timers->SetTimer(TIMER_POLL, kTimerPeriodMs);
    } else {
      emit adapterChanged(index);
    }
    // What arrived before the notifier was armed is picked up by the next tick's drain.
  }
  ReportSkipped(true);
}

void CKeloScanCore::RememberAdapter(int index) {
  QList<ListedAdapter>& adapters = m_state.m_adapters;
  // Records are added in order, each taking the next free number.
  while (adapters.size() <= index) adapters.append(Listed(static_cast<int>(adapters.size())));
  adapters[index] = Listed(index);
}

void CKeloScanCore::ReportSkipped(bool onlyOnChange) {
  std::vector<SkippedAddress> current = m_table.GetSkippedAddresses();
  if (onlyOnChange ? current == m_state.m_skipped : current.empty()) return;
  m_state.m_skipped = std::move(current);
  emit adaptersSkipped();
}
