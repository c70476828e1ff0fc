/*
 * Writes the event's JSON line, then takes the address and pair from the registry's record of the
 * unit. The switch sets the name and, for an address conflict, replaces the pair.
 */
#include "unit_command_event.h"

#include <string>

#include "event_schema.h"
#include "json_encoder.h"
#include "json_writer.h"

CommandEvent UnitCommandEvent(const UnitRegistry& units, const UnitEvent& event, const QDateTime& time) {
  std::string line;
  JsonEncoder json(line, "\n");
  WriteUnitEventRecord(json, units, event, Timestamp{time.toMSecsSinceEpoch()});

  const UnitRecord& unit = units.Unit(event.unit);
  CommandEvent commandEvent;
  commandEvent.line = QByteArray::fromStdString(line);
  commandEvent.unitAddress = unit.address;
  commandEvent.unit = UnitKey{unit.latestSerialNumber, unit.latestUnitId};
  switch (event.kind) {
    case UnitEvent::Kind::Silent:
      commandEvent.kind = QString::fromUtf8(schema::kUnitSilentEvent.event);
      break;
    case UnitEvent::Kind::HeardAgain:
      commandEvent.kind = QString::fromUtf8(schema::kUnitHeardAgainEvent.event);
      break;
    case UnitEvent::Kind::AddressConflict: {
      commandEvent.kind = QString::fromUtf8(schema::kAddressConflictEvent.event);
      const std::vector<UnitPair> pairs = units.Pairs(event.unit);
      // The event's count picks the pair, not the end of the list: a count of 3 reads index 2. A
      // count of 0 or one past the list makes at() throw.
      const UnitPair& claimant = pairs.at(static_cast<std::size_t>(event.pairCount) - 1);
      commandEvent.unit = UnitKey{claimant.serialNumber, claimant.unitId};
      break;
    }
  }
  return commandEvent;
}
