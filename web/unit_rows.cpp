/*
 * Writes a unit as one object into an Encoder, in three variants: a unit heard by this scan, a
 * unit the inventory expects but this run has not heard, and a unit reported by a scanner of the
 * fleet. The variants share field names, so a reader can treat the rows alike, and a value that is
 * not known is written as null where the field applies. Attributes go out in alphabetical order of
 * their field constants, with the nested list of pairs last; a new field belongs at its place in
 * that order. Each object or list opened is closed by its own End.
 */
#include "unit_rows.h"

#include "display_text.h"
#include "event_schema.h"

using namespace field;

namespace {

// Record `index`'s dotted address; empty when the table has no such record.
std::string AdapterAddressOf(const ScanState& state, int index) {
  // The lookup gives null for an index without a record, so the pointer is tested before use; the
  // callers turn the empty result into a null attribute.
  const ListedAdapter* adapter = state.Adapter(index);
  return adapter ? DottedAddress(AdapterAddressValue(adapter->ipAddress)) : std::string();
}

// Makes an unknown text distinct from a real one: the reader sees null, not an empty string.
Value TextOrNull(const std::string& text) {
  return text.empty() ? Value(nullptr) : Value(text);
}

// An invalid QDateTime has no meaningful epoch value, so it must not reach the conversion.
Value TimeOrNull(const QDateTime& time) {
  return time.isValid() ? Value(Timestamp{time.toMSecsSinceEpoch()}) : Value(nullptr);
}

// The saved unit row's entries: each pair with the adapter and text of its first announcement on the
// address and its own hearings there.
void WriteHeardPairs(Encoder& out, const ScanState& state, int unit) {
  // Needs the unit's object to be open already, since the list is added as its last attribute. The
  // adapter and text are looked up for each pair, as two pairs on one address may have come
  // through different adapters.
  const UnitRegistry& units = state.Units();
  out.StartList(kUnits);
  for (const HeardPair& heard : units.ConflictPairs(unit)) {
    out.StartObject();
    out.Attr(kAdapter, heard.pair.adapterIndex);
    const std::string adapterAddress = AdapterAddressOf(state, heard.pair.adapterIndex);
    out.Attr(kAdapterAddress, TextOrNull(adapterAddress));
    out.Attr(kAnnouncements, heard.announcements);
    out.Attr(kFirstHeard, Timestamp{heard.firstHeardWallMs});
    out.Attr(kLastHeard, Timestamp{heard.lastHeardWallMs});
    out.Attr(kSerialNumber, heard.pair.serialNumber);
    out.Attr(kText, units.Text(heard.pair.textId));
    out.Attr(kUnitId, heard.pair.unitId);
    out.End();
  }
  out.End();
}

}  // namespace

// `inventory` has three cases. A null pointer leaves out expected, missing, new and note
// altogether; a pointer to an empty optional writes them as false, false, false and null; a filled
// one supplies the values. Missing is false in any case, because a unit in the scan's state has
// been heard.
void WriteScanUnitRow(Encoder& out, const ScanState& state, int index,
                      const std::optional<UnitStanding>* inventory) {
  const UnitRegistry& units = state.Units();
  const UnitRecord& unit = units.Unit(index);
  out.StartObject();
  out.Attr(kAdapter, unit.first.adapterIndex);
  const std::string adapterAddress = AdapterAddressOf(state, unit.first.adapterIndex);
  out.Attr(kAdapterAddress, TextOrNull(adapterAddress));
  out.StartList(kAdapters);
  // `adapters` is a bit set with bit k for record k, so a value of 5 is listed as 0 and 2.
  for (int k = 0; k < kMaxAdapters; ++k)
    if (unit.adapters & (1u << k)) out.Data(k);
  out.End();
  out.Attr(kAnnouncements, unit.announcements);
  out.Attr(kConflict, unit.conflict);
  // Flattens the pointer to an optional into one plain pointer, null both without an inventory and
  // for a unit it does not know. The fields below then need a single test.
  const UnitStanding* standing = inventory && *inventory ? &**inventory : nullptr;
  if (inventory) out.Attr(kExpected, standing && standing->expected);
  out.Attr(kFirstHeard, Timestamp{unit.firstHeardWallMs});
  out.Attr(kLastHeard, Timestamp{unit.lastHeardWallMs});
  if (inventory) {
    out.Attr(kMissing, false);
    out.Attr(kNew, standing && standing->newThisRun);
    out.Attr(kNote, standing && !standing->note.empty() ? Value(standing->note) : Value(nullptr));
  }
  out.Attr(kSerialNumber, unit.first.serialNumber);
  out.Attr(kSilent, unit.silent);
  out.Attr(kText, units.Text(unit.first.textId));
  out.Attr(kUnitAddress, DottedAddress(unit.address));
  out.Attr(kUnitId, unit.first.unitId);
  if (unit.conflict) WriteHeardPairs(out, state, index);
  out.End();
}

