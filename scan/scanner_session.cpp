#include "scanner_session.h"

#include <utility>

ScannerSession::ScannerSession(SoundPlayer* sound, std::unique_ptr<ScanTimers> timers,
                               std::unique_ptr<AdapterSource> source)
    : m_service(std::move(source)), m_core(m_engine, sound, std::move(timers)) {
  g_pRemoteService = &m_service;
}

ScannerSession::~ScannerSession() {
  g_pRemoteService = nullptr;
}
