#pragma once

#include <span>
#include <string_view>

// Every event and message payload this program writes, and the fields of each in the order they are
// written; the README's JSON schema says what each field means. The order of the scan's announcement
// line, the publishing-drop line and the saved rows is their own; the other objects list their fields
// alphabetically.
namespace field {
inline constexpr std::string_view kAdapter = "adapter";
inline constexpr std::string_view kAdapterAddress = "adapterAddress";
inline constexpr std::string_view kAdapters = "adapters";
inline constexpr std::string_view kAddress = "address";
inline constexpr std::string_view kAddresses = "addresses";
inline constexpr std::string_view kAnnouncements = "announcements";
inline constexpr std::string_view kBeyondLimits = "beyondLimits";
inline constexpr std::string_view kClash = "clash";
inline constexpr std::string_view kConflict = "conflict";
inline constexpr std::string_view kCount = "count";
inline constexpr std::string_view kDescription = "description";
inline constexpr std::string_view kDropped = "dropped";
inline constexpr std::string_view kEvent = "event";
inline constexpr std::string_view kExpected = "expected";
inline constexpr std::string_view kFirstHeard = "firstHeard";
inline constexpr std::string_view kFoundCount = "foundCount";
inline constexpr std::string_view kFrom = "from";
inline constexpr std::string_view kGone = "gone";
inline constexpr std::string_view kIndex = "index";
inline constexpr std::string_view kInstance = "instance";
inline constexpr std::string_view kInterface = "interface";
inline constexpr std::string_view kLastAddress = "lastAddress";
inline constexpr std::string_view kLastHeard = "lastHeard";
inline constexpr std::string_view kMarker = "marker";
inline constexpr std::string_view kMalformed = "malformed";
inline constexpr std::string_view kMissing = "missing";
inline constexpr std::string_view kMissingFor = "missingFor";
inline constexpr std::string_view kMissingSince = "missingSince";
inline constexpr std::string_view kNew = "new";
inline constexpr std::string_view kNote = "note";
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kReason = "reason";
inline constexpr std::string_view kReceived = "received";
inline constexpr std::string_view kRuns = "runs";
inline constexpr std::string_view kRunStarted = "runStarted";
inline constexpr std::string_view kScanner = "scanner";
inline constexpr std::string_view kScanners = "scanners";
inline constexpr std::string_view kScannersOnline = "scannersOnline";
inline constexpr std::string_view kSerialNumber = "serialNumber";
inline constexpr std::string_view kSilent = "silent";
inline constexpr std::string_view kSilentFor = "silentFor";
inline constexpr std::string_view kSkipped = "skipped";
inline constexpr std::string_view kStale = "stale";
inline constexpr std::string_view kState = "state";
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kStatusText = "statusText";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kTick = "tick";
inline constexpr std::string_view kTime = "time";
inline constexpr std::string_view kTo = "to";
inline constexpr std::string_view kUnitAddress = "unitAddress";
inline constexpr std::string_view kUnitId = "unitId";
inline constexpr std::string_view kUnits = "units";
}  // namespace field

// One kind of object: the event it names in its `event` field (none for payloads and list entries), and
// its fields in output order.
struct ObjectSchema {
  std::string_view event;
  std::span<const std::string_view> fields;
};

