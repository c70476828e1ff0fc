#pragma once

#include <memory>

#include "adapter_source.h"
#include "remote_service.h"
#include "scan_core.h"
#include "scan_engine.h"
#include "scan_timers.h"
#include "sound_player.h"

// One scanner's engine and scan cycle, owned together: the remote service with the host's adapter
// table, the engine adapter over that service and the scan core over the engine. Both front ends make
// one for their run. While it exists g_pRemoteService points at its service; only one may exist at a
// time.
class ScannerSession {
 public:
  // `sound` may be null (no sound); `timers` null means real Qt timers; `source` reads the host.
  explicit ScannerSession(SoundPlayer* sound, std::unique_ptr<ScanTimers> timers = nullptr,
                          std::unique_ptr<AdapterSource> source = MakeNetlinkAdapterSource());
  ~ScannerSession();
  ScannerSession(const ScannerSession&) = delete;
  ScannerSession& operator=(const ScannerSession&) = delete;

  CKeloRemoteService& Service() { return m_service; }
  RemoteServiceEngine& Engine() { return m_engine; }
  CKeloScanCore& Core() { return m_core; }

 private:
  CKeloRemoteService m_service;
  RemoteServiceEngine m_engine{m_service};
  CKeloScanCore m_core;
};
