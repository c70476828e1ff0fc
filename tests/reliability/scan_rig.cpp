/*
 * Records what the scan core's signals report and runs the Qt event loop that its timers and
 * socket notifiers need. Handlers connected in the constructor copy each report into the member
 * lists, which the const queries then filter or sum. The restart count stamps heard rows and drop
 * totals, so different restarts stay apart.
 */
#include "scan_rig.h"

#include <QEventLoop>
#include <QTimer>

ScanRig::ScanRig() {
  CKeloScanCore* core = &m_session.Core();
  QObject::connect(core, &CKeloScanCore::restarted, [this] {
    ++m_restarts;
    // A restart that finds no adapter emits no adaptersListed, so the listing before it would
    // otherwise remain.
    m_latestListing.clear();
  });
  QObject::connect(core, &CKeloScanCore::adaptersListed,
                   [this, core] { m_latestListing = core->State().Adapters(); });
  QObject::connect(
      core, &CKeloScanCore::announcementsAccepted, [this](const QList<AcceptedAnnouncement>& batch) {
        // accepted.text is a view, so the row takes its own copy of the characters.
        for (const AcceptedAnnouncement& accepted : batch)
          m_heard.push_back(Heard{Restarts(), accepted.adapterIndex,
                                  Announcement{std::string(accepted.text), accepted.unitAddress,
                                               accepted.serialNumber, accepted.unitId, accepted.received},
                                  accepted.isNew});
      });
  QObject::connect(core, &CKeloScanCore::droppedChanged, [this](int index, quint64 total) {
    // The signal carries a running total, which replaces the last one: 5 then 8 on a record counts
    // as 8, and 2 more after a restart makes ReportedDrops 10.
    m_drops[{Restarts(), index}] = total;
  });
  QObject::connect(core, &CKeloScanCore::adapterChanged, [this, core](int index) {
    const ListedAdapter& adapter = *core->State().Adapter(index);
    m_changed.emplace_back(adapter, adapter.gone);
  });
  QObject::connect(core, &CKeloScanCore::adapterAdded,
                   [this, core](int index) { m_added.push_back(*core->State().Adapter(index)); });
  QObject::connect(core, &CKeloScanCore::adaptersSkipped,
                   [this, core] { m_skipped.push_back(core->State().Skipped()); });
}

ScanRig::~ScanRig() = default;

void ScanRig::RunFor(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

bool ScanRig::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  // With the loop as receiver, a timeout still pending after an early finish is dropped when the
  // loop is destroyed.
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  loop.exec();
  // Asked once more because the timeout can fall between two checks; done must bear repeated
  // calls.
  return done();
}

std::vector<int> ScanRig::SerialsOf(std::uint32_t unitAddress, int fromRestart) const {
  std::vector<int> serials;
  for (const Heard& heard : m_heard)
    if (heard.restart >= fromRestart && heard.announcement.unitAddress == unitAddress)
      serials.push_back(heard.announcement.serialNumber);
  return serials;
}

int ScanRig::CountHeardOn(int adapterIndex, int fromRestart) const {
  int count = 0;
  for (const Heard& heard : m_heard)
    if (heard.restart >= fromRestart && heard.adapterIndex == adapterIndex) ++count;
  return count;
}

std::uint64_t ScanRig::ReportedDrops() const {
  std::uint64_t total = 0;
  for (const auto& [key, drops] : m_drops) total += drops;
  return total;
}

void ScanRig::ForgetReported() {
  // m_drops and m_restarts stay, so the drop sum and the restart numbers run on.
  m_heard = {};
  m_changed = {};
  m_added = {};
  m_skipped = {};
}
