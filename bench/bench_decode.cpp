// The per-announcement work of the scanner: decoding plus the found-unit registry look-up, and the
// whole user-space road from the socket to a message log record.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "accepted_announcement.h"
#include "json_writer.h"
#include "lab.h"
#include "private_namespace.h"
#include "replay_engine.h"
#include "scan_core.h"
#include "scan_state_rig.h"
#include "scanner_session.h"
#include "simulated_units.h"
#include "unit_log_model.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelo::bench::AnnouncementDatagram;

constexpr int kKnownUnits = 10'000;

std::vector<std::vector<std::uint8_t>> Datagrams(int units) {
  std::vector<std::vector<std::uint8_t>> datagrams;
  datagrams.reserve(static_cast<std::size_t>(units));
  for (int unit = 0; unit < units; ++unit) datagrams.push_back(AnnouncementDatagram(unit));
  return datagrams;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// CPU time of the calling thread, user and kernel: unlike the wall clock it does not count the time
// other processes on this shared machine held the processor.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A scan core with an empty adapter table, for its registry alone.
struct IdleCore {
  kelo::bench::ReplayEngine engine{0};
  CKeloScanCore core{engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>()};
};

void BM_Decode(benchmark::State& state) {
  const auto datagrams = Datagrams(kKnownUnits);
  Announcement out;
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeAnnouncement(datagrams[next], out));
    benchmark::DoNotOptimize(out);
    if (++next == datagrams.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Decode);

// The decoded announcements of the simulated units, one each.
std::vector<Announcement> Decoded(int units) {
  std::vector<Announcement> decoded(static_cast<std::size_t>(units));
  for (int unit = 0; unit < units; ++unit)
    DecodeAnnouncement(AnnouncementDatagram(unit), decoded[static_cast<std::size_t>(unit)]);
  return decoded;
}

// The registry's work per announcement of a known unit, unit life included: look-up, last heard,
// count, adapters, the learned interval, the (serial, id) pair, the silence schedule. The 10,000 units
// take turns, each heard once a second on the clock the announcements carry.
// Goal: the unit-life bookkeeping adds under 50 ns to the plain look-up it replaced (3.3-3.4 ns).
void BM_RegisterKnownUnit(benchmark::State& state) {
  IdleCore idle;
  std::vector<Announcement> announcements = Decoded(kKnownUnits);
  for (std::size_t unit = 0; unit < announcements.size(); ++unit)
    idle.core.RegisterFoundUnit(static_cast<int>(unit % 4), announcements[unit]);
  std::size_t next = 0;
  std::int64_t tenthsOfMs = 0;
  for (auto _ : state) {
    Announcement& announcement = announcements[next];
    announcement.received = {1'700'000'000'000 + tenthsOfMs / 10, tenthsOfMs / 10};
    benchmark::DoNotOptimize(idle.core.RegisterFoundUnit(static_cast<int>(next % 4), announcement));
    ++tenthsOfMs;
    if (++next == announcements.size()) next = 0;
  }
  if (idle.core.State().FoundCount() != kKnownUnits)
    state.SkipWithError("the registry gained units it already knew");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterKnownUnit);

// Goal: under 100 ns per announcement with 10,000 units already found.
void BM_DecodeAndRegister(benchmark::State& state) {
  IdleCore idle;
  const auto datagrams = Datagrams(kKnownUnits);
  for (const Announcement& announcement : Decoded(kKnownUnits)) idle.core.RegisterFoundUnit(0, announcement);
  Announcement out;
  std::size_t next = 0;
  std::int64_t tenthsOfMs = 0;
  for (auto _ : state) {
    if (DecodeAnnouncement(datagrams[next], out)) {
      out.received = {1'700'000'000'000 + tenthsOfMs / 10, tenthsOfMs / 10};
      benchmark::DoNotOptimize(idle.core.RegisterFoundUnit(0, out));
    }
    ++tenthsOfMs;
    if (++next == datagrams.size()) next = 0;
  }
  if (idle.core.State().FoundCount() != kKnownUnits)
    state.SkipWithError("decoded addresses differ from the units sent");
  state.counters["known_units"] = idle.core.State().FoundCount();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndRegister);

// The poll tick's share of the road, without sockets: datagrams already read are decoded, registered
// (10,000 known units) and appended to a message log model by the scan core, 1,000 per tick.
void BM_QueuedToLogRecord(benchmark::State& state) {
  constexpr int kAdapters = 4;
  constexpr int kPerTick = 1000;
  kelo::bench::ReplayEngine engine(kAdapters);
  CKeloScanCore core(engine, engine, nullptr, std::make_unique<kelo::bench::StillTimers>());
  UnitLogModel log(UnitLogModel::Kind::Messages, core);
  QObject::connect(&core, &CKeloScanCore::announcementsAccepted, &log, &UnitLogModel::Add);
  core.OnBnClickedRestart();
  const auto datagrams = Datagrams(kKnownUnits);
  std::size_t nextUnit = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int j = 0; j < kPerTick; ++j) {
      engine.Queue(j % kAdapters, datagrams[nextUnit]);
      if (++nextUnit == datagrams.size()) nextUnit = 0;
    }
    state.ResumeTiming();
    core.PollAnnouncements();
  }
  if (log.rowCount() != state.iterations() * kPerTick) state.SkipWithError("the log does not hold every row");
  state.counters["log_rows"] = log.rowCount();
  state.counters["ns_per_ann"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPerTick,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kPerTick);
}
BENCHMARK(BM_QueuedToLogRecord)->Unit(benchmark::kMicrosecond);

