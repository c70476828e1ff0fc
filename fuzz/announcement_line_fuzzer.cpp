// Feeds arbitrary announcements (text bytes, adapter records and their addresses, unit addresses,
// serial numbers, ids, report and receive times, text ids, restarts) to the announcement line's fast
// path, and checks every line against the general encoder's line for the same announcement, made by a
// fresh encoder (so with no cached time), and every text's JSON string against the toolkit's writer
// that the program used before it had its own encoder.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "announcement_line.h"
#include "display_text.h"
#include "json_encoder.h"
#include "toolkit_json.h"

namespace {

void Check(bool holds, const char* what, const std::string& got, const std::string& expected) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n  got:      %s\n  expected: %s\n", what, got.c_str(), expected.c_str());
  std::abort();
}

// Years 1 to 9999, the range the time format writes with four digits.
std::int64_t Time(FuzzedDataProvider& in) {
  return in.ConsumeIntegralInRange<std::int64_t>(-62'135'596'800'000, 253'402'300'799'999);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone with a half-hour offset and summer time: the offset changes within the times fuzzed.
  setenv("TZ", "ACST-9:30ACDT,M10.1.0,M4.1.0/3", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  AnnouncementLines lines;
  std::vector<std::optional<ListedAdapter>> records(32);
  // Texts stay where they are until a restart, as the registry keeps them.
  std::deque<std::string> texts;
  std::int64_t heardMs = Time(in);
  lines.SetHeard(heardMs);
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        lines.Restart();
        records.assign(records.size(), std::nullopt);
        texts.clear();
        break;
      case 1: {
        // A record added (or a restart's record listed) under a number the lines may have named before.
        const auto index = in.ConsumeIntegralInRange<int>(0, 15);
        ListedAdapter record;
        record.index = index;
        record.ipAddress = in.ConsumeIntegral<std::uint32_t>();
        records[static_cast<std::size_t>(index)] = record;
        lines.ForgetAdapter(static_cast<std::size_t>(index));
        break;
      }
      case 2:
        heardMs = Time(in);
        lines.SetHeard(heardMs);
        break;
      default: {
        if (texts.empty() || in.ConsumeBool()) texts.push_back(in.ConsumeRandomLengthString(300));
        const std::string& text = texts[in.ConsumeIntegralInRange<std::size_t>(0, texts.size() - 1)];
        AcceptedAnnouncement accepted;
        accepted.adapterIndex = in.ConsumeIntegralInRange<int>(0, 31);
        accepted.unitAddress = in.ConsumeIntegral<std::uint32_t>();
        accepted.serialNumber = in.ConsumeIntegralInRange<int>(0, 65535);
        accepted.unitId = in.ConsumeIntegralInRange<int>(0, 255);
        accepted.received.wallMs = Time(in);
        accepted.text = text;
        accepted.textId = in.ConsumeIntegralInRange<std::uint32_t>(0, 63);
        accepted.isNew = in.ConsumeBool();
        accepted.foundCount = in.ConsumeIntegral<int>();

        const auto& record = records[static_cast<std::size_t>(accepted.adapterIndex)];
        std::string fast;
        lines.Append(fast, accepted, record ? &*record : nullptr);
        std::string general;
        JsonEncoder json(general, "\n");
        const std::optional<std::string> address =
            record ? std::optional(DottedAddress(AdapterAddressValue(record->ipAddress))) : std::nullopt;
        WriteAnnouncementEvent(json, accepted, heardMs, address);
        Check(fast == general, "fast line differs from the general encoder's", fast, general);

        std::string literal;
        AppendJsonText(literal, text);
        const std::string toolkit = ToolkitJsonText(text);
        Check(literal == toolkit, "JSON string differs from the toolkit's", literal, toolkit);
      }
    }
  }
  return 0;
}
