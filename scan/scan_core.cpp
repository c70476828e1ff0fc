#include "scan_core.h"

#include <QSocketNotifier>

QString FoundCountText(int count) {
  return QStringLiteral(" Found Units = %1").arg(count);
}

CKeloScanCore::CKeloScanCore(ScanEngine& engine, SoundPlayer* sound, std::unique_ptr<ScanTimers> timers,
                             QObject* parent)
    : QObject(parent), m_engine(engine), m_sound(sound), m_timers(std::move(timers)) {
  if (!m_timers) m_timers = MakeQtScanTimers([this](int id) { OnTimer(id); });
}

CKeloScanCore::~CKeloScanCore() = default;

void CKeloScanCore::Start() {
  m_timers->SetTimer(TIMER_AUTOSTART, kTimerPeriodMs);
}

bool CKeloScanCore::IsPolling() const {
  return m_timers->IsActive(TIMER_POLL);
}

quint64 CKeloScanCore::ReportedDrops(int index) const {
  const auto at = static_cast<std::size_t>(index);
  return at < m_reportedDrops.size() ? m_reportedDrops[at] : 0;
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
  m_nAdapterCount = m_engine.EnumerateAdapters();
  emit restarted();

  m_nFoundCount = 0;
  m_registry.Clear();
  m_adapters.clear();
  m_reportedDrops.assign(m_nAdapterCount, 0);
  emit foundCountChanged(0, FoundCountText(0));
  if (m_nAdapterCount == 0) return;

  QList<ListedAdapter>& adapters = m_adapters;
  adapters.reserve(m_nAdapterCount);
  for (int i = 0; i < m_nAdapterCount; ++i) {
    adapters.append(ListedAdapter{i, m_engine.AdapterAddress(i), m_engine.AdapterDescription(i),
                                  m_engine.AdapterStatus(i)});
    // A listener that fails to open leaves a record that never yields anything.
    m_engine.OpenAdapterListener(i);
  }
  emit adaptersListed(adapters);

  WatchListeners();
  m_timers->SetTimer(TIMER_POLL, kTimerPeriodMs);
}

void CKeloScanCore::OnBnClickedStop() {
  m_timers->KillTimer(TIMER_POLL);
  StopWatching();
}

void CKeloScanCore::PollAnnouncements() {
  const bool playSound = m_bPlaySound;
  const int countBefore = m_nFoundCount;
  for (int i = 0; i < m_nAdapterCount; ++i) {
    if (m_engine.AdapterStatus(i) != 1) continue;
    // Picks up whatever arrived since the socket last reported readiness.
    m_engine.DrainAdapterListener(i);
    AcceptQueued(i, playSound);
    ReportDrops(i);
  }

  m_becameSilent.clear();
  m_registry.CheckSilence(Now().monotonicMs, m_becameSilent);
  for (const int unit : m_becameSilent) m_events.append(UnitEvent{UnitEvent::Kind::Silent, unit});

  if (!m_batch.isEmpty()) {
    emit announcementsAccepted(m_batch);
    m_batch.clear();  // keeps the capacity for the next tick
  }
  if (!m_events.isEmpty()) {
    emit unitEventsReported(m_events);
    m_events.clear();
  }
  if (m_nFoundCount != countBefore) emit foundCountChanged(m_nFoundCount, FoundCountText(m_nFoundCount));
  if (m_acceptLimit && m_acceptedTotal >= *m_acceptLimit) {
    OnBnClickedStop();
    emit acceptLimitReached();
  }
}

void CKeloScanCore::AcceptQueued(int index, bool playSound) {
  while (!m_acceptLimit || m_acceptedTotal < *m_acceptLimit) {
    const ReceiveOutcome outcome = m_engine.ReceiveAnnouncement(index, m_received);
    if (outcome == ReceiveOutcome::NothingLeft) return;
    if (outcome == ReceiveOutcome::NotAnnouncement) continue;

    if (playSound && m_sound) m_sound->Play();
    const UnitRegistry::Heard heard = RegisterFoundUnit(index, m_received);
    ++m_acceptedTotal;
    m_batch.append(AcceptedAnnouncement{index, m_received, heard.isNew, m_nFoundCount});
    if (heard.heardAgain)
      m_events.append(UnitEvent{UnitEvent::Kind::HeardAgain, heard.unit, heard.silentForMs});
    if (heard.newPair) {
      m_events.append(UnitEvent{UnitEvent::Kind::AddressConflict, heard.unit, 0,
                                static_cast<int>(m_registry.Pairs(heard.unit).size())});
    }
  }
}

void CKeloScanCore::ReportDrops(int index) {
  const quint64 total = m_engine.DroppedCount(index);
  if (total <= m_reportedDrops[index]) return;
  m_reportedDrops[index] = total;
  emit droppedChanged(index, total);
}

UnitRegistry::Heard CKeloScanCore::RegisterFoundUnit(int adapterIndex, const Announcement& announcement) {
  const UnitRegistry::Heard heard = m_registry.Hear(adapterIndex, announcement);
  m_nFoundCount = m_registry.Count();
  return heard;
}

void CKeloScanCore::SetSilenceThreshold(std::optional<std::chrono::milliseconds> threshold) {
  m_registry.SetFixedThreshold(threshold ? std::optional<std::int64_t>(threshold->count()) : std::nullopt);
}

std::optional<std::chrono::milliseconds> CKeloScanCore::SilenceThreshold() const {
  const auto fixed = m_registry.FixedThreshold();
  return fixed ? std::optional(std::chrono::milliseconds(*fixed)) : std::nullopt;
}

void CKeloScanCore::WatchListeners() {
  for (int i = 0; i < m_nAdapterCount; ++i) {
    if (m_engine.AdapterStatus(i) != 1) continue;
    const int socket = m_engine.AdapterSocket(i);
    if (socket < 0) continue;
    auto notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this,
            [this, i] { m_engine.DrainAdapterListener(i); });
    m_notifiers.push_back(std::move(notifier));
  }
}

void CKeloScanCore::StopWatching() {
  m_notifiers.clear();
}
