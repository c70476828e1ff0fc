#pragma once

#include <set>
#include <span>
#include <vector>

#include "scan_types.h"

class NotificationSender;

// Turns the inventory's events into desktop notifications: a unit gone missing, a unit new to the
// inventory and one identity heard at two addresses at once; at most one per unit and episode. A
// missing unit's episode ends when it is heard again (a later one is told again); a unit is new, and
// in conflict, once per run as far as notifications go. Where one report brings more than a few units
// of a kind (the first run on an empty inventory finds every unit new), they are told in one
// notification with their count.
class UnitNotifications {
 public:
  // Reports of a kind beyond this many units are told as one.
  static constexpr std::size_t kMaxSingleNotifications = 3;

  explicit UnitNotifications(NotificationSender& sender) : m_sender(sender) {}

  void Report(const std::vector<InventoryEvent>& events);
  // The user unmarked or forgot these units, which ends their episodes without an event: what happens
  // to them next is told again.
  void EndEpisodes(std::span<const UnitKey> keys);

 private:
  NotificationSender& m_sender;
  std::set<UnitKey> m_missing;  // with an episode told and not yet ended
  std::set<UnitKey> m_new;
  std::set<UnitKey> m_conflict;
};
