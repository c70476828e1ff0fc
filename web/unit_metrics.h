#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What /metrics tells, gathered from one view of the units (a scan, or the fleet view) at a tick, and
// rendered in the text exposition format. Addresses, serial numbers, unit ids and scanner names go into
// labels; unit texts never do (unbounded, and written by whoever sends announcements).
struct UnitMetrics {
  enum class UnitState { Heard, Silent, Missing };
  enum class AdapterStatus { Up, Down, Gone, Skipped, Other };

  struct Adapter {
    int scanner = -1;           // index into `scanners`; -1 outside the fleet view
    std::uint32_t address = 0;  // first octet in bits 24-31
    std::string interfaceName;
    AdapterStatus status = AdapterStatus::Up;
    // What the scan counted through the record since its last restart; none where not known (the
    // fleet view's adapters).
    std::optional<std::uint64_t> announcements;
    std::optional<std::uint64_t> dropped;
  };
  struct Unit {
    int scanner = -1;  // index into `scanners`; -1 outside the fleet view and for a missing unit there
    std::uint32_t address = 0;  // 0: none (a missing unit never heard)
    int serialNumber = 0;
    int unitId = 0;
    UnitState state = UnitState::Heard;
    std::optional<std::int64_t> lastHeardMs;  // wall clock; none: never heard
  };
  struct Scanner {
    std::string name;
    bool online = false;
  };

  bool fleet = false;  // samples carry a `scanner` label
  std::vector<Scanner> scanners;
  std::vector<Adapter> adapters;
  std::vector<Unit> units;
  int conflicts = 0;  // units whose address was announced with more than one (serial number, unit id)
};

// Appends `metrics` as the text exposition; `perUnit` false leaves out the families with a series per
// unit.
void RenderUnitMetrics(std::string& out, const UnitMetrics& metrics, bool perUnit);
