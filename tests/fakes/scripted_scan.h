#pragma once

#include <arpa/inet.h>

#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fake_scan_engine.h"
#include "fake_scan_timers.h"
#include "scan_core.h"

// One fixed scan on the fake engine and clock, the same every time it is played, for tests that pin
// down what every output makes of it. Whatever is to watch the scan connects to core() before Play().
//
// The scan: two adapter records, a third added while scanning; units that announce over a few ticks,
// several with hostile texts (terminal escapes, C1 controls, DEL, quotes, backslashes, a bidi override,
// invalid and overlong UTF-8, a NUL, CR and LF, commas, a 255-byte text); an address announced with a
// second (serial, id); drops on a record; a record that goes down and then gone; a skipped address; every
// unit falling silent and one heard again; a restart that finds three records, with a new address conflict;
// and an announcement left for the run's end to pick up.
class ScriptedScan {
 public:
  ScriptedScan() {
    m_engine.adapters = {{Ip(198, 51, 100, 10), "lab0 (veth \"east\")", 1, -1},
                         {Ip(203, 0, 113, 5), "lab1 (veth)", 1, -1}};
    auto timers = std::make_unique<FakeScanTimers>();
    m_timers = timers.get();
    m_timers->onTimer = [this](int id) {
      m_core->OnTimer(id);
      if (id == TIMER_POLL && afterTick) afterTick();
    };
    m_engine.clock = [this] { return m_timers->Now(); };
    m_core = std::make_unique<CKeloScanCore>(m_engine, m_engine, nullptr, std::move(timers));
    m_core->SetSilenceThreshold(std::chrono::seconds(3));
  }

  CKeloScanCore& core() { return *m_core; }
  // The scan's wall clock, as the front ends stamp what they show.
  QDateTime WallNow() const { return QDateTime::fromMSecsSinceEpoch(m_timers->Now().wallMs); }
  std::int64_t MonotonicMs() const { return m_timers->Now().monotonicMs; }

  // Plays the scan up to its end, which the caller makes: the terminal mode's Finish, or End().
  void Play() {
    const Announcement boiler = Unit("Woohoo Boiler-1:", 192, 0, 2, 20, 100, 1);
    const Announcement escapes =
        Unit("Woohoo \x1b[2J\x1b]0;pwned\x07 \"q\", \\ \x1b[31mred:esc:", 192, 0, 2, 21, 7, 0);
    const Announcement controls = Unit(
        "Woohoo \xc2\x9b"
        "31m DEL\x7f tab\t crlf\r\n \xe2\x80\xae"
        "exe.txt:c1:",
        198, 18, 0, 30, 65535, 255);
    static constexpr char kBroken[] = "Woohoo \xc0\xaf \xff \xed\xa0\x80 nul\0x:bad:";
    const Announcement broken = Unit(std::string(kBroken, sizeof kBroken - 1), 198, 18, 0, 31, 1, 2);
    std::string longText = "Woohoo ";
    longText.append(255 - longText.size() - 6, 'L');
    longText += ":long:";
    const Announcement longest = Unit(longText, 198, 18, 0, 32, 42, 42);

    m_core->Start();
    Tick(kTimerPeriodMs);  // the automatic start's restart

    m_engine.Send(0, boiler);
    m_engine.Send(0, escapes);
    m_engine.Send(1, boiler);
    m_engine.Send(1, controls);
    Tick();

    m_engine.Send(0, broken);
    m_engine.Send(1, longest);
    m_engine.SendJunk(1);
    m_engine.dropped[1] = 4;
    Tick();

    // A second (serial, id) on the boiler's address.
    m_engine.Send(1, Unit("Woohoo Boiler-2:", 192, 0, 2, 20, 200, 2));
    m_engine.Send(0, boiler);
    Tick();

    // Record 1 goes down, a new address takes record 2, and one address gets no record.
    m_engine.adapters[1].operStatus = 2;
    m_engine.changes.push_back({AdapterChange::Kind::Status, 1});
    m_engine.adapters.push_back({Ip(192, 0, 2, 7), "lab2 (vlan\x1b[7m 7)", 1, -1});
    m_engine.changes.push_back({AdapterChange::Kind::Added, 2});
    m_engine.skipped = {{Ip(192, 0, 2, 99), "lab9"}};
    Tick();

    m_engine.Send(2, escapes);
    m_engine.Send(0, boiler);
    Tick();

    // Record 1's address leaves the host; nothing is heard for longer than the silence threshold.
    m_engine.gone[1] = true;
    m_engine.changes.push_back({AdapterChange::Kind::Gone, 1});
    Tick(3500);

    m_engine.Send(0, controls);
    Tick();

    // A restart (as on a hang-up signal) finds the three records, record 1 up again.
    m_engine.gone[1] = false;
    m_engine.adapters[1].operStatus = 1;
    m_engine.skipped.clear();
    m_timers->Advance(200);
    m_core->OnBnClickedRestart();

    // The first (serial, id) heard on the boiler's address this run differs from its latest.
    m_engine.Send(0, boiler);
    m_engine.Send(2, Unit("Woohoo Boiler-3:", 192, 0, 2, 20, 300, 3));
    m_engine.Send(1, broken);
    m_engine.Send(1, escapes);
    m_engine.dropped[2] = 2;
    Tick();

    // Heard after the last tick: the run's end picks it up.
    m_engine.Send(1, controls);
    m_timers->Advance(120);
  }

  // Ends the run as the window's Stop does, after a last tick for what arrived since the previous one.
  void End() {
    m_core->PollAnnouncements();
    m_core->OnBnClickedStop();
  }

  // Runs after every poll tick of Play(), as a front end's own periodic work would.
  std::function<void()> afterTick;

 private:
  static std::uint32_t Ip(int a, int b, int c, int d) { return htonl(UnitAddress(a, b, c, d)); }
  static std::uint32_t UnitAddress(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
  }
  static Announcement Unit(std::string text, int a, int b, int c, int d, int serial, int id) {
    return Announcement{std::move(text), UnitAddress(a, b, c, d), serial, id, {}};
  }
  void Tick(long ms = kTimerPeriodMs) { m_timers->Advance(ms); }

  FakeScanEngine m_engine;
  FakeScanTimers* m_timers = nullptr;
  std::unique_ptr<CKeloScanCore> m_core;
};
