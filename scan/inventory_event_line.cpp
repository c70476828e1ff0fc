/*
 * Turns one inventory event into a line of JSON. The event's kind selects the schema that supplies
 * the name in the event field, and a switch on the same kind writes the attributes. The encoder
 * keeps the order of the calls and nothing here reads the schema's field list, so a change to that
 * list needs the same change in the matching case.
 */
#include "inventory_event_line.h"

#include "display_text.h"
#include "event_schema.h"
#include "json_encoder.h"

using namespace field;

const ObjectSchema& InventoryEventSchema(InventoryEvent::Kind kind) {
  switch (kind) {
    case InventoryEvent::Kind::UnitNew:
      return schema::kUnitNewEvent;
    case InventoryEvent::Kind::UnitMissing:
      return schema::kUnitMissingEvent;
    case InventoryEvent::Kind::UnitRecovered:
      return schema::kUnitRecoveredEvent;
    case InventoryEvent::Kind::AddressChanged:
      return schema::kAddressChangedEvent;
    case InventoryEvent::Kind::IdentityConflict:
      return schema::kIdentityConflictEvent;
  }
  // Reached only by a value outside the cases above, so that every path returns a reference.
  return schema::kUnitNewEvent;
}

std::string InventoryEventLine(const InventoryEvent& event) {
  std::string line;
  JsonEncoder json(line, "\n");
  // A unit never heard has no address to name.
  const std::string unitAddress = DottedAddress(event.unitAddress);
  const Value unitAddressValue = event.unitAddress != 0 ? Value(unitAddress) : Value(nullptr);
  // The fields every kind has, after those of its own that come first in order.
  const auto common = [&] {
    json.Attr(kSerialNumber, event.key.serialNumber);
    json.Attr(kTime, Timestamp{event.timeMs});
    json.Attr(kUnitAddress, unitAddressValue);
    json.Attr(kUnitId, event.key.unitId);
  };

  json.StartObject();
  switch (event.kind) {
    case InventoryEvent::Kind::UnitNew:
      json.Attr(kEvent, InventoryEventSchema(event.kind).event);
      common();
      break;
    case InventoryEvent::Kind::UnitMissing:
      json.Attr(kEvent, InventoryEventSchema(event.kind).event);
      // Without a last hearing the field is still written, as null.
      json.Attr(kLastHeard, event.lastHeardMs ? Value(Timestamp{*event.lastHeardMs}) : Value(nullptr));
      common();
      break;
    case InventoryEvent::Kind::UnitRecovered:
      json.Attr(kEvent, InventoryEventSchema(event.kind).event);
      // Milliseconds become seconds; converting to double before dividing keeps the fraction, so
      // 1500 gives 1.5.
      json.Attr(kMissingFor, static_cast<double>(event.missingForMs) / 1000.0);
      common();
      break;
    // The shared lambda does not fit this kind, because its own field kTo belongs between the time
    // and the unit address.
    case InventoryEvent::Kind::AddressChanged:
      json.Attr(kEvent, InventoryEventSchema(event.kind).event);
      json.Attr(kFrom, DottedAddress(event.from));
      json.Attr(kSerialNumber, event.key.serialNumber);
      json.Attr(kTime, Timestamp{event.timeMs});
      json.Attr(kTo, DottedAddress(event.to));
      json.Attr(kUnitAddress, unitAddressValue);
      json.Attr(kUnitId, event.key.unitId);
      break;
    case InventoryEvent::Kind::IdentityConflict:
      // The addresses sort before the event name, so this list is written and closed first; that
      // End leaves the object open.
      json.StartList(kAddresses);
      for (const std::uint32_t address : event.addresses) json.Data(DottedAddress(address));
      json.End();
      json.Attr(kEvent, InventoryEventSchema(event.kind).event);
      common();
      break;
  }
  json.End();
  return line;
}
