#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "text_pool.h"

// Decides which unit rows contain what the user typed: in their text (any case), their unit address
// in dotted or colon form, their serial number or their unit id. A log may hold millions of rows, so
// a row is tested on its compact values: each distinct text is searched once, every serial number and
// id once per filter text, each distinct address once.
class UnitFilter {
 public:
  // An empty text matches every row.
  void SetText(const QString& text, const TextPool& texts);
  const QString& Text() const { return m_text; }
  bool IsActive() const { return !m_text.isEmpty(); }

  bool Matches(std::uint32_t textId, std::uint32_t unitAddress, std::uint16_t serialNumber,
               std::uint8_t unitId, const TextPool& texts);

 private:
  bool TextMatches(std::uint32_t textId, const TextPool& texts);
  bool AddressMatches(std::uint32_t unitAddress);

  QString m_text;
  std::string m_needle;                 // the text as ASCII, for numbers and addresses
  char m_addressSeparator = 0;          // '.', ':', or 0 when the text names no address
  std::vector<char> m_textMatches;      // by text id; grows as texts are interned
  std::vector<bool> m_serialMatches;    // by serial number
  std::array<bool, 256> m_idMatches{};  // by unit id
  std::unordered_map<std::uint32_t, bool> m_addressMatches;
};
