/*
 * Formats stored units and their histories for reading on a terminal. KnownUnitLine builds one
 * line from left to right, adding a field only where the unit has something to show, and
 * UnitHistoryText starts with that line before listing addresses and events. Times go through one
 * formatter that settles on the local zone at its first use and keeps it for the rest of the
 * process.
 */
#include "inventory_text.h"

#include <QString>
#include <QTimeZone>
#include <optional>

#include "display_text.h"
#include "inventory_command_line.h"
#include "inventory_event_line.h"
#include "iso_time.h"

namespace {

// The local zone as Qt reads it, where it reads it as the C library does: not for a TZ that it cannot
// read, nor for an empty one (UTC to the C library, the system's zone to Qt).
std::optional<QTimeZone> LocalZone() {
  // Returning no zone makes Time use the IsoTimeWithOffset overload that takes none.
  if (qEnvironmentVariableIsSet("TZ") && qEnvironmentVariableIsEmpty("TZ")) return std::nullopt;
  QTimeZone zone = QTimeZone::systemTimeZone();
  if (!zone.isValid()) return std::nullopt;
  return zone;
}

std::string Time(std::int64_t ms) {
  // Taken once: a listing formats a time per unit, and the verbs end soon after.
  static const std::optional<QTimeZone> zone = LocalZone();
  return (zone ? IsoTimeWithOffset(ms, *zone) : IsoTimeWithOffset(ms)).toStdString();
}

std::string Seconds(std::int64_t ms) {
  return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1).toStdString();
}

std::string Quoted(const std::string& text) {
  return '"' + EscapeControlCharacters(text) + '"';
}

// Gives only what follows the event's name, since UnitHistoryText prints the time and the name
// itself. The text has no newline.
std::string EventDetails(const InventoryEvent& event) {
  switch (event.kind) {
    case InventoryEvent::Kind::UnitNew:
      return DottedAddress(event.unitAddress);
    case InventoryEvent::Kind::UnitMissing:
      return event.lastHeardMs ? "last heard " + Time(*event.lastHeardMs) : std::string("never heard");
    case InventoryEvent::Kind::UnitRecovered:
      return DottedAddress(event.unitAddress) + " after " + Seconds(event.missingForMs) + " s";
    case InventoryEvent::Kind::AddressChanged:
      return "from " + DottedAddress(event.from) + " to " + DottedAddress(event.to);
    case InventoryEvent::Kind::IdentityConflict: {
      std::string addresses;
      // The separator depends on what is already collected, so the first address gets no leading
      // space.
      for (std::uint32_t address : event.addresses)
        addresses += (addresses.empty() ? "" : " ") + DottedAddress(address);
      return "at " + addresses;
    }
  }
  return {};
}

}  // namespace

std::string KnownUnitLine(const KnownUnit& unit) {
  std::string line = UnitKeyText(unit.key);
  // The dash keeps the address column filled when no address is known (0).
  line += "  " + (unit.lastAddress != 0 ? DottedAddress(unit.lastAddress) : std::string("-"));
  // A last-heard time of 0 means never heard; the run and announcement counts are left out with
  // it.
  if (unit.lastHeardMs != 0)
    line += "  last heard " + Time(unit.lastHeardMs) + "  runs " + std::to_string(unit.runs) +
            "  announcements " + std::to_string(unit.announcements);
  else
    line += "  never heard";
  if (unit.expected) line += "  expected";
  // A unit can be missing without a start time: one marked expected and never heard has no
  // missingSinceMs, and its line reads "never heard  expected  missing". A recorded start time
  // takes precedence, so the word is not printed twice.
  if (unit.missingSinceMs)
    line += "  missing since " + Time(*unit.missingSinceMs);
  else if (unit.expected && unit.lastHeardMs == 0)
    line += "  missing";
  if (!unit.note.empty()) line += "  name " + Quoted(unit.note);
  if (!unit.latestText.empty()) line += "  text " + Quoted(unit.latestText);
  return line;
}

std::string UnitHistoryText(const UnitHistory& history) {
  std::string text = KnownUnitLine(history.unit) + '\n';
  // Left out for a unit never heard, where 0 would otherwise be formatted as a date.
  if (history.unit.firstHeardMs != 0) text += "first heard " + Time(history.unit.firstHeardMs) + '\n';
  text += "addresses:\n";
  for (const AddressHistoryEntry& address : history.addresses)
    text += "  " + DottedAddress(address.address) + "  first heard " + Time(address.firstHeardMs) +
            "  last heard " + Time(address.lastHeardMs) + "  adapter " +
            DottedAddress(address.adapterAddress) + " (" + EscapeControlCharacters(address.interfaceName) +
            ")\n";
  text += "events:\n";
  // The event name comes from the schema, not from a second list of names here.
  for (const InventoryEvent& event : history.events)
    text += "  " + Time(event.timeMs) + "  " + std::string(InventoryEventSchema(event.kind).event) + "  " +
            EventDetails(event) + '\n';
  return text;
}
