/*
 * Carries out the engine's calls on m_service: they go to free functions that take the service, or
 * read a field of an adapter's record in it. Nothing is cached or checked in between, so a result
 * is the service's own at that moment and reaches the caller unchanged.
 */
#include "remote_service.h"
#include "scan_engine.h"

int RemoteServiceEngine::EnumerateAdapters() {
  // The leading :: picks the free function; inside the class the bare name would find this member,
  // which takes no arguments, and the call would not compile.
  return ::EnumerateAdapters(m_service);
}

std::uint32_t RemoteServiceEngine::AdapterAddress(int index) const {
  // The index goes into m_adapters unchecked, here and in the other methods that read a record's
  // field, so it has to name an existing entry.
  return m_service.m_adapters[index].ipAddress;
}

std::string RemoteServiceEngine::AdapterDescription(int index) const {
  return GetAdapterDescription(m_service, index);
}

std::uint8_t RemoteServiceEngine::AdapterStatus(int index) const {
  return m_service.m_adapters[index].operStatus;
}

int RemoteServiceEngine::OpenAdapterListener(int index) {
  return ::OpenAdapterListener(m_service, index);
}

int RemoteServiceEngine::AdapterSocket(int index) const {
  return GetAdapterSocket(m_service, index);
}

int RemoteServiceEngine::DrainAdapterListener(int index) {
  return ::DrainAdapterListener(m_service, index);
}

ReceiveOutcome RemoteServiceEngine::ReceiveAnnouncement(int index, Announcement& out) {
  return ::ReceiveAnnouncement(m_service, index, out);
}

std::uint64_t RemoteServiceEngine::DroppedCount(int index) const {
  return ReadDroppedCount(m_service, index);
}

bool RemoteServiceEngine::QueueBacklogged(int index) const {
  return ::QueueBacklogged(m_service, index);
}

std::string RemoteServiceEngine::AdapterName(int index) const {
  return m_service.m_adapters[index].interfaceName;
}

bool RemoteServiceEngine::AdapterGone(int index) const {
  return m_service.m_adapters[index].addressRemoved;
}

void RemoteServiceEngine::CloseAdapterListener(int index) {
  ::CloseAdapterListener(m_service, index);
}

void RemoteServiceEngine::SetAdapterFilter(const AdapterFilter& filter) {
  ::SetAdapterFilter(m_service, filter);
}

int RemoteServiceEngine::WatchSocket() const {
  return GetAdapterWatchSocket(m_service);
}

void RemoteServiceEngine::FollowHostChanges() {
  ::FollowHostChanges(m_service);
}

std::vector<AdapterChange> RemoteServiceEngine::TakeAdapterChanges() {
  return ::TakeAdapterChanges(m_service);
}

std::vector<SkippedAddress> RemoteServiceEngine::SkippedAddresses() const {
  return GetSkippedAddresses(m_service);
}
