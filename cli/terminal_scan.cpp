#include "terminal_scan.h"

#include "display_text.h"

TerminalScan::TerminalScan(CKeloScanCore& core, ScanWriter& writer, std::optional<std::int64_t> countLimit,
                           std::function<void()> onLimitReached, Clock clock, std::FILE* notices)
    : m_core(core), m_writer(writer), m_clock(std::move(clock)), m_notices(notices) {
  if (countLimit) core.SetAcceptLimit(*countLimit);
  writer.BetweenWrites([&core] { core.DrainListeners(); });
  QObject::connect(&core, &CKeloScanCore::restarted, &m_context, [this] { OnRestarted(); });
  QObject::connect(&core, &CKeloScanCore::adaptersListed, &m_context,
                   [this](const QList<ListedAdapter>& adapters) { m_writer.Adapters(adapters); });
  QObject::connect(
      &core, &CKeloScanCore::announcementsAccepted, &m_context,
      [this](const QList<AcceptedAnnouncement>& batch) {
        m_writer.Announcements({batch.constData(), static_cast<std::size_t>(batch.size())}, m_clock());
      });
  QObject::connect(&core, &CKeloScanCore::unitEventsReported, &m_context,
                   [this](const QList<UnitEvent>& events) {
                     m_writer.UnitEvents({events.constData(), static_cast<std::size_t>(events.size())},
                                         m_core.Units(), m_clock());
                   });
  QObject::connect(&core, &CKeloScanCore::droppedChanged, &m_context,
                   [this](int index, quint64 total) { m_writer.Dropped(index, total); });
  QObject::connect(&core, &CKeloScanCore::acceptLimitReached, &m_context, std::move(onLimitReached));
  QObject::connect(
      &core, &CKeloScanCore::adapterChanged, &m_context,
      [this](const ListedAdapter& adapter, bool gone) { m_writer.AdapterChanged(adapter, gone); });
  QObject::connect(&core, &CKeloScanCore::adapterAdded, &m_context,
                   [this](const ListedAdapter& adapter) { m_writer.AdapterAdded(adapter); });
  QObject::connect(&core, &CKeloScanCore::adaptersSkipped, &m_context,
                   [this](const std::vector<SkippedAddress>& skipped) { OnSkipped(skipped); });
}

TerminalScan::~TerminalScan() {
  m_writer.BetweenWrites(nullptr);
}

void TerminalScan::OnSkipped(const std::vector<SkippedAddress>& skipped) {
  m_writer.AdaptersSkipped(skipped);
  if (skipped.empty() || m_notices == nullptr) return;
  std::fprintf(m_notices, "keloscanner: %s\n", NotScannedText(skipped).c_str());
  std::fflush(m_notices);
}

void TerminalScan::Finish(RunEnd::Reason reason) {
  if (!m_restarted) m_core.OnBnClickedRestart();
  // One last tick, so that what arrived since the previous one (and the latest drop count) is shown.
  if (m_core.IsPolling()) m_core.PollAnnouncements();
  m_core.OnBnClickedStop();
  RunEnd end{reason, {}};
  for (int index = 0; index < m_core.m_nAdapterCount; ++index)
    end.dropped.push_back(m_core.ReportedDrops(index));
  m_writer.Summary(m_core.Units(), end);
}

void TerminalScan::OnRestarted() {
  m_restarted = true;
  // A restart that finds no adapter lists none; say so rather than stay silent.
  if (m_core.m_nAdapterCount == 0) m_writer.Adapters({});
}
