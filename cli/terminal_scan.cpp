/*
 * Forwards the scan core's signals to a writer and closes the run with a summary. The slots read
 * the core's state when a signal arrives and hand it on beside the reported batch, index or total.
 * Unit events reach the writer first and then the optional listener. Finish works in a fixed
 * order: restart if none was seen, poll once more, stop, collect drops and missing units, write.
 */
#include "terminal_scan.h"

#include "display_text.h"

TerminalScan::TerminalScan(CKeloScanCore& core, ScanWriter& writer, std::optional<std::int64_t> countLimit,
                           std::function<void()> onLimitReached, Clock clock, std::FILE* notices)
    : m_core(core), m_writer(writer), m_clock(std::move(clock)), m_notices(notices) {
  // With no limit given the core's accept limit is left as it was.
  if (countLimit) core.SetAcceptLimit(*countLimit);
  QObject::connect(&core, &CKeloScanCore::restarted, &m_context, [this] { OnRestarted(); });
  QObject::connect(&core, &CKeloScanCore::adaptersListed, &m_context,
                   [this] { m_writer.Adapters(m_core.State()); });
  QObject::connect(&core, &CKeloScanCore::announcementsAccepted, &m_context,
                   [this](const QList<AcceptedAnnouncement>& batch) {
                     m_writer.Announcements(m_core.State(),
                                            {batch.constData(), static_cast<std::size_t>(batch.size())},
                                            m_clock());
                   });
  QObject::connect(
      &core, &CKeloScanCore::unitEventsReported, &m_context, [this](const QList<UnitEvent>& events) {
        // The span borrows the list's storage and is good only during this call; a listener that
        // wants the events later has to copy them.
        const std::span<const UnitEvent> all{events.constData(), static_cast<std::size_t>(events.size())};
        // One clock reading serves both receivers, so they stamp the same events with the same
        // time.
        const QDateTime time = m_clock();
        m_writer.UnitEvents(m_core.State(), all, time);
        if (m_unitEventsListener) m_unitEventsListener(m_core.State(), all, time);
      });
  QObject::connect(&core, &CKeloScanCore::droppedChanged, &m_context,
                   [this](int index, quint64 total) { m_writer.Dropped(m_core.State(), index, total); });
  QObject::connect(&core, &CKeloScanCore::acceptLimitReached, &m_context, std::move(onLimitReached));
  QObject::connect(&core, &CKeloScanCore::adapterChanged, &m_context,
                   [this](int index) { m_writer.AdapterChanged(m_core.State(), index); });
  QObject::connect(&core, &CKeloScanCore::adapterAdded, &m_context,
                   [this](int index) { m_writer.AdapterAdded(m_core.State(), index); });
  QObject::connect(&core, &CKeloScanCore::adaptersSkipped, &m_context, [this] { OnSkipped(); });
}

void TerminalScan::OnSkipped() {
  const std::vector<SkippedAddress>& skipped = m_core.State().Skipped();
  m_writer.AdaptersSkipped(m_core.State());
  // The writer has been told even of an empty list; the notice needs something to name and a
  // stream to go to.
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
  // Filled in adapter order, so a position in the list is the adapter's index: {0, 7} means seven
  // drops on adapter 1.
  for (int index = 0; index < m_core.State().AdapterCount(); ++index)
    end.dropped.push_back(m_core.State().ReportedDrops(index));
  if (m_missingUnits) end.missing = m_missingUnits();
  m_writer.Summary(m_core.State(), end);
}

void TerminalScan::OnRestarted() {
  m_restarted = true;
  // A restart that finds no adapter lists none; say so rather than stay silent.
  if (m_core.State().AdapterCount() == 0) m_writer.Adapters(m_core.State());
}
