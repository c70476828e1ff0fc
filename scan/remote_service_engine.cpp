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