// What the terminal mode adds per announcement with --json: one JSON line, formatted and written (to
// /dev/null here, so that only the formatting and the write call are counted).
void BM_JsonAnnouncementLine(benchmark::State& state) {
  constexpr int kPerTick = 1000;
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  JsonWriter writer(sink);
  std::vector<FakeAdapter> adapters;
  for (int k = 0; k < 4; ++k) adapters.push_back({htonl(0xC6120001u | std::uint32_t(k) << 8), "veth", 1});
  const ScanStateRig rig(adapters);
  writer.Adapters(rig.State());
  std::vector<Announcement> decoded(kPerTick);
  std::vector<AcceptedAnnouncement> batch;
  for (int unit = 0; unit < kPerTick; ++unit) {
    DecodeAnnouncement(AnnouncementDatagram(unit), decoded[unit]);
    batch.push_back(AcceptedOf(unit % 4, decoded[unit], false, kPerTick));
  }
  const QDateTime heard = QDateTime::currentDateTime();
  for (auto _ : state) writer.Announcements(rig.State(), batch, heard);
  std::fclose(sink);
  state.counters["ns_per_ann"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPerTick,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kPerTick);
}
BENCHMARK(BM_JsonAnnouncementLine)->Unit(benchmark::kMicrosecond);

// A lab of four adapters with the scanner's listeners open on the scanner host, and a sender on each
// unit host. Each tick the unit hosts send 1,000 announcements of 10,000 units round-robin.
class SocketLab {
 public:
  static constexpr int kAdapters = 4;
  static constexpr int kPerTick = 1000;

  SocketLab() : m_datagrams(Datagrams(kKnownUnits)) {
    for (int k = 0; k < kAdapters; ++k) m_senders.push_back(m_lab.UnitSender(m_lab.AddAdapter()));
    m_session.Core().OnBnClickedRestart();
  }

  bool Ready() { return m_session.Core().State().AdapterCount() == kAdapters; }
  void SendTick() {
    for (int j = 0; j < kPerTick; ++j) {
      m_senders[static_cast<std::size_t>(j % kAdapters)].Send(m_datagrams[m_nextUnit]);
      if (++m_nextUnit == m_datagrams.size()) m_nextUnit = 0;
    }
  }
  std::size_t Sent() const { return m_lab.DatagramsSent(); }

  kelo::netns::Lab m_lab;  // first made, last gone: the sockets below live in its namespaces
  std::vector<kelo::netns::Sender> m_senders;
  ScannerSession m_session{nullptr, std::make_unique<kelo::bench::StillTimers>()};

 private:
  std::vector<std::vector<std::uint8_t>> m_datagrams;
  std::size_t m_nextUnit = 0;
};

