/*
 * Builds one JSON line per accepted announcement by joining cached pieces: the start set by
 * SetHeard, the receive time, the adapter fields, the quoted text and last the unit's own numbers.
 * Append joins them in the order of the JSON keys, and WriteAnnouncementEvent writes the same keys
 * in the same order through an Encoder, so a change to one has to be made in the other. SetHeard
 * must run before the first Append, or the line has no start. Restart empties the adapter and text
 * caches but keeps the line start.
 */
#include "announcement_line.h"

#include <algorithm>
#include <charconv>

#include "display_text.h"
#include "event_schema.h"
#include "json_encoder.h"

namespace {

// The fields between the receive time and the text: `,"adapter":N,"adapterAddress":A,"text":`.
// `adapter` null: the table has no record `index`.
std::string AdapterFields(std::size_t index, const ListedAdapter* adapter) {
  std::string fields = R"(,"adapter":)";
  AppendInteger(fields, static_cast<std::int64_t>(index));
  fields.append(R"(,"adapterAddress":)");
  if (adapter)
    AppendJsonText(fields, DottedAddress(AdapterAddressValue(adapter->ipAddress)));
  else
    fields.append("null");
  fields.append(R"(,"text":)");
  return fields;
}

// Returns the place after the last digit. The caller must leave room for up to 10 digits; no
// terminator is written.
char* WriteNumber(char* at, unsigned int value) {
  return std::to_chars(at, at + 10, value).ptr;
}

// The fields after the text, to the end of the line, written straight into `out`.
void AppendUnitFields(std::string& out, const AcceptedAnnouncement& accepted) {
  constexpr std::string_view kUnitAddress = R"(,"unitAddress":")";
  constexpr std::string_view kSerialNumber = R"(","serialNumber":)";
  constexpr std::string_view kUnitId = R"(,"unitId":)";
  constexpr std::string_view kNew = R"(,"new":)";
  constexpr std::string_view kFoundCount = R"(,"foundCount":)";
  constexpr std::size_t kMostBytes = kUnitAddress.size() + 15 + kSerialNumber.size() + 11 + kUnitId.size() +
                                     11 + kNew.size() + 5 + kFoundCount.size() + 11 + 2;
  const std::size_t start = out.size();
  out.resize(start + kMostBytes);
  char* at = out.data() + start;
  const auto put = [&at](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); };
  const auto number = [&at](int value) { at = std::to_chars(at, at + 11, value).ptr; };
  put(kUnitAddress);
  // The first octet is in the top bits: 0xC6121001 gives 198.18.16.1.
  for (int shift = 24; shift >= 0; shift -= 8) {
    at = WriteNumber(at, (accepted.unitAddress >> shift) & 0xFF);
    if (shift > 0) *at++ = '.';
  }
  put(kSerialNumber);
  number(accepted.serialNumber);
  put(kUnitId);
  number(accepted.unitId);
  put(kNew);
  put(accepted.isNew ? "true" : "false");
  put(kFoundCount);
  number(accepted.foundCount);
  put("}\n");
  // Cuts off the part of the reserved room that this line did not use.
  out.resize(static_cast<std::size_t>(at - out.data()));
}

// Bytes from 0x80 up fail as well, whether char is signed or not, so a text that is not ASCII goes
// through AppendJsonText.
bool IsPlainAscii(char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
}

}  // namespace

void AnnouncementLines::Restart() {
  m_adapterFields.clear();
  m_texts.clear();
  // Goes together with m_texts, whose entries hold offsets into this string.
  m_escaped.clear();
}

void AnnouncementLines::ForgetAdapter(std::size_t index) {
  // Emptied rather than erased, so that the other records keep their places. A record that had no
  // line yet has nothing to forget.
  if (index < m_adapterFields.size()) m_adapterFields[index].clear();
}

void AnnouncementLines::SetHeard(std::int64_t heardMs) {
  m_lineStart.assign(R"({"event":"announcement","time":")")
      .append(IsoTimeText()(heardMs))
      .append(R"(","received":")");
}

void AnnouncementLines::Append(std::string& out, const AcceptedAnnouncement& accepted,
                               const ListedAdapter* adapter) {
  out.append(m_lineStart).append(m_received(accepted.received.wallMs)).append(1, '"');
  const auto index = static_cast<std::size_t>(accepted.adapterIndex);
  if (m_adapterFields.size() <= index) m_adapterFields.resize(index + 1);
  std::string& fields = m_adapterFields[index];
  // Fields made for a null adapter are kept too: the address stays null until ForgetAdapter or
  // Restart.
  if (fields.empty()) fields = AdapterFields(index, adapter);
  out.append(fields);
  AppendText(out, accepted);
  AppendUnitFields(out, accepted);
}

void AnnouncementLines::AppendText(std::string& out, const AcceptedAnnouncement& accepted) {
  const std::string_view text = accepted.text;
  if (m_texts.size() <= accepted.textId) m_texts.resize(accepted.textId + 1);
  TextEntry& entry = m_texts[accepted.textId];
  // Compares the place and size of the text, not its characters, which keeps the check cheap
  // however long the text is.
  if (entry.data != text.data() || entry.size != text.size()) {
    entry.data = text.data();
    entry.size = text.size();
    entry.escapedSize = 0;
    if (!std::all_of(text.begin(), text.end(), IsPlainAscii)) {
      // An offset, not a pointer, because m_escaped may move as it grows. The JSON string includes
      // its quotes, so its size is never 0 and 0 is free to mean a plain text.
      entry.escapedAt = m_escaped.size();
      AppendJsonText(m_escaped, text);
      entry.escapedSize = m_escaped.size() - entry.escapedAt;
    }
  }
  if (entry.escapedSize == 0)
    out.append(1, '"').append(text).append(1, '"');
  else
    out.append(m_escaped, entry.escapedAt, entry.escapedSize);
}

void WriteAnnouncementEvent(Encoder& out, const AcceptedAnnouncement& accepted, std::int64_t heardMs,
                            std::optional<std::string_view> adapterAddress) {
  using namespace field;
  out.StartObject();
  out.Attr(kEvent, schema::kAnnouncementEvent.event);
  out.Attr(kTime, Timestamp{heardMs});
  out.Attr(kReceived, Timestamp{accepted.received.wallMs});
  out.Attr(kAdapter, accepted.adapterIndex);
  out.Attr(kAdapterAddress, adapterAddress ? Value(*adapterAddress) : Value(nullptr));
  out.Attr(kText, accepted.text);
  out.Attr(kUnitAddress, DottedAddress(accepted.unitAddress));
  out.Attr(kSerialNumber, accepted.serialNumber);
  out.Attr(kUnitId, accepted.unitId);
  out.Attr(kNew, accepted.isNew);
  out.Attr(kFoundCount, accepted.foundCount);
  out.End();
}