namespace schema {
using namespace field;

// The scan's JSON lines.

// An entry of `adapters`, and the fields `adapterChanged` and `adapterAdded` share with it. `skipped`:
// the user's adapter choice leaves the record out (the window's live choice; it reads nothing).
inline constexpr std::string_view kAdapterRecordFields[] = {kAddress, kDescription, kIndex,
                                                            kSkipped, kStatus,      kStatusText};
inline constexpr ObjectSchema kAdapterEntry{{}, kAdapterRecordFields};
inline constexpr std::string_view kAdaptersFields[] = {kAdapters, kEvent};
inline constexpr ObjectSchema kAdaptersEvent{"adapters", kAdaptersFields};

inline constexpr std::string_view kAnnouncementFields[] = {
    kEvent,       kTime,         kReceived, kAdapter, kAdapterAddress, kText,
    kUnitAddress, kSerialNumber, kUnitId,   kNew,     kFoundCount};
inline constexpr ObjectSchema kAnnouncementEvent{"announcement", kAnnouncementFields};

inline constexpr std::string_view kDroppedFields[] = {kAdapter, kAdapterAddress, kCount, kEvent};
inline constexpr ObjectSchema kDroppedEvent{"dropped", kDroppedFields};

inline constexpr std::string_view kPublishDroppedFields[] = {kEvent, kCount};
inline constexpr ObjectSchema kPublishDroppedEvent{"publishDropped", kPublishDroppedFields};

inline constexpr std::string_view kUnitSilentFields[] = {kEvent, kLastHeard, kTime, kUnitAddress};
inline constexpr ObjectSchema kUnitSilentEvent{"unitSilent", kUnitSilentFields};

inline constexpr std::string_view kUnitHeardAgainFields[] = {kEvent, kSilentFor, kTime, kUnitAddress};
inline constexpr ObjectSchema kUnitHeardAgainEvent{"unitHeardAgain", kUnitHeardAgainFields};

inline constexpr std::string_view kAddressConflictFields[] = {kEvent, kTime, kUnitAddress, kUnits};
inline constexpr ObjectSchema kAddressConflictEvent{"addressConflict", kAddressConflictFields};
// An entry of its `units`: a pair and the text and adapter of its first announcement.
inline constexpr std::string_view kConflictPairFields[] = {kAdapter, kSerialNumber, kText, kUnitId};
inline constexpr ObjectSchema kConflictPairEntry{{}, kConflictPairFields};

inline constexpr std::string_view kAdapterChangedFields[] = {kAddress, kDescription, kEvent,  kGone,
                                                             kIndex,   kSkipped,     kStatus, kStatusText};
inline constexpr ObjectSchema kAdapterChangedEvent{"adapterChanged", kAdapterChangedFields};

inline constexpr std::string_view kAdapterAddedFields[] = {kAddress, kDescription, kEvent,     kIndex,
                                                           kSkipped, kStatus,      kStatusText};
inline constexpr ObjectSchema kAdapterAddedEvent{"adapterAdded", kAdapterAddedFields};

inline constexpr std::string_view kAdaptersSkippedFields[] = {kAddresses, kEvent, kSkipped};
inline constexpr ObjectSchema kAdaptersSkippedEvent{"adaptersSkipped", kAdaptersSkippedFields};
inline constexpr std::string_view kSkippedAddressFields[] = {kAddress, kInterface};
inline constexpr ObjectSchema kSkippedAddressEntry{{}, kSkippedAddressFields};

inline constexpr std::string_view kSummaryFields[] = {kDropped, kEvent, kFoundCount, kReason, kUnits};
inline constexpr ObjectSchema kSummaryEvent{"summary", kSummaryFields};
// An entry of its `units`. `text`, `serialNumber`, `unitId` and `adapter` are those of the unit's FIRST
// announcement (the one that found it), unlike a fleet unit state's.
inline constexpr std::string_view kSummaryUnitFields[] = {
    kAdapter,   kAdapterAddress, kAdapters, kAnnouncements, kConflict,    kFirstHeard,
    kLastHeard, kSerialNumber,   kSilent,   kText,          kUnitAddress, kUnitId};
inline constexpr ObjectSchema kSummaryUnitEntry{{}, kSummaryUnitFields};
// An entry of its `dropped`.
inline constexpr std::string_view kDropTotalFields[] = {kAdapter, kAdapterAddress, kCount};
inline constexpr ObjectSchema kDropTotalEntry{{}, kDropTotalFields};
// The summary of a run that keeps an inventory: `missing` as well.
inline constexpr std::string_view kInventorySummaryFields[] = {kDropped, kEvent,  kFoundCount,
                                                               kMissing, kReason, kUnits};
inline constexpr ObjectSchema kInventorySummaryEvent{"summary", kInventorySummaryFields};
// An entry of its `missing`: an expected unit not heard.
inline constexpr std::string_view kMissingUnitFields[] = {kLastAddress, kLastHeard, kSerialNumber, kUnitId};
inline constexpr ObjectSchema kMissingUnitEntry{{}, kMissingUnitFields};

// The inventory's events: a unit by its identity (serial number, unit id), across runs.

inline constexpr std::string_view kUnitNewFields[] = {kEvent, kSerialNumber, kTime, kUnitAddress, kUnitId};
inline constexpr ObjectSchema kUnitNewEvent{"unitNew", kUnitNewFields};

inline constexpr std::string_view kUnitMissingFields[] = {kEvent, kLastHeard,   kSerialNumber,
                                                          kTime,  kUnitAddress, kUnitId};
inline constexpr ObjectSchema kUnitMissingEvent{"unitMissing", kUnitMissingFields};

inline constexpr std::string_view kUnitRecoveredFields[] = {kEvent, kMissingFor,  kSerialNumber,
                                                            kTime,  kUnitAddress, kUnitId};
inline constexpr ObjectSchema kUnitRecoveredEvent{"unitRecovered", kUnitRecoveredFields};

inline constexpr std::string_view kAddressChangedFields[] = {kEvent, kFrom,        kSerialNumber, kTime,
                                                             kTo,    kUnitAddress, kUnitId};
inline constexpr ObjectSchema kAddressChangedEvent{"addressChanged", kAddressChangedFields};

inline constexpr std::string_view kIdentityConflictFields[] = {kAddresses, kEvent,       kSerialNumber,
                                                               kTime,      kUnitAddress, kUnitId};
inline constexpr ObjectSchema kIdentityConflictEvent{"identityConflict", kIdentityConflictFields};

// The inventory file cannot be kept (opened or written): the scan goes on without it.
inline constexpr std::string_view kInventoryErrorFields[] = {kEvent, kPath, kReason, kTime};
inline constexpr ObjectSchema kInventoryErrorEvent{"inventoryError", kInventoryErrorFields};

// The saved lists: a CSV record holds the fields; a JSON line has `event` first, then the fields.

inline constexpr std::string_view kMessageRowFields[] = {kReceived,    kAdapter,      kAdapterAddress, kText,
                                                         kUnitAddress, kSerialNumber, kUnitId};
inline constexpr ObjectSchema kMessageRow{"announcement", kMessageRowFields};
// `text`, `serialNumber`, `unitId` and `adapter` are those of the unit's first announcement; `units` lists
// every (serial number, unit id) pair heard on the address, each with its own hearings. A CSV file has
// no `units` field: it has a record per pair instead, in which the fields of a hearing (`adapter`,
// `adapterAddress`, `firstHeard`, `text`, `serialNumber`, `unitId`, `lastHeard`, `announcements`, and with
// an inventory `expected` and `note`) are the pair's.
inline constexpr std::string_view kFoundUnitRowFields[] = {
    kAdapter,   kAdapterAddress, kFirstHeard, kText,   kUnitAddress, kSerialNumber, kUnitId,
    kLastHeard, kAnnouncements,  kAdapters,   kSilent, kConflict,    kUnits};
inline constexpr ObjectSchema kFoundUnitRow{"unit", kFoundUnitRowFields};
// The same in a window that keeps an inventory: also what it knows of the unit. Its missing rows (expected
// units not heard in this run) have only their identity, `unitAddress` and `lastHeard` (their last ones,
// null when never heard), `expected` and `note`; the fields of a hearing are null, `announcements` 0,
// `units` empty.
inline constexpr std::string_view kInventoryFoundUnitRowFields[] = {
    kAdapter,       kAdapterAddress, kFirstHeard, kText,     kUnitAddress, kSerialNumber, kUnitId, kLastHeard,
    kAnnouncements, kAdapters,       kSilent,     kConflict, kExpected,    kMissing,      kNote,   kUnits};
inline constexpr ObjectSchema kInventoryFoundUnitRow{"unit", kInventoryFoundUnitRowFields};
// An entry of a saved unit's `units`: a pair, the adapter and text of its first announcement on the
// address, and its own hearings there.
inline constexpr std::string_view kSavedPairFields[] = {
    kAdapter, kAdapterAddress, kAnnouncements, kFirstHeard, kLastHeard, kSerialNumber, kText, kUnitId};
inline constexpr ObjectSchema kSavedPairEntry{{}, kSavedPairFields};

// The messages a scanner publishes.

inline constexpr std::string_view kStatusFields[] = {kInstance, kRunStarted, kScanner, kState, kTime};
inline constexpr ObjectSchema kStatusPayload{{}, kStatusFields};
// The last will: the offline status without times.
inline constexpr std::string_view kWillFields[] = {kInstance, kScanner, kState};
inline constexpr ObjectSchema kWillPayload{{}, kWillFields};

inline constexpr std::string_view kAdapterListFields[] = {kAdapters};
inline constexpr ObjectSchema kAdaptersPayload{{}, kAdapterListFields};
// An entry of its `adapters`: an adapter record (without `skipped`) and whether its address left the host.
inline constexpr std::string_view kPublishedAdapterFields[] = {kAddress, kDescription, kGone,
                                                               kIndex,   kStatus,      kStatusText};
inline constexpr ObjectSchema kPublishedAdapterEntry{{}, kPublishedAdapterFields};

inline constexpr std::string_view kPublishedAnnouncementFields[] = {
    kAdapter, kAdapterAddress, kFoundCount, kNew, kSerialNumber, kText, kTime, kUnitAddress, kUnitId};
inline constexpr ObjectSchema kAnnouncementPayload{{}, kPublishedAnnouncementFields};

// A unit state. `text`, `serialNumber` and `unitId` are those of the unit's LATEST announcement, unlike
// the summary's; `units` lists every pair heard at the address, so that a conflict hides none of them.
inline constexpr std::string_view kUnitStateFields[] = {kAdapters,    kAnnouncements, kConflict, kFirstHeard,
                                                        kLastHeard,   kSerialNumber,  kSilent,   kText,
                                                        kUnitAddress, kUnitId,        kUnits};
inline constexpr ObjectSchema kUnitStatePayload{{}, kUnitStateFields};
// An entry of its `units`.
inline constexpr std::string_view kUnitPairFields[] = {kSerialNumber, kUnitId};
inline constexpr ObjectSchema kUnitPairEntry{{}, kUnitPairFields};

// The fleet view's JSON lines.

// A unit state with `event`, `scanner` and `stale`, without `units`.
inline constexpr std::string_view kFleetUnitFields[] = {
    kAdapters,     kAnnouncements, kConflict, kEvent, kFirstHeard,  kLastHeard, kScanner,
    kSerialNumber, kSilent,        kStale,    kText,  kUnitAddress, kUnitId};
inline constexpr ObjectSchema kFleetUnitEvent{"fleetUnit", kFleetUnitFields};

inline constexpr std::string_view kFleetUnitClearedFields[] = {kEvent, kScanner, kUnitAddress};
inline constexpr ObjectSchema kFleetUnitClearedEvent{"fleetUnitCleared", kFleetUnitClearedFields};

inline constexpr std::string_view kScannerEventFields[] = {kEvent, kScanner, kTime};
inline constexpr ObjectSchema kScannerOnlineEvent{"scannerOnline", kScannerEventFields};
inline constexpr ObjectSchema kScannerOfflineEvent{"scannerOffline", kScannerEventFields};
inline constexpr ObjectSchema kScannerClashEvent{"scannerClash", kScannerEventFields};

inline constexpr std::string_view kFleetSummaryFields[] = {kBeyondLimits, kEvent,          kMalformed,
                                                           kScanners,     kScannersOnline, kUnits};
inline constexpr ObjectSchema kFleetSummaryEvent{"fleetSummary", kFleetSummaryFields};
// The summary of a fleet view that keeps an inventory: `missing` as well, its entries as the scan
// summary's.
inline constexpr std::string_view kFleetInventorySummaryFields[] = {
    kBeyondLimits, kEvent, kMalformed, kMissing, kScanners, kScannersOnline, kUnits};
inline constexpr ObjectSchema kFleetInventorySummaryEvent{"fleetSummary", kFleetInventorySummaryFields};

// The web API's bodies and event data: `tick` (the report they reflect) and a list.

// The bodies of /api/units, /api/adapters and /api/scanners and the data of the events of the same
// names (and of `removed`, whose rows hold only their keys); `restarted` and `tick` have `tick` alone.
inline constexpr std::string_view kWebUnitsFields[] = {kTick, kUnits};
inline constexpr ObjectSchema kWebUnitsBody{{}, kWebUnitsFields};
inline constexpr std::string_view kWebAdaptersFields[] = {kTick, kAdapters};
inline constexpr ObjectSchema kWebAdaptersBody{{}, kWebAdaptersFields};
inline constexpr std::string_view kWebScannersFields[] = {kTick, kScanners};
inline constexpr ObjectSchema kWebScannersBody{{}, kWebScannersFields};
// A row of /api/units and of the `units` event. A row writes those of these fields that apply: every
// row the summary unit entry's (`units` only for a unit in conflict, its entries kSavedPairEntry's or,
// in the fleet view, kUnitPairEntry's); with an inventory `expected`, `missing`, `new` and `note`; in
// the fleet view `scanner` and `stale`. A fleet row's `text`, `serialNumber` and `unitId` are its latest
// announcement's, as a unit state's; it has no `adapter` or `adapterAddress` (null).
inline constexpr std::string_view kWebUnitFields[] = {
    kAdapter,   kAdapterAddress, kAdapters,    kAnnouncements, kConflict, kExpected,     kFirstHeard,
    kLastHeard, kMissing,        kNew,         kNote,          kScanner,  kSerialNumber, kSilent,
    kStale,     kText,           kUnitAddress, kUnitId,        kUnits};
inline constexpr ObjectSchema kWebUnitEntry{{}, kWebUnitFields};
// A row of /api/adapters and of the `adapters` event: an adapter record with what the scan counted
// through it and the window's marker colour ("#rrggbb"); in the fleet view `scanner` as well, and what
// scanners do not publish (`announcements`, `dropped`, `interface`, `skipped`) null.
inline constexpr std::string_view kWebAdapterFields[] = {kAddress, kAnnouncements, kDescription, kDropped,
                                                         kGone,    kIndex,         kInterface,   kMarker,
                                                         kScanner, kSkipped,       kStatus,      kStatusText};
inline constexpr ObjectSchema kWebAdapterEntry{{}, kWebAdapterFields};
// A row of /api/scanners and of the `scanners` event; `units`, `silent` and `conflict` count its units.
inline constexpr std::string_view kWebScannerFields[] = {kClash,  kConflict, kRunStarted, kScanner,
                                                         kSilent, kState,    kUnits};
inline constexpr ObjectSchema kWebScannerEntry{{}, kWebScannerFields};

// The inventory's command line.

// A unit the inventory knows, one per line of `inventory list --json` and `inventory export --json`:
// `text` is its latest announcement's; a time or address it does not have yet is null.
inline constexpr std::string_view kInventoryUnitFields[] = {
    kAnnouncements, kExpected, kFirstHeard,   kLastAddress, kLastHeard, kMissingSince,
    kNote,          kRuns,     kSerialNumber, kText,        kUnitId};
inline constexpr ObjectSchema kInventoryUnitEntry{{}, kInventoryUnitFields};

}  // namespace schema
