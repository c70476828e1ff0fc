#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder.h"
#include "iso_time.h"
#include "scan_types.h"

// The scan's `announcement` JSON line, the busiest output (hundreds of thousands of lines a second).
// Rather than go through an encoder field by field, each line is put together from pieces made once
// per tick (the time), per restart (each record's adapter fields), per second (the receive time) and per
// text of the core's registry (its JSON string), and the unit's own fields written digit by digit. The
// result is byte for byte what WriteAnnouncementEvent writes through a JsonEncoder.
class AnnouncementLines {
 public:
  // A restart: the registry names its texts afresh, and the records are listed anew.
  void Restart();
  // Record `index` took a new address: its fields are made again for its next line.
  void ForgetAdapter(std::size_t index);
  // The report time of the lines that follow (ms since 1970).
  void SetHeard(std::int64_t heardMs);
  // Appends the line of `accepted`, ending in "\n". `adapter` is the record that heard it, null when the
  // table has none of that number; its fields are made once per record and restart.
  void Append(std::string& out, const AcceptedAnnouncement& accepted, const ListedAdapter* adapter);

 private:
  void AppendText(std::string& out, const AcceptedAnnouncement& accepted);

  std::string m_lineStart;                   // up to the receive time
  std::vector<std::string> m_adapterFields;  // by record index, from the receive time to the text; empty
                                             // until first needed
  IsoTimeText m_received;
  // Per text id: the text it was made from (the registry keeps each text in place until the next restart)
  // and, for a text that needs escaping, where its JSON string lies in m_escaped.
  struct TextEntry {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t escapedAt = 0;
    std::size_t escapedSize = 0;  // 0: the text is quoted as it stands
  };
  std::vector<TextEntry> m_texts;
  std::string m_escaped;
};

// The same line through `out`: the `announcement` event of `accepted`, reported at `heardMs`, heard by
// a record with the dotted address `adapterAddress` (null when the record is not known).
void WriteAnnouncementEvent(Encoder& out, const AcceptedAnnouncement& accepted, std::int64_t heardMs,
                            std::optional<std::string_view> adapterAddress);
