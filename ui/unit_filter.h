#pragma once

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "one_unit_filter.h"
#include "scan_types.h"

// Decides which unit rows contain what the user typed: in their text (any case), their unit address
// in dotted or colon form, their serial number, their unit id, or the interface name (any case) or
// dotted address of an adapter that heard them. A log may hold millions of rows, so a row is tested on
// its compact values: each distinct text is searched once, every serial number and id once per filter
// text, each distinct address once, the adapters once per batch of rows. A text that names one unit
// (OneUnitFilterText) matches that unit's rows alone: its address and its pair.
class UnitFilter {
 public:
  // A row's text as shown, by its text id.
  using TextLookup = std::function<QString(std::uint32_t textId)>;

  // An empty text matches every row.
  void SetText(const QString& text);
  const QString& Text() const { return m_text; }
  bool IsActive() const { return !m_text.isEmpty(); }

  // Notes which adapter records the text names. Asked before each batch of rows is tested: records
  // come and change while the scan follows the host.
  void NoteAdapters(const QList<ListedAdapter>& adapters);

  // `heardOn`: the records that heard the row (bit k: record k).
  bool Matches(std::uint32_t textId, std::uint32_t unitAddress, std::uint16_t serialNumber,
               std::uint8_t unitId, std::uint16_t heardOn, const TextLookup& texts);
  // The same for a row whose text is no announcement's (an expected unit's row): tested as it comes.
  bool MatchesUnit(const QString& text, std::uint32_t unitAddress, std::uint16_t serialNumber,
                   std::uint8_t unitId);

 private:
  bool TextMatches(std::uint32_t textId, const TextLookup& texts);
  bool AddressMatches(std::uint32_t unitAddress);

  QString m_text;
  std::string m_needle;                 // the text as ASCII, for numbers and addresses
  char m_addressSeparator = 0;          // '.', ':', or 0 when the text names no address
  std::vector<char> m_textMatches;      // by text id; grows as rows with new texts are tested
  std::vector<bool> m_serialMatches;    // by serial number
  std::array<bool, 256> m_idMatches{};  // by unit id
  std::unordered_map<std::uint32_t, bool> m_addressMatches;
  std::uint16_t m_adapterMatches = 0;  // bit k: record k's name or address contains the text
  std::optional<OneUnit> m_oneUnit;
};
