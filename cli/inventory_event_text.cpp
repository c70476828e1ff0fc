/*
 * Turns inventory events and lists of missing units into English text. InventoryEventText picks a
 * sentence by the event's kind and fills it from the smaller helpers for identity, last-heard time
 * and seconds, and MissingUnitsText builds its summary from the same helpers. Nothing is kept
 * between calls. InventoryEventText and MissingUnitsText end their lines with a newline, while the
 * helpers return bare fragments to be joined.
 */
#include "inventory_event_text.h"

#include <QString>

#include "display_text.h"
#include "iso_time.h"

std::string SecondsText(std::int64_t ms) {
  // Dividing as a double keeps the tenths: 12449 ms becomes 12.449 and prints as "12.4".
  return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1).toStdString();
}

std::string UnitIdentityText(const UnitKey& key) {
  return "serial " + std::to_string(key.serialNumber) + " id " + std::to_string(key.unitId);
}

std::string LastHeardText(std::optional<std::int64_t> lastHeardMs, std::uint32_t lastAddress) {
  if (!lastHeardMs) return "never heard";
  std::string text = "last heard " + ClockText(*lastHeardMs);
  // Address 0 means that none is known, so the "at" part is left out.
  if (lastAddress != 0) text.append(" at ").append(DottedAddress(lastAddress));
  return text;
}

std::string MissingUnitsText(std::span<const MissingUnit> missing) {
  std::string text = "Missing Units = " + std::to_string(missing.size()) + "\n";
  for (const MissingUnit& unit : missing)
    text.append("  " + UnitIdentityText(unit.key) + "  " + LastHeardText(unit.lastHeardMs, unit.lastAddress) +
                "\n");
  return text;
}

std::string InventoryEventText(const InventoryEvent& event) {
  const std::string unit = "unit " + UnitIdentityText(event.key);
  const std::string address = DottedAddress(event.unitAddress);
  switch (event.kind) {
    case InventoryEvent::Kind::UnitNew:
      return unit + " new at " + address + "\n";
    case InventoryEvent::Kind::UnitMissing:
      return unit + " missing (" + LastHeardText(event.lastHeardMs, event.unitAddress) + ")\n";
    case InventoryEvent::Kind::UnitRecovered:
      return unit + " recovered at " + address + " after " + SecondsText(event.missingForMs) + " s missing\n";
    case InventoryEvent::Kind::AddressChanged:
      return unit + " moved from " + DottedAddress(event.from) + " to " + DottedAddress(event.to) + "\n";
    case InventoryEvent::Kind::IdentityConflict: {
      std::string line = "identity conflict for " + UnitIdentityText(event.key) + ":";
      for (std::size_t i = 0; i < event.addresses.size(); ++i)
        line.append(i == 0 ? " " : ", ").append(DottedAddress(event.addresses[i]));
      return line + "\n";
    }
  }
  // Reached only when no case matched; the result is then empty, without a newline.
  return {};
}
