#include "scan_rig.h"

#include <QEventLoop>
#include <QTimer>

ScanRig::ScanRig() : m_service(std::make_unique<CKeloRemoteService>()) {
  g_pRemoteService = m_service.get();
  m_core = std::make_unique<CKeloScanCore>(m_engine, nullptr);
  QObject::connect(m_core.get(), &CKeloScanCore::restarted, [this] { m_listings.emplace_back(); });
  QObject::connect(m_core.get(), &CKeloScanCore::adaptersListed,
                   [this](const QList<ListedAdapter>& adapters) { m_listings.back() = adapters; });
  QObject::connect(
      m_core.get(), &CKeloScanCore::announcementsAccepted, [this](const QList<AcceptedAnnouncement>& batch) {
        for (const AcceptedAnnouncement& accepted : batch)
          m_heard.push_back(Heard{Restarts(), accepted.adapterIndex, accepted.announcement, accepted.isNew});
      });
  QObject::connect(m_core.get(), &CKeloScanCore::droppedChanged, [this](int index, quint64 total) {
    m_drops[{Restarts(), index}] = total;
  });
  QObject::connect(
      m_core.get(), &CKeloScanCore::adapterChanged,
      [this](const ListedAdapter& adapter, bool gone) { m_changed.emplace_back(adapter, gone); });
  QObject::connect(m_core.get(), &CKeloScanCore::adapterAdded,
                   [this](const ListedAdapter& adapter) { m_added.push_back(adapter); });
  QObject::connect(m_core.get(), &CKeloScanCore::adaptersSkipped,
                   [this](const std::vector<SkippedAddress>& skipped) { m_skipped.push_back(skipped); });
}

ScanRig::~ScanRig() {
  m_core.reset();
  m_service.reset();  // closes the listeners and clears g_pRemoteService
}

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
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  loop.exec();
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
  m_heard = {};
  m_changed = {};
  m_added = {};
  m_skipped = {};
}
