/*
 * Builds the members in declaration order, so m_listeners exists before m_core is handed it.
 */
#include "scanner_session.h"

#include <utility>

ScannerSession::ScannerSession(SoundPlayer* sound, std::unique_ptr<ScanTimers> timers,
                               std::unique_ptr<AdapterSource> source)
    : m_table(std::move(source)), m_core(m_table, m_listeners, sound, std::move(timers)) {}
