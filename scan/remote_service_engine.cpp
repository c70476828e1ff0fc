#include "scan_engine.h"

int RemoteServiceEngine::EnumerateAdapters() {
  return ::EnumerateAdapters();
}

std::uint32_t RemoteServiceEngine::AdapterAddress(int index) const {
  return g_pRemoteService->m_adapters[index].ipAddress;
}

std::string RemoteServiceEngine::AdapterDescription(int index) const {
  return GetAdapterDescription(index);
}

std::uint8_t RemoteServiceEngine::AdapterStatus(int index) const {
  return g_pRemoteService->m_adapters[index].operStatus;
}

int RemoteServiceEngine::OpenAdapterListener(int index) {
  return ::OpenAdapterListener(index);
}

int RemoteServiceEngine::AdapterSocket(int index) const {
  return GetAdapterSocket(index);
}

int RemoteServiceEngine::DrainAdapterListener(int index) {
  return ::DrainAdapterListener(index);
}

ReceiveOutcome RemoteServiceEngine::ReceiveAnnouncement(int index, Announcement& out) {
  return ::ReceiveAnnouncement(index, out);
}

std::uint64_t RemoteServiceEngine::DroppedCount(int index) const {
  return g_pRemoteService->m_adapters[index].droppedCount;
}

std::string RemoteServiceEngine::AdapterName(int index) const {
  return g_pRemoteService->m_adapters[index].interfaceName;
}

bool RemoteServiceEngine::AdapterGone(int index) const {
  return g_pRemoteService->m_adapters[index].addressRemoved;
}

void RemoteServiceEngine::CloseAdapterListener(int index) {
  ::CloseAdapterListener(index);
}

void RemoteServiceEngine::SetAdapterFilter(const AdapterFilter& filter) {
  ::SetAdapterFilter(filter);
}

int RemoteServiceEngine::WatchSocket() const {
  return GetAdapterWatchSocket();
}

void RemoteServiceEngine::FollowHostChanges() {
  ::FollowHostChanges();
}

std::vector<AdapterChange> RemoteServiceEngine::TakeAdapterChanges() {
  return ::TakeAdapterChanges();
}

std::vector<SkippedAddress> RemoteServiceEngine::SkippedAddresses() const {
  return GetSkippedAddresses();
}
