/*
 * Writes one adapter as one object, from the local scan's state or from a record a scanner
 * published. Both functions use the same keys in the same order, and the fleet row adds kScanner.
 */
#include "adapter_rows.h"

#include "display_text.h"
#include "event_schema.h"
#include "marker_colour.h"

using namespace field;

void WriteScanAdapterRow(Encoder& out, const ScanState& state, int index, std::uint64_t announcements) {
  // The pointer is not tested, so `index` must name a record the state holds.
  const ListedAdapter& adapter = *state.Adapter(index);
  out.StartObject();
  out.Attr(kAddress, DottedAddress(AdapterAddressValue(adapter.ipAddress)));
  out.Attr(kAnnouncements, announcements);
  out.Attr(kDescription, adapter.description);
  out.Attr(kDropped, state.ReportedDrops(index));
  out.Attr(kGone, adapter.gone);
  out.Attr(kIndex, adapter.index);
  out.Attr(kInterface, adapter.interfaceName);
  out.Attr(kMarker, MarkerColour(adapter.index));
  out.Attr(kSkipped, adapter.skipped);
  out.Attr(kStatus, adapter.operStatus);
  out.Attr(kStatusText, AdapterStatusText(adapter.operStatus, adapter.gone));
  out.End();
}

void WriteFleetAdapterRow(Encoder& out, std::string_view scanner, const FleetAdapter& adapter) {
  out.StartObject();
  out.Attr(kAddress, DottedAddress(adapter.address));
  // Written as null instead of left out, so a reader finds the scan row's keys in both kinds of
  // row.
  out.Attr(kAnnouncements, nullptr);
  out.Attr(kDescription, adapter.description);
  out.Attr(kDropped, nullptr);
  out.Attr(kGone, adapter.gone);
  out.Attr(kIndex, adapter.index);
  out.Attr(kInterface, nullptr);
  out.Attr(kMarker, MarkerColour(adapter.index));
  // The marker depends on the index alone, so equal indexes of two scanners share a colour and
  // this key tells them apart.
  out.Attr(kScanner, scanner);
  out.Attr(kSkipped, nullptr);
  out.Attr(kStatus, adapter.operStatus);
  out.Attr(kStatusText, AdapterStatusText(adapter.operStatus, adapter.gone));
  out.End();
}