// Goal: under 1 µs per announcement for everything user space does between the socket and the log
// record. Real sockets: each iteration the unit hosts send a tick's announcements (untimed), then one
// timed poll tick drains the sockets (recvmmsg into the records' queues), decodes, registers and
// appends the rows to a message log model.
void BM_SocketToLogRecord(benchmark::State& state) {
  if (!kelo::netns::InPrivateNamespace()) {
    state.SkipWithError(kelo::netns::SkipMessage().c_str());
    return;
  }
  try {
    SocketLab lab;
    UnitLogModel log(UnitLogModel::Kind::Messages, lab.m_session.Core());
    long long accepted = 0;
    QObject::connect(&lab.m_session.Core(), &CKeloScanCore::announcementsAccepted, &log, &UnitLogModel::Add);
    QObject::connect(&lab.m_session.Core(), &CKeloScanCore::announcementsAccepted, &log,
                     [&accepted](const QList<AcceptedAnnouncement>& batch) { accepted += batch.size(); });
    if (!lab.Ready()) {
      state.SkipWithError("the scan core did not list the lab's four adapters");
      return;
    }

    Clock::duration drainTime{}, acceptTime{};
    double drainCpu = 0, acceptCpu = 0;
    long long drained = 0;
    for (auto _ : state) {
      lab.SendTick();
      const double c0 = ThreadCpuSeconds();
      const auto t0 = Clock::now();
      // As the scan core reads a socket: the table follows the host first.
      for (int k = 0; k < SocketLab::kAdapters; ++k) {
        lab.m_session.Table().FollowHostChanges();
        drained += lab.m_session.Listeners().DrainAdapterListener(k);
      }
      const auto t1 = Clock::now();
      const double c1 = ThreadCpuSeconds();
      lab.m_session.Core().PollAnnouncements();
      const auto t2 = Clock::now();
      const double c2 = ThreadCpuSeconds();
      drainTime += t1 - t0;
      acceptTime += t2 - t1;
      drainCpu += c1 - c0;
      acceptCpu += c2 - c1;
      state.SetIterationTime(Seconds(t2 - t0));
    }

    long long dropped = 0;
    for (int k = 0; k < SocketLab::kAdapters; ++k)
      dropped += static_cast<long long>(lab.m_session.Listeners().ReadDroppedCount(k));
    const double announcements = static_cast<double>(state.iterations()) * SocketLab::kPerTick;
    state.counters["wall_drain_ns_per_ann"] = Seconds(drainTime) * 1e9 / announcements;
    state.counters["wall_rest_ns_per_ann"] = Seconds(acceptTime) * 1e9 / announcements;
    state.counters["wall_total_ns_per_ann"] = Seconds(drainTime + acceptTime) * 1e9 / announcements;
    state.counters["cpu_drain_ns_per_ann"] = drainCpu * 1e9 / announcements;
    state.counters["cpu_rest_ns_per_ann"] = acceptCpu * 1e9 / announcements;
    state.counters["cpu_total_ns_per_ann"] = (drainCpu + acceptCpu) * 1e9 / announcements;
    state.counters["sent"] = static_cast<double>(lab.Sent());
    state.counters["drained"] = static_cast<double>(drained);
    state.counters["log_rows"] = log.rowCount();
    state.counters["kernel_drops"] = static_cast<double>(dropped);
    state.SetItemsProcessed(state.iterations() * SocketLab::kPerTick);
    if (accepted != static_cast<long long>(announcements) || dropped != 0)
      state.SkipWithError("not every announcement sent reached the log");
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}
BENCHMARK(BM_SocketToLogRecord)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The kernel's share of the same road, the floor under it: the same sockets (the listeners the engine
// opened, OpenGroupListenerSocket) and traffic, read empty by bare recvmmsg calls that ask what the
// listener asks (32 datagrams a call into 64 KiB slots, the sender's address, the destination address)
// and thrown away. What BM_SocketToLogRecord costs above this is
// the scanner's own user-space work.
void BM_SocketReceiveFloor(benchmark::State& state) {
  constexpr unsigned kSlots = 32;
  constexpr std::size_t kSlotBytes = 65535;
  if (!kelo::netns::InPrivateNamespace()) {
    state.SkipWithError(kelo::netns::SkipMessage().c_str());
    return;
  }
  try {
    SocketLab lab;
    if (!lab.Ready()) {
      state.SkipWithError("the scan core did not list the lab's four adapters");
      return;
    }
    std::vector<std::uint8_t> bytes(kSlots * kSlotBytes);
    iovec iov[kSlots];
    mmsghdr messages[kSlots];
    sockaddr_in senders[kSlots];
    alignas(cmsghdr) char control[kSlots][CMSG_SPACE(sizeof(in_pktinfo))];
    double cpu = 0;
    long long received = 0;
    for (auto _ : state) {
      lab.SendTick();
      const double c0 = ThreadCpuSeconds();
      const auto t0 = Clock::now();
      for (int k = 0; k < SocketLab::kAdapters; ++k) {
        for (;;) {
          for (unsigned i = 0; i < kSlots; ++i) {
            iov[i] = {bytes.data() + i * kSlotBytes, kSlotBytes};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_control = control[i];
            messages[i].msg_hdr.msg_controllen = sizeof control[i];
          }
          const int count = recvmmsg(lab.m_session.Listeners().GetAdapterSocket(k), messages, kSlots,
                                     MSG_DONTWAIT, nullptr);
          if (count <= 0) break;
          received += count;
          if (static_cast<unsigned>(count) < kSlots) break;
        }
      }
      const auto t1 = Clock::now();
      cpu += ThreadCpuSeconds() - c0;
      state.SetIterationTime(Seconds(t1 - t0));
    }
    const double announcements = static_cast<double>(state.iterations()) * SocketLab::kPerTick;
    state.counters["cpu_total_ns_per_ann"] = cpu * 1e9 / announcements;
    state.counters["received"] = static_cast<double>(received);
    state.SetItemsProcessed(state.iterations() * SocketLab::kPerTick);
    if (received != static_cast<long long>(announcements))
      state.SkipWithError("not every datagram sent was read");
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}
BENCHMARK(BM_SocketReceiveFloor)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Sockets are opened only inside the lab's namespaces, reached from a private namespace entered
  // while this process is still single-threaded.
  if (!kelo::netns::EnterPrivateNamespace()) std::cerr << kelo::netns::SkipMessage() << '\n';
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
