/*
 * Writes adapter, inventory error and missing unit data through any Encoder.
 * WriteAdapterRecordAttrs and WriteMissingUnits add to an object the caller has already opened and
 * must end, while WriteInventoryErrorEvent writes a whole record of its own.
 */
#include "event_attrs.h"

#include "display_text.h"
#include "event_schema.h"

void WriteAdapterRecordAttrs(Encoder& out, const ListedAdapter& adapter, std::string_view address,
                             std::string_view event, std::optional<bool> gone, SkippedAttr skipped) {
  using namespace field;
  out.Attr(kAddress, address);
  out.Attr(kDescription, adapter.description);
  // An empty event, like an unset gone, leaves its attribute out rather than writing null, so in a
  // format without names the later fields move up.
  if (!event.empty()) out.Attr(kEvent, event);
  if (gone) out.Attr(kGone, *gone);
  out.Attr(kIndex, adapter.index);
  if (skipped == SkippedAttr::Written) out.Attr(kSkipped, adapter.skipped);
  out.Attr(kStatus, adapter.operStatus);
  // An unset gone counts as false here, so the text then follows operStatus alone.
  out.Attr(kStatusText, AdapterStatusText(adapter.operStatus, gone.value_or(false)));
}

void WriteInventoryErrorEvent(Encoder& out, std::string_view path, std::string_view reason,
                              std::int64_t timeMs) {
  using namespace field;
  out.StartObject();
  out.Attr(kEvent, schema::kInventoryErrorEvent.event);
  out.Attr(kPath, path);
  out.Attr(kReason, reason);
  out.Attr(kTime, Timestamp{timeMs});
  out.End();
}

void WriteMissingUnits(Encoder& out, std::span<const MissingUnit> missing) {
  using namespace field;
  out.StartList(kMissing);
  for (const MissingUnit& unit : missing) {
    out.StartObject();
    // Address 0 is written as null. The Value only views the temporary string, which lives until
    // this call returns.
    out.Attr(kLastAddress, unit.lastAddress != 0 ? Value(DottedAddress(unit.lastAddress)) : nullptr);
    out.Attr(kLastHeard, unit.lastHeardMs ? Value(Timestamp{*unit.lastHeardMs}) : nullptr);
    out.Attr(kSerialNumber, unit.key.serialNumber);
    out.Attr(kUnitId, unit.key.unitId);
    out.End();
  }
  out.End();
}
