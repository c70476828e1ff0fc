// Every object in the golden outputs has the fields its schema declares, in the declared order, and
// every declared object appears: the declaration and the bytes cannot drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "event_schema.h"
#include "fleet_publisher.h"
#include "fleet_view.h"
#include "fleet_writer.h"
#include "inventory_event_line.h"
#include "json_member_order.h"
#include "json_writer.h"
#include "memory_stream.h"
#include "scan_state_rig.h"

namespace {

// Copies the schema's fields into a list of its own, so that Check can compare it with what
// MemberOrder yields and put a name in front without touching the schema.
Names NamesOf(const ObjectSchema& object) {
  return Names(object.fields.begin(), object.fields.end());
}

// Compares JSON objects with their schemas and remembers which schemas were met. The test keeps
// one instance from its first Check to its last, since the closing comparison needs what all of
// them saw together.
class DeclaredOrder {
 public:
  // Checks `json`: its top object has `top`'s fields (`event` first when `eventFirst`), each nested
  // object those of `nested` under its path.
  void Check(std::string_view json, const ObjectSchema& top,
             const std::map<std::string, const ObjectSchema*>& nested = {}, bool eventFirst = false) {
    // MemberOrder gives the member names of the objects in the text with their paths. The empty
    // path is the top object; "/units[]" stands for the elements of its `units` array.
    const MemberOrder members(json);
    for (const auto& [path, names] : members.Objects()) {
      const ObjectSchema* object = &top;
      if (!path.empty()) {
        const auto found = nested.find(path);
        if (found == nested.end()) {
          // Reported without ending the test. The object is skipped because there is no schema to
          // compare it with or to count as seen.
          ADD_FAILURE() << "undeclared object at " << path << " in " << json;
          continue;
        }
        object = found->second;
      }
      Names expected = NamesOf(*object);
      // The schemas of saved rows leave `event` out, as their fields also make the CSV header,
      // which has no such column.
      if (path.empty() && eventFirst) expected.insert(expected.begin(), "event");
      EXPECT_EQ(names, expected) << path << " in " << json;
      // Counted as seen even when the names differ, so a wrong order is reported once and not a
      // second time as a schema that never appeared.
      m_seen.insert(object);
    }
  }
  const std::set<const ObjectSchema*>& Seen() const { return m_seen; }

