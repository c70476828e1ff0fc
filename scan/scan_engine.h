#pragma once

#include <cstdint>
#include <string>

#include "announcement.h"
#include "remote_service.h"

// What the scan core needs of the discovery engine, addressed by record index. The real engine is
// RemoteServiceEngine; tests script a fake one.
class ScanEngine {
 public:
  virtual ~ScanEngine() = default;
  virtual int EnumerateAdapters() = 0;
  virtual std::uint32_t AdapterAddress(int index) const = 0;  // network byte order
  virtual std::string AdapterDescription(int index) const = 0;
  virtual std::uint8_t AdapterStatus(int index) const = 0;  // RFC 2863 ifOperStatus
  virtual int OpenAdapterListener(int index) = 0;
  virtual int AdapterSocket(int index) const = 0;  // -1 when the listener is not open
  virtual int DrainAdapterListener(int index) = 0;
  virtual ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out) = 0;
  virtual std::uint64_t DroppedCount(int index) const = 0;
};

// Forwards to the engine's functions over g_pRemoteService.
class RemoteServiceEngine final : public ScanEngine {
 public:
  int EnumerateAdapters() override;
  std::uint32_t AdapterAddress(int index) const override;
  std::string AdapterDescription(int index) const override;
  std::uint8_t AdapterStatus(int index) const override;
  int OpenAdapterListener(int index) override;
  int AdapterSocket(int index) const override;
  int DrainAdapterListener(int index) override;
  ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out) override;
  std::uint64_t DroppedCount(int index) const override;
};