// The row has the same shape as a heard unit's, with fixed values for what only a hearing could
// tell. The last time and address come from the inventory's memory and are null if it has none;
// address 0 means none.
void WriteMissingUnitRow(Encoder& out, const MissingUnit& unit, const std::optional<UnitStanding>& standing,
                         ScannerField scanner) {
  out.StartObject();
  out.Attr(kAdapter, nullptr);
  out.Attr(kAdapterAddress, nullptr);
  out.StartList(kAdapters);
  out.End();
  out.Attr(kAnnouncements, 0);
  out.Attr(kConflict, false);
  out.Attr(kExpected, true);
  out.Attr(kFirstHeard, nullptr);
  out.Attr(kLastHeard, unit.lastHeardMs ? Value(Timestamp{*unit.lastHeardMs}) : Value(nullptr));
  out.Attr(kMissing, true);
  out.Attr(kNew, false);
  out.Attr(kNote, standing && !standing->note.empty() ? Value(standing->note) : Value(nullptr));
  // Scanner and stale go together: both are written for the fleet view and neither for a single
  // scan. They are tested apart only to keep the fields in order.
  if (scanner == ScannerField::Null) out.Attr(kScanner, nullptr);
  out.Attr(kSerialNumber, unit.key.serialNumber);
  out.Attr(kSilent, false);
  if (scanner == ScannerField::Null) out.Attr(kStale, false);
  out.Attr(kText, nullptr);
  out.Attr(kUnitAddress, unit.lastAddress != 0 ? Value(DottedAddress(unit.lastAddress)) : Value(nullptr));
  out.Attr(kUnitId, unit.key.unitId);
  out.End();
}

// The adapter indexes are passed on as received, while the first adapter and its address are null.
// No inventory fields are written here. The pairs of a conflict carry just the serial number and
// unit id, without the hearings a local scan lists.
void WriteFleetUnitRow(Encoder& out, std::string_view scanner, const FleetUnit& unit, bool stale) {
  out.StartObject();
  out.Attr(kAdapter, nullptr);
  out.Attr(kAdapterAddress, nullptr);
  out.StartList(kAdapters);
  for (const int adapter : unit.adapters) out.Data(adapter);
  out.End();
  out.Attr(kAnnouncements, unit.announcements);
  out.Attr(kConflict, unit.conflict);
  out.Attr(kFirstHeard, TimeOrNull(unit.firstHeard));
  out.Attr(kLastHeard, TimeOrNull(unit.lastHeard));
  out.Attr(kScanner, scanner);
  out.Attr(kSerialNumber, unit.serialNumber);
  out.Attr(kSilent, unit.silent);
  out.Attr(kStale, stale);
  out.Attr(kText, unit.text);
  out.Attr(kUnitAddress, DottedAddress(unit.unitAddress));
  out.Attr(kUnitId, unit.unitId);
  if (unit.conflict) {
    out.StartList(kUnits);
    for (const UnitKey& pair : unit.units) {
      out.StartObject();
      out.Attr(kSerialNumber, pair.serialNumber);
      out.Attr(kUnitId, pair.unitId);
      out.End();
    }
    out.End();
  }
  out.End();
}
