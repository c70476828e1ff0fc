#pragma once

#include <QByteArray>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ha_discovery.h"
#include "scan_state.h"

// Publishes Home Assistant's discovery configs for one scanner and the units it hears, and each
// unit's connectivity (retained "ON" while heard, "OFF" once silent or not heard in this run).
//
// A unit is one entry by serial number and unit id, whatever addresses the scan's registry hears it
// at: a unit that moves, or one identity at two addresses, stays one device. Its config names the
// address it is heard at and goes out again only when that address or its name changes; while its
// current address is still heard, another one claiming the same identity does not take its place. A
// restart or a new run never removes an entity: only a unit the inventory forgot loses its config.
//
// Whatever the connection cannot take waits, and goes out by the periodic flush.
class HaDiscoveryPublisher : public QObject {
  Q_OBJECT

 public:
  // Hands one message to the connection: false when it cannot take it now.
  using Send = std::function<bool(const QByteArray& topic, const QByteArray& payload, bool retain)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Whether the inventory still knows a unit; empty when no inventory is kept.
  using InventoryKnows = std::function<bool(UnitKey)>;

  HaDiscoveryPublisher(const ScanState& state, HaScanner scanner, Send send, InventoryKnows inventoryKnows,
                       Clock clock = &std::chrono::steady_clock::now, QObject* parent = nullptr);

  QByteArray BirthTopic() const { return HaBirthTopic(m_scanner); }
  QByteArray UnitConfigFilter() const { return HaUnitConfigFilter(m_scanner); }

  // The connection is (again) up: the scanner's config, every unit's config and state go out.
  void OnConnected();
  // Unit `unit` of the state's registry was heard or changed.
  void PublishUnit(int unit);
  // A restart began: the registry's unit indexes start afresh, and no unit is heard in the new run yet.
  void OnRestarted();
  // The broker granted the subscription to UnitConfigFilter: for `window` from now, every retained
  // config it sends for a unit this run has not heard is left from an earlier run. The unit's config
  // is removed when the inventory no longer knows it, else its state goes "OFF".
  void BeginSweep(std::chrono::steady_clock::duration window);
  // A message on the birth topic or on one of this scanner's unit configs.
  void OnMessage(const QByteArray& topic, const QByteArray& payload, bool retained);
  // Sends what waits. Runs by itself every 250 ms.
  void Flush();

 private:
  static constexpr std::uint32_t kNoText = UINT32_MAX;
  static constexpr std::uint32_t kNoIdentity = UINT32_MAX;

  struct Entry {
    UnitKey key;
    std::vector<int> units;  // registry indexes whose latest identity this is, in this run
    bool hasConfig = false;  // heard by this process: its address and name are known
    std::uint32_t address = 0;
    std::uint32_t textId = kNoText;  // the registry text its name was made from
    std::string deviceName;
    bool heard = false;  // what its state says
    bool configOwed = false;
    bool stateOwed = true;
    bool waiting = false;  // listed in m_waiting
  };

  static std::uint32_t Packed(UnitKey key) { return (std::uint32_t{key.serialNumber} << 8) | key.unitId; }
  Entry& EntryOf(UnitKey key);
  void Detach(int unit, std::uint32_t packed);
  void Refresh(Entry& entry);
  bool SendOwed(Entry& entry);
  void Wait(Entry& entry);
  void OweEveryConfig();

  const ScanState& m_state;
  HaScanner m_scanner;
  Send m_send;
  InventoryKnows m_inventoryKnows;
  Clock m_clock;
  bool m_scannerConfigOwed = true;
  std::unordered_map<std::uint32_t, Entry> m_entries;  // by packed identity
  std::vector<std::uint32_t> m_identityOf;             // by registry index: packed, or kNoIdentity
  std::vector<std::uint32_t> m_waiting;                // entries that owe a message
  std::unordered_set<std::uint32_t> m_toRemove;        // forgotten units owed an empty config and state
  std::chrono::steady_clock::time_point m_sweepUntil{};
};
