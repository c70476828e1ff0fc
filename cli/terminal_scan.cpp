#include "terminal_scan.h"

#include <algorithm>

#include "display_text.h"

TerminalScan::TerminalScan(CKeloScanCore& core, ScanWriter& writer, std::optional<std::int64_t> countLimit,
                           std::function<void()> onLimitReached, Clock clock, std::FILE* notices)
    : m_core(core),
      m_writer(writer),
      m_countLimit(countLimit),
      m_onLimitReached(std::move(onLimitReached)),
      m_clock(std::move(clock)),
      m_notices(notices) {
  QObject::connect(&core, &CKeloScanCore::restarted, &core, [this] { OnRestarted(); });
  QObject::connect(&core, &CKeloScanCore::adaptersListed, &core,
                   [this](const QList<ListedAdapter>& adapters) { m_writer.Adapters(adapters); });
  QObject::connect(&core, &CKeloScanCore::announcementsAccepted, &core,
                   [this](const QList<AcceptedAnnouncement>& batch) { OnAccepted(batch); });
  QObject::connect(&core, &CKeloScanCore::droppedChanged, &core,
                   [this](int index, quint64 total) { m_writer.Dropped(index, total); });
  QObject::connect(
      &core, &CKeloScanCore::adapterChanged, &core,
      [this](const ListedAdapter& adapter, bool gone) { m_writer.AdapterChanged(adapter, gone); });
  QObject::connect(&core, &CKeloScanCore::adapterAdded, &core,
                   [this](const ListedAdapter& adapter) { m_writer.AdapterAdded(adapter); });
  QObject::connect(&core, &CKeloScanCore::adaptersSkipped, &core,
                   [this](const std::vector<SkippedAddress>& skipped) { OnSkipped(skipped); });
}

void TerminalScan::OnSkipped(const std::vector<SkippedAddress>& skipped) {
  m_writer.AdaptersSkipped(skipped);
  if (skipped.empty() || m_notices == nullptr) return;
  std::fprintf(m_notices, "keloscanner: %s\n", NotScannedText(skipped).c_str());
  std::fflush(m_notices);
}

void TerminalScan::Finish() {
  // One last tick, so that what arrived since the previous one (and the latest drop count) is shown.
  if (m_core.IsPolling()) m_core.PollAnnouncements();
  m_core.OnBnClickedStop();
  m_writer.Summary(m_found);
}

void TerminalScan::OnRestarted() {
  m_found.clear();
  // A restart that finds no adapter lists none; say so rather than stay silent.
  if (m_core.m_nAdapterCount == 0) m_writer.Adapters({});
}

void TerminalScan::OnAccepted(const QList<AcceptedAnnouncement>& batch) {
  if (m_limitReached) return;
  std::span<const AcceptedAnnouncement> shown(batch.constData(), static_cast<std::size_t>(batch.size()));
  if (m_countLimit) {
    const std::int64_t room = *m_countLimit - m_accepted;
    shown = shown.first(static_cast<std::size_t>(std::min<std::int64_t>(room, batch.size())));
  }

  const QDateTime heard = m_clock();
  for (const AcceptedAnnouncement& accepted : shown) {
    if (accepted.isNew) m_found.push_back(FoundUnit{accepted.adapterIndex, accepted.announcement, heard});
  }
  m_accepted += static_cast<std::int64_t>(shown.size());
  m_writer.Announcements(shown, heard);

  if (m_countLimit && m_accepted >= *m_countLimit) {
    m_limitReached = true;
    m_core.OnBnClickedStop();
    m_onLimitReached();
  }
}
