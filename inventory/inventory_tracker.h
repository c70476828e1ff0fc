#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inventory_types.h"
#include "remembered_units.h"
#include "scan_core.h"

// What the inventory learns from a scan. Fed by the scan core's reports, it tells units new to the
// inventory, expected units gone missing and heard again, units heard at another address than their
// last, and identities heard at two addresses at once; and it gathers, report by report, what changed
// for the store. A run is the tracker's life: a restart of the scan is no new run, but the waiting for
// the expected units starts afresh with it.
class InventoryTracker : public QObject {
  Q_OBJECT

 public:
  // `known`: the inventory's units, as the store loaded them. Made before anything that may stop or
  // restart the core from its own slots connects to it, so that it takes each slice first. The silence
  // threshold is the core's, as for its silent units; a unit's interval is the one learned in the inventory
  // until this run learns it.
  InventoryTracker(CKeloScanCore& core, const std::vector<KnownUnit>& known, QObject* parent = nullptr);

  // The expected units not heard in this run, or missing now, by serial number and unit id.
  std::vector<MissingUnit> MissingUnits() const;
  // Nothing when the inventory does not know the unit.
  std::optional<UnitStanding> Standing(UnitKey key) const;

  // Changes the user makes while the scan runs; the store learns them from whoever makes them. A unit
  // marked expected is waited for from then on (one never heard is added); one no longer expected
  // leaves its episode of missing without an event. A forgotten unit is new when heard again, and
  // what the report under way held of it is left out.
  void SetExpected(std::span<const UnitKey> keys, bool expected);
  void Forget(std::span<const UnitKey> keys);
  void SetNote(UnitKey key, const std::string& note);

 signals:
  // The events one report of the core brought (a poll tick's, Stop's or a restart's), in order.
  void eventsReported(const std::vector<InventoryEvent>& events);
  // What that report changed, for the store; a report that changed nothing makes none.
  void tickReady(const InventoryTick& tick);

 private:
  static constexpr std::uint32_t kNoText = UINT32_MAX;  // no text of the registry's

  struct Tracked : RememberedUnit {
    std::string note;
    bool newThisRun = false;
    bool heardThisRun = false;
    bool conflict = false;                        // an episode of identity conflict is open
    std::int64_t lastHeardMonotonicMs = 0;        // in this run
    std::optional<ReceiveTime> markedExpectedAt;  // marked expected in this run
    // The addresses heard in this run and when last (monotonic); those older than its threshold go at
    // the next change of address.
    std::vector<std::pair<std::uint32_t, std::int64_t>> recentAddresses;
    // The address whose stored row the unit's own last heard stands for, and the adapter written
    // there in this run (in network byte order; 0: none yet).
    std::uint32_t rowAddress = 0;
    std::uint32_t rowAdapterAddress = 0;
    // The registry's id of the text this run last gave the store; kNoText: none yet in this scan.
    std::uint32_t writtenTextId = kNoText;
    int tickSlot = -1;  // its entry in the tick's units; -1: none yet
  };
  // A unit heard in the tick under way, its unit in the scan's registry, which learns its interval, and
  // the registry's id of the text its entry holds.
  struct Slot {
    Tracked* unit;
    int registryUnit;
    std::uint32_t textId;
  };

  std::int64_t ThresholdMs(const Tracked& unit) const;
  void Hear(const AcceptedAnnouncement& accepted);
  // The unit of `key`, heard as the registry's unit `registryUnit`; `isNew`: made now.
  Tracked& Find(UnitKey key, int registryUnit, bool& isNew);
  // Heard at `address`, not its last one: another address, or two at once.
  void HeardElsewhere(Tracked& unit, const AcceptedAnnouncement& accepted);
  void NoteInTick(Tracked& unit, const AcceptedAnnouncement& accepted);
  // `heardBeforeMs`: when the unit was last heard before this announcement.
  void NoteAddress(Tracked& unit, const AcceptedAnnouncement& accepted, std::int64_t heardBeforeMs);
  InventoryTick::AddressChange& AddressEntry(UnitKey key, std::uint32_t address, std::int64_t heardMs);
  void OnRestarted();
  void OnReportFinished();
  // Expected units are waited for only while the core polls with at least one record up and readable.
  void UpdateWaiting(const ReceiveTime& now);
  void CheckMissing(const ReceiveTime& now);
  void EndConflicts(std::int64_t nowMonotonicMs);
  void PruneAddresses(Tracked& unit, std::int64_t nowMonotonicMs) const;
  // Leaves out of the report under way what it held of `key`.
  void DropFromTick(UnitKey key);

  CKeloScanCore& m_core;
  std::unordered_map<std::uint32_t, Tracked> m_units;  // by PackedKey; its nodes never move
  // By the registry's unit index: the unit last heard there, which is most often the one heard next.
  std::vector<Tracked*> m_byRegistryUnit;
  std::vector<Tracked*> m_expected;  // in key order
  std::vector<Tracked*> m_conflicts;
  std::optional<ReceiveTime> m_waitingSince;              // while expected units are waited for
  InventoryTick m_tick;                                   // the tick under way
  std::vector<Slot> m_slots;                              // by the tick's unit entries
  std::unordered_map<std::uint64_t, int> m_addressSlots;  // the tick's address entries, by key and address
};
