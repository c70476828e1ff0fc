/*
 * Turns what a scan reports into JSON lines on a C stream. Each public method encodes into
 * m_buffer, through m_json or by appending ready text, and WriteBuffer hands the bytes to the
 * stream and empties the buffer. The methods share that buffer, so each closes the objects it
 * opens and leaves nothing behind for the next. Adapters and units are looked up in the ScanState
 * at the time of the call, while m_announcementLines carries state between batches and has to be
 * told of a new adapter list or record.
 */
#include "json_writer.h"

#include <optional>

#include "display_text.h"
#include "event_attrs.h"
#include "event_schema.h"
#include "inventory_event_line.h"

using namespace field;

namespace {

// The size is tested after a whole line has been appended, so a slice can pass 65536 bytes by up
// to one line, and no line is split between two slices.
constexpr std::size_t kWriteSliceBytes = 64 * 1024;

std::string AdapterDottedAddress(const ListedAdapter& adapter) {
  return DottedAddress(AdapterAddressValue(adapter.ipAddress));
}

// The dotted address of record `index`, or nothing when the table has no such record.
std::optional<std::string> AdapterAddress(const ScanState& state, int index) {
  const ListedAdapter* adapter = state.Adapter(index);
  return adapter ? std::optional(AdapterDottedAddress(*adapter)) : std::nullopt;
}

// An absent text still gives its attribute, with a null value, so the key is there in either case.
Value TextOrNull(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

}  // namespace

void JsonWriter::Adapters(const ScanState& state) {
  // A new list can put other addresses behind the same record numbers, so the announcement lines
  // start afresh before the next batch is encoded.
  m_announcementLines.Restart();
  m_json.StartObject();
  m_json.StartList(kAdapters);
  for (const ListedAdapter& adapter : state.Adapters()) {
    m_json.StartObject();
    WriteAdapterRecordAttrs(m_json, adapter, AdapterDottedAddress(adapter));
    m_json.End();
  }
  m_json.End();
  m_json.Attr(kEvent, schema::kAdaptersEvent.event);
  m_json.End();
  WriteBuffer();
}

void JsonWriter::Announcements(const ScanState& state, std::span<const AcceptedAnnouncement> batch,
                               const QDateTime& heard) {
  m_announcementLines.SetHeard(heard.toMSecsSinceEpoch());
  for (const AcceptedAnnouncement& accepted : batch) {
    m_announcementLines.Append(m_buffer, accepted, state.Adapter(accepted.adapterIndex));
    // A busy tick holds hundreds of thousands of lines: written in slices, the buffer stays small.
    if (m_buffer.size() >= kWriteSliceBytes) WriteBuffer();
  }
  WriteBuffer();
}

void JsonWriter::Dropped(const ScanState& state, int adapterIndex, quint64 total) {
  m_json.StartObject();
  m_json.Attr(kAdapter, adapterIndex);
  m_json.Attr(kAdapterAddress, TextOrNull(AdapterAddress(state, adapterIndex)));
  m_json.Attr(kCount, total);
  m_json.Attr(kEvent, schema::kDroppedEvent.event);
  m_json.End();
  WriteBuffer();
}

void AppendPublishDroppedLine(std::string& out, quint64 total) {
  // This encoder lives only for the one line and appends after whatever the caller's string holds;
  // writing it out is left to the caller.
  JsonEncoder json(out, "\n");
  json.StartObject();
  json.Attr(kEvent, schema::kPublishDroppedEvent.event);
  json.Attr(kCount, total);
  json.End();
}

void JsonWriter::PublishDropped(quint64 total) {
  AppendPublishDroppedLine(m_buffer, total);
  WriteBuffer();
}

void WriteUnitEventRecord(Encoder& out, const UnitRegistry& units, const UnitEvent& event, Timestamp time) {
  // The event holds only the unit's index and a few numbers: address, last hearing and pairs are
  // read from the registry now, not as they were when the event was raised.
  const UnitRecord& unit = units.Unit(event.unit);
  const std::string address = DottedAddress(unit.address);
  out.StartObject();
  switch (event.kind) {
    case UnitEvent::Kind::Silent:
      out.Attr(kEvent, schema::kUnitSilentEvent.event);
      out.Attr(kLastHeard, Timestamp{unit.lastHeardWallMs});
      out.Attr(kTime, time);
      out.Attr(kUnitAddress, address);
      break;
    case UnitEvent::Kind::HeardAgain:
      out.Attr(kEvent, schema::kUnitHeardAgainEvent.event);
      // Milliseconds become seconds with their fraction: 90500 gives 90.5.
      out.Attr(kSilentFor, static_cast<double>(event.silentForMs) / 1000.0);
      out.Attr(kTime, time);
      out.Attr(kUnitAddress, address);
      break;
    case UnitEvent::Kind::AddressConflict: {
      out.Attr(kEvent, schema::kAddressConflictEvent.event);
      out.Attr(kTime, time);
      out.Attr(kUnitAddress, address);
      out.StartList(kUnits);
      const std::vector<UnitPair> all = units.Pairs(event.unit);
      // The event was raised when the unit had pairCount pairs, and more may have been heard
      // before it is written. With events of 2 and 3 pairs waiting, the first lists two entries
      // and the second three, though the registry already holds three for both.
      for (std::size_t i = 0; i < all.size() && i < static_cast<std::size_t>(event.pairCount); ++i) {
        out.StartObject();
        out.Attr(kAdapter, all[i].adapterIndex);
        out.Attr(kSerialNumber, all[i].serialNumber);
        out.Attr(kText, units.Text(all[i].textId));
        out.Attr(kUnitId, all[i].unitId);
        out.End();
      }
      out.End();
      break;
    }
  }
  out.End();
}

void JsonWriter::UnitEvents(const ScanState& state, std::span<const UnitEvent> events,
                            const QDateTime& time) {
  const Timestamp now{time.toMSecsSinceEpoch()};
  for (const UnitEvent& event : events) {
    WriteUnitEventRecord(m_json, state.Units(), event, now);
    WriteBuffer();
  }
}

void JsonWriter::InventoryEvents(std::span<const InventoryEvent> events) {
  for (const InventoryEvent& event : events) {
    m_buffer += InventoryEventLine(event);
    // A first run on an empty inventory reports every unit it hears as new, all in one tick.
    if (m_buffer.size() >= kWriteSliceBytes) WriteBuffer();
  }
  WriteBuffer();
}

void JsonWriter::InventoryError(const QString& path, const QString& reason, const QDateTime& time) {
  WriteInventoryErrorEvent(m_json, path.toStdString(), reason.toStdString(), time.toMSecsSinceEpoch());
  WriteBuffer();
}

void JsonWriter::AdapterChanged(const ScanState& state, int index) {
  // The index has to name a listed record, as the pointer is followed without a test; the scan
  // core stores the record before it signals the change.
  const ListedAdapter& adapter = *state.Adapter(index);
  m_json.StartObject();
  WriteAdapterRecordAttrs(m_json, adapter, AdapterDottedAddress(adapter), schema::kAdapterChangedEvent.event,
                          adapter.gone);
  m_json.End();
  WriteBuffer();
}

void JsonWriter::AdapterAdded(const ScanState& state, int index) {
  // Announcements heard through the new record name its address.
  m_announcementLines.ForgetAdapter(static_cast<std::size_t>(index));
  const ListedAdapter& adapter = *state.Adapter(index);
  m_json.StartObject();
  WriteAdapterRecordAttrs(m_json, adapter, AdapterDottedAddress(adapter), schema::kAdapterAddedEvent.event);
  m_json.End();
  WriteBuffer();
}

void JsonWriter::AdaptersSkipped(const ScanState& state) {
  const std::vector<SkippedAddress>& skipped = state.Skipped();
  // `addresses` alone cannot tell two copies of one address apart; `skipped` names each one's link.
  m_json.StartObject();
  m_json.StartList(kAddresses);
  for (const SkippedAddress& pair : skipped) m_json.Data(DottedAddress(AdapterAddressValue(pair.ipAddress)));
  m_json.End();
  m_json.Attr(kEvent, schema::kAdaptersSkippedEvent.event);
  // Both lists run over the same vector, so entry i here belongs to entry i of the addresses.
  m_json.StartList(kSkipped);
  for (const SkippedAddress& pair : skipped) {
    m_json.StartObject();
    m_json.Attr(kAddress, DottedAddress(AdapterAddressValue(pair.ipAddress)));
    m_json.Attr(kInterface, pair.interfaceName);
    m_json.End();
  }
  m_json.End();
  m_json.End();
  WriteBuffer();
}

void JsonWriter::Summary(const ScanState& state, const RunEnd& end) {
  const UnitRegistry& units = state.Units();
  m_json.StartObject();
  m_json.StartList(kDropped);
  for (std::size_t index = 0; index < end.dropped.size(); ++index) {
    m_json.StartObject();
    m_json.Attr(kAdapter, index);
    // A position in end.dropped is a record number; one without a record in the table keeps its
    // count and gets a null address.
    m_json.Attr(kAdapterAddress, TextOrNull(AdapterAddress(state, static_cast<int>(index))));
    m_json.Attr(kCount, end.dropped[index]);
    m_json.End();
  }
  m_json.End();
  m_json.Attr(kEvent, schema::kSummaryEvent.event);
  m_json.Attr(kFoundCount, units.Count());
  if (end.missing) WriteMissingUnits(m_json, *end.missing);
  m_json.Attr(kReason, ReasonName(end.reason));
  m_json.StartList(kUnits);
  for (int index = 0; index < units.Count(); ++index) {
    const UnitRecord& unit = units.Unit(index);
    m_json.StartObject();
    // The single values come from unit.first, while the list below names every record whose bit is
    // set in unit.adapters.
    m_json.Attr(kAdapter, unit.first.adapterIndex);
    m_json.Attr(kAdapterAddress, TextOrNull(AdapterAddress(state, unit.first.adapterIndex)));
    m_json.StartList(kAdapters);
    // Bit k stands for record k: a mask of 5 gives 0 and 2.
    for (int k = 0; k < 16; ++k)
      if (unit.adapters & (1u << k)) m_json.Data(k);
    m_json.End();
    m_json.Attr(kAnnouncements, unit.announcements);
    m_json.Attr(kConflict, unit.conflict);
    m_json.Attr(kFirstHeard, Timestamp{unit.firstHeardWallMs});
    m_json.Attr(kLastHeard, Timestamp{unit.lastHeardWallMs});
    m_json.Attr(kSerialNumber, unit.first.serialNumber);
    m_json.Attr(kSilent, unit.silent);
    m_json.Attr(kText, units.Text(unit.first.textId));
    m_json.Attr(kUnitAddress, DottedAddress(unit.address));
    m_json.Attr(kUnitId, unit.first.unitId);
    m_json.End();
  }
  m_json.End();
  m_json.End();
  WriteBuffer();
}

void JsonWriter::WriteBuffer() {
  WriteChecked(m_out, m_buffer);
  // m_json keeps writing into this same string, so it is emptied in place; lines left in it would
  // be written a second time.
  m_buffer.clear();
}
