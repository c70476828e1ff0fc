/*
 * Writes one known unit as a flat object, giving null for what the inventory marks as absent by a
 * zero, an empty string or an empty optional.
 */
#include "known_unit_record.h"

#include <cstdint>
#include <optional>

#include "display_text.h"
#include "event_schema.h"

namespace {

// 0 stands for "never" in the inventory.
Value TimeOrNull(std::int64_t ms) {
  return ms != 0 ? Value(Timestamp{ms}) : Value(nullptr);
}

}  // namespace

void WriteKnownUnit(Encoder& out, const KnownUnit& unit) {
  using namespace field;
  // The address is made into text only when there is one; the empty string then selects null
  // below.
  const std::string lastAddress = unit.lastAddress != 0 ? DottedAddress(unit.lastAddress) : std::string();
  out.StartObject();
  out.Attr(kAnnouncements, unit.announcements);
  out.Attr(kExpected, unit.expected);
  out.Attr(kFirstHeard, TimeOrNull(unit.firstHeardMs));
  out.Attr(kLastAddress, lastAddress.empty() ? Value(nullptr) : Value(lastAddress));
  out.Attr(kLastHeard, TimeOrNull(unit.lastHeardMs));
  // Here the optional itself tells absence, so a time of 0 would still be written as a time.
  out.Attr(kMissingSince, unit.missingSinceMs ? Value(Timestamp{*unit.missingSinceMs}) : Value(nullptr));
  out.Attr(kNote, unit.note.empty() ? Value(nullptr) : Value(unit.note));
  out.Attr(kRuns, unit.runs);
  out.Attr(kSerialNumber, unit.key.serialNumber);
  out.Attr(kText, unit.latestText);
  out.Attr(kUnitId, unit.key.unitId);
  out.End();
}
