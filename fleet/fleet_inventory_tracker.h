#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fleet_view.h"
#include "inventory_types.h"
#include "receive_time.h"
#include "remembered_units.h"

// One inventory for every scanner of a fleet, fed by what the fleet view merges: the unit states each
// scanner publishes (every pair of an address, so that a conflict hides no unit) and the scanners'
// coming and going. A unit heard by any scanner is present. It tells the events the single scanner's
// InventoryTracker tells, for the fleet as a whole: a unit new to the inventory, an expected unit gone
// missing (once, whichever scanners heard it) and heard again, a unit at another address, an identity at
// two addresses at once. A scanner's `silent` flag is its verdict that the threshold has passed; an
// expected unit that no state carries is waited for as long as its threshold. A unit whose scanners are
// all offline is unknown, never missing: their going offline is what the fleet view reports.
class FleetInventoryTracker : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<ReceiveTime()>;

  // `known`: the inventory's units, as the store loaded them.
  explicit FleetInventoryTracker(const std::vector<KnownUnit>& known, Clock clock = ReadClocks,
                                 QObject* parent = nullptr);

  void OnUnitChanged(const FleetRow& row);
  void OnUnitCleared(const QString& scanner, std::uint32_t unitAddress);
  void OnScannerOnline(const QString& scanner);
  void OnScannerOffline(const QString& scanner);
  // A poll: finds the units gone missing, ends the conflicts that are over, and hands on what changed
  // since the last poll.
  void Tick();

  // The expected units not heard in this run, or missing now, by serial number and unit id.
  std::vector<MissingUnit> MissingUnits() const;

 signals:
  // The events since the last poll, in order.
  void eventsReported(const std::vector<InventoryEvent>& events);
  // What they changed, for the store; a poll that changed nothing makes none.
  void tickReady(const InventoryTick& tick);

 private:
  using StateKey = FleetView::Key;  // (scanner, unit address)
  // One scanner's latest state of one address.
  struct State {
    std::vector<UnitKey> units;
    bool silent = false;
    bool stale = false;
    std::int64_t lastHeardMs = 0;
    std::int64_t announcements = 0;
  };
  struct Tracked : RememberedUnit {
    bool heardThisRun = false;
    bool conflict = false;                       // an episode of identity conflict is open
    std::string text;                            // its latest, so that a pair told only in `units` keeps it
    std::vector<StateKey> states;                // the states that carry it now
    std::set<QString> scanners;                  // every scanner that carried it in this run
    std::optional<std::int64_t> waitingSinceMs;  // monotonic, while one of its scanners is online
    std::int64_t lastPresentMs = 0;              // monotonic; the last poll that found it present
    // The addresses heard in this run and when (monotonic); those older than its threshold go at the
    // next change of address.
    std::vector<std::pair<std::uint32_t, std::int64_t>> recentAddresses;
    int tickSlot = -1;  // its entry in the tick's units; -1: none yet
  };

  static std::int64_t ThresholdMs(const Tracked& unit);
  Tracked& Find(UnitKey key, std::uint32_t address, std::int64_t heardMs);
  void Hear(Tracked& unit, std::uint32_t address, std::int64_t heardMs, std::int64_t announcements,
            const ReceiveTime& now);
  void HeardElsewhere(Tracked& unit, std::uint32_t address, std::int64_t heardMs, std::int64_t nowMs);
  void Detach(const StateKey& key, const State& state);
  bool Present(const Tracked& unit) const;
  // One of the scanners that carry it, online, calls it silent: that scanner's threshold has passed.
  bool SilentWhereHeard(const Tracked& unit) const;
  bool WaitedFor(const Tracked& unit) const;
  void CheckMissing(const ReceiveTime& now);
  void EndConflicts(std::int64_t nowMs);

  Clock m_clock;
  std::unordered_map<std::uint32_t, Tracked> m_units;  // by PackedKey; its nodes never move
  std::vector<Tracked*> m_expected;                    // in key order
  std::vector<Tracked*> m_conflicts;
  std::map<StateKey, State> m_states;
  std::set<QString> m_online;
  InventoryTick m_tick;  // the poll under way
  std::vector<Tracked*> m_inTick;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> m_addressSlots;  // (key, address)
};
