#pragma once

#include <memory>

#include "adapter_source.h"
#include "host_adapter_table.h"
#include "multicast_listeners.h"
#include "scan_core.h"
#include "scan_timers.h"
#include "sound_player.h"

// One scanner's engine and scan cycle, owned together: the host's adapter table, the listeners over
// that table and the scan core over both. Both front ends make one for their run.
class ScannerSession {
 public:
  // `sound` may be null (no sound); `timers` null means real Qt timers; `source` reads the host.
  explicit ScannerSession(SoundPlayer* sound, std::unique_ptr<ScanTimers> timers = nullptr,
                          std::unique_ptr<AdapterSource> source = MakeNetlinkAdapterSource());
  ScannerSession(const ScannerSession&) = delete;
  ScannerSession& operator=(const ScannerSession&) = delete;

  HostAdapterTable& Table() { return m_table; }
  MulticastListeners& Listeners() { return m_listeners; }
  CKeloScanCore& Core() { return m_core; }

 private:
  HostAdapterTable m_table;
  MulticastListeners m_listeners{m_table};
  CKeloScanCore m_core;
};