 private:
  // Held by address: two schemas with equal fields stay distinct, and the set compares directly
  // with the declared one.
  std::set<const ObjectSchema*> m_seen;
};

// Splits text at newlines: "a\r\nb\n" gives "a" and "b", with no empty line after the last
// newline. Empty text gives no lines at all, so front() on the result needs text that holds one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline takes away just the "\n"; a "\r" left before it would otherwise become part of the
    // last field or of the payload.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Reads in binary mode so that line ends arrive as stored. A file that cannot be opened fails the
// expectation by name, and the caller goes on with an empty string.
std::string GoldenFile(const std::string& name) {
  std::ifstream in(std::string(GOLDEN_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Finds the event by plain text search, without parsing, so it relies on there being no space
// around the colon. The searched text is 9 characters long: in {"event":"summary"} it is found at
// 1 and the name starts at 10. A line without it gives an empty string.
std::string EventOf(const std::string& line) {
  const std::size_t at = line.find(R"("event":")");
  if (at == std::string::npos) return {};
  const std::size_t start = at + 9;
  return line.substr(start, line.find('"', start) - start);
}

// Every event and payload, and where it comes from in the golden outputs (or, for the few the scripted
// scan does not make, from the writer itself).
TEST(GoldenSchema, EveryObjectHasItsDeclaredFieldsInOrder) {
  using namespace schema;
  DeclaredOrder order;

  // Keyed by the event's name as it stands in the line; the value is the schema of the whole line
  // and those of its nested objects by path.
  const std::map<std::string, std::pair<const ObjectSchema*, std::map<std::string, const ObjectSchema*>>>
      scanEvents = {
          {"adapters", {&kAdaptersEvent, {{"/adapters[]", &kAdapterEntry}}}},
          {"announcement", {&kAnnouncementEvent, {}}},
          {"dropped", {&kDroppedEvent, {}}},
          {"unitSilent", {&kUnitSilentEvent, {}}},
          {"unitHeardAgain", {&kUnitHeardAgainEvent, {}}},
          {"addressConflict", {&kAddressConflictEvent, {{"/units[]", &kConflictPairEntry}}}},
          {"adapterChanged", {&kAdapterChangedEvent, {}}},
          {"adapterAdded", {&kAdapterAddedEvent, {}}},
          {"adaptersSkipped", {&kAdaptersSkippedEvent, {{"/skipped[]", &kSkippedAddressEntry}}}},
          {"summary", {&kSummaryEvent, {{"/units[]", &kSummaryUnitEntry}, {"/dropped[]", &kDropTotalEntry}}}},
          {"fleetUnit", {&kFleetUnitEvent, {}}},
          {"fleetUnitCleared", {&kFleetUnitClearedEvent, {}}},
          {"scannerOnline", {&kScannerOnlineEvent, {}}},
          {"scannerOffline", {&kScannerOfflineEvent, {}}},
          {"scannerClash", {&kScannerClashEvent, {}}},
          {"fleetSummary", {&kFleetSummaryEvent, {}}},
          {"publishDropped", {&kPublishDroppedEvent, {}}},
          {"unitNew", {&kUnitNewEvent, {}}},
          {"unitMissing", {&kUnitMissingEvent, {}}},
          {"unitRecovered", {&kUnitRecoveredEvent, {}}},
          {"addressChanged", {&kAddressChangedEvent, {}}},
          {"identityConflict", {&kIdentityConflictEvent, {}}},
          {"inventoryError", {&kInventoryErrorEvent, {}}},
      };
  // The files are joined with nothing between them, so scan.jsonl must end in a newline or its
  // last event would run into the first of fleet.jsonl.
  std::string lines = GoldenFile("scan.jsonl") + GoldenFile("fleet.jsonl");
  AppendPublishDroppedLine(lines, 37);
  {
    MemoryStream stream;
    FleetJsonWriter writer(stream.File());
    writer.ScannerClash(QStringLiteral("plant-east"));
    lines += stream.Flushed();
  }
  {
    MemoryStream stream;
    JsonWriter writer(stream.File());
    writer.InventoryError(QStringLiteral("/var/lib/inventory.sqlite"),
                          QStringLiteral("file is not a database"),
                          QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
    lines += stream.Flushed();
  }
  // The scripted scan keeps no inventory: its events and its summary's `missing` are made here.
  for (const auto kind :
       {InventoryEvent::Kind::UnitNew, InventoryEvent::Kind::UnitMissing, InventoryEvent::Kind::UnitRecovered,
        InventoryEvent::Kind::AddressChanged, InventoryEvent::Kind::IdentityConflict})
    lines += InventoryEventLine({kind,
                                 1'700'000'000'000,
                                 {12345, 7},
                                 0xC0000214,
                                 1'699'999'000'000,
                                 12'400,
                                 0xC0000214,
                                 0xC0000215,
                                 {0xC0000214, 0xC0000215}});
  for (const std::string& line : Lines(lines)) {
    // An unknown event ends the test here, since the lines below dereference the entry found.
    const auto found = scanEvents.find(EventOf(line));
    ASSERT_NE(found, scanEvents.end()) << line;
    // The table's key is typed by hand; this ties it to the name that the schema itself declares.
    EXPECT_EQ(found->second.first->event, EventOf(line));
    order.Check(line, *found->second.first, found->second.second);
  }

  // One row schema covers both formats of a saved list: the .jsonl file through Check, the .csv
  // file through its header line.
  for (const auto& [file, row] : {std::pair{"log", &kMessageRow}, std::pair{"found", &kFoundUnitRow}}) {
    for (const std::string& line : Lines(GoldenFile(std::string(file) + ".jsonl"))) {
      EXPECT_EQ(EventOf(line), row->event);
      order.Check(line, *row, {{"/units[]", &kSavedPairEntry}}, true);
    }
    // A CSV record has no field for the list of pairs: it is a record per pair.
    EXPECT_EQ(Lines(GoldenFile(std::string(file) + ".csv")).front(), [&] {
      std::string header;
      // Joins the names with commas, leaving out kUnits: fields a, kUnits, b give "a,b". The comma
      // depends on whether the header is still empty, so leaving out a field adds no stray one.
      for (const std::string_view name : row->fields)
        if (name != kUnits) header.append(header.empty() ? "" : ",").append(name);
      return header;
    }());
  }

  {
    // A summary with a list of missing units has a schema of its own, which scanEvents does not
    // hold, so it is checked directly. Paths given to Check that do not occur in the text are no
    // failure there; the closing comparison of schemas notices them.
    MemoryStream stream;
    JsonWriter writer(stream.File());
    const ScanStateRig rig;
    writer.Summary(rig.State(),
                   RunEnd{RunEnd::Reason::Signal,
                          {},
                          std::vector<MissingUnit>{{{12345, 7}, 1'699'999'000'000, 0xC0000214}}});
    order.Check(Lines(stream.Flushed()).front(), kInventorySummaryEvent,
                {{"/units[]", &kSummaryUnitEntry},
                 {"/dropped[]", &kDropTotalEntry},
                 {"/missing[]", &kMissingUnitEntry}});
  }

  {
    // The fleet's summary likewise has a separate schema once it is given missing units.
    MemoryStream stream;
    FleetJsonWriter writer(stream.File());
    const FleetView view(QStringLiteral("site/kelo"));
    writer.Summary(view, std::vector<MissingUnit>{{{12345, 7}, 1'699'999'000'000, 0xC0000214}});
    order.Check(Lines(stream.Flushed()).front(), kFleetInventorySummaryEvent,
                {{"/missing[]", &kMissingUnitEntry}});
  }

  // "<topic> retain|once <payload>"
  std::string messages = GoldenFile("mqtt.txt");
  const ScanStateRig rig;
  FleetPublisher publisher(rig.State(), QStringLiteral("site/kelo"), QStringLiteral("plant-east"), false,
                           [](const QByteArray&, const QByteArray&, bool) { return true; });
  // The will is not among the recorded messages, so it is added in their form with "will" in place
  // of retain or once; that word later picks kWillPayload over kStatusPayload.
  messages += "site/kelo/plant-east/status will " + publisher.WillPayload().toStdString() + "\n";
  for (const std::string& message : Lines(messages)) {
    // Cuts at the first two spaces; the rest is the payload, which may hold spaces itself. In
    // "a/status will {}" the topic has 8 characters and the kind 4, so the payload starts at 8 + 4
    // + 2 = 14. A removal must keep its second space, or the last substr would start past the end
    // and throw.
    const std::string topic = message.substr(0, message.find(' '));
    const std::string kind =
        message.substr(message.find(' ') + 1, message.find(' ', topic.size() + 1) - topic.size() - 1);
    const std::string payload = message.substr(topic.size() + kind.size() + 2);
    if (payload.empty()) continue;  // a removal
    if (topic.ends_with("/status"))
      order.Check(payload, kind == "will" ? kWillPayload : kStatusPayload);
    else if (topic.ends_with("/adapters"))
      order.Check(payload, kAdaptersPayload, {{"/adapters[]", &kPublishedAdapterEntry}});
    else if (topic.ends_with("/announcements"))
      order.Check(payload, kAnnouncementPayload);
    else if (topic.find("/units/") != std::string::npos)
      order.Check(payload, kUnitStatePayload, {{"/units[]", &kUnitPairEntry}});
    else
      ADD_FAILURE() << "unknown topic " << topic;
  }

  // Listed by hand, so a new schema has to be added here as well as to a check above.
  const std::set<const ObjectSchema*> declared = {
      &kAdapterEntry,        &kAdaptersEvent,         &kAnnouncementEvent,     &kDroppedEvent,
      &kPublishDroppedEvent, &kUnitSilentEvent,       &kUnitHeardAgainEvent,   &kAddressConflictEvent,
      &kConflictPairEntry,   &kAdapterChangedEvent,   &kAdapterAddedEvent,     &kAdaptersSkippedEvent,
      &kSkippedAddressEntry, &kSummaryEvent,          &kSummaryUnitEntry,      &kDropTotalEntry,
      &kMessageRow,          &kFoundUnitRow,          &kStatusPayload,         &kWillPayload,
      &kAdaptersPayload,     &kPublishedAdapterEntry, &kAnnouncementPayload,   &kUnitStatePayload,
      &kFleetUnitEvent,      &kFleetUnitClearedEvent, &kScannerOnlineEvent,    &kScannerOfflineEvent,
      &kScannerClashEvent,   &kFleetSummaryEvent,     &kUnitNewEvent,          &kUnitMissingEvent,
      &kUnitRecoveredEvent,  &kAddressChangedEvent,   &kIdentityConflictEvent, &kInventorySummaryEvent,
      &kMissingUnitEntry,    &kUnitPairEntry,         &kInventoryErrorEvent,   &kFleetInventorySummaryEvent,
      &kSavedPairEntry,
  };
  // Equality works both ways: it fails for a listed schema that no output showed and for one that
  // was seen but is not listed.
  EXPECT_EQ(order.Seen(), declared);
}

}  // namespace
