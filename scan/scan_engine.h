#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapter_filter.h"
#include "announcement.h"
#include "engine_reports.h"

class CKeloRemoteService;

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
  virtual bool QueueBacklogged(int index) const = 0;  // its queue holds half its cap or more

  // Following the host between a restart and Stop (see FollowHostChanges in remote_service.h).
  virtual std::string AdapterName(int index) const = 0;  // the interface name
  virtual bool AdapterGone(int index) const = 0;         // the record's address left the host
  virtual void CloseAdapterListener(int index) = 0;
  virtual void SetAdapterFilter(const AdapterFilter& filter) = 0;
  virtual int WatchSocket() const = 0;  // readable when the host changes; -1 for none
  virtual void FollowHostChanges() = 0;
  virtual std::vector<AdapterChange> TakeAdapterChanges() = 0;
  virtual std::vector<SkippedAddress> SkippedAddresses() const = 0;
};

// Forwards to the engine's functions over one remote service.
class RemoteServiceEngine final : public ScanEngine {
 public:
  explicit RemoteServiceEngine(CKeloRemoteService& service) : m_service(service) {}

  int EnumerateAdapters() override;
  std::uint32_t AdapterAddress(int index) const override;
  std::string AdapterDescription(int index) const override;
  std::uint8_t AdapterStatus(int index) const override;
  int OpenAdapterListener(int index) override;
  int AdapterSocket(int index) const override;
  int DrainAdapterListener(int index) override;
  ReceiveOutcome ReceiveAnnouncement(int index, Announcement& out) override;
  std::uint64_t DroppedCount(int index) const override;
  bool QueueBacklogged(int index) const override;
  std::string AdapterName(int index) const override;
  bool AdapterGone(int index) const override;
  void CloseAdapterListener(int index) override;
  void SetAdapterFilter(const AdapterFilter& filter) override;
  int WatchSocket() const override;
  void FollowHostChanges() override;
  std::vector<AdapterChange> TakeAdapterChanges() override;
  std::vector<SkippedAddress> SkippedAddresses() const override;

 private:
  CKeloRemoteService& m_service;
};
