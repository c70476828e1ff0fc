#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "encoder.h"
#include "scan_types.h"

// The attributes of an adapter record (schema::kAdapterEntry) with the dotted `address`, and, where
// given, `event` and `gone` at their places among them: the `adapters` entries, `adapterChanged`,
// `adapterAdded` and the published adapters share them. The scan's lines say whether the record is
// skipped; the published adapters do not.
enum class SkippedAttr { Written, Left };
void WriteAdapterRecordAttrs(Encoder& out, const ListedAdapter& adapter, std::string_view address,
                             std::string_view event = {}, std::optional<bool> gone = std::nullopt,
                             SkippedAttr skipped = SkippedAttr::Written);

// The `missing` list of a summary with an inventory: each entry a schema::kMissingUnitEntry.
void WriteMissingUnits(Encoder& out, std::span<const MissingUnit> missing);

// An `inventoryError` event (schema::kInventoryErrorEvent), whole: the scan's and the fleet view's.
void WriteInventoryErrorEvent(Encoder& out, std::string_view path, std::string_view reason,
                              std::int64_t timeMs);
