/*
 * Decides which rows pass the filter text, doing the costly work once for each text. SetText()
 * classifies the text and fills tables for every serial number and id, while answers for texts and
 * addresses are worked out when first needed and kept. SetText() also clears the adapter matches,
 * so NoteAdapters() has to be called after it. Text that names one unit bypasses all this and is
 * compared exactly.
 */
#include "unit_filter.h"

#include <algorithm>
#include <charconv>

#include "display_text.h"

namespace {

bool NumberContains(int value, const std::string& needle) {
  // Eight characters are ample: the largest value passed is 65535.
  char digits[8];
  const std::string_view text(
      digits, static_cast<std::size_t>(std::to_chars(digits, digits + 8, value).ptr - digits));
  return text.find(needle) != std::string_view::npos;
}

}  // namespace

void UnitFilter::SetText(const QString& text) {
  m_text = text.trimmed();
  m_textMatches.clear();
  m_addressMatches.clear();
  m_serialMatches.assign(65536, false);
  m_idMatches.fill(false);
  m_addressSeparator = 0;
  m_needle.clear();
  m_adapterMatches = 0;
  m_oneUnit = ParseOneUnitFilterText(m_text);
  if (m_text.isEmpty() || m_oneUnit) return;

  // isDigit() also accepts digits of other scripts, hence the limit to ASCII.
  const bool numeric =
      std::all_of(m_text.begin(), m_text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
  const bool dotted = !numeric && std::all_of(m_text.begin(), m_text.end(), [](QChar c) {
    return (c.isDigit() && c.unicode() < 0x80) || c == u'.';
  });
  const bool colon = !numeric && std::all_of(m_text.begin(), m_text.end(), [](QChar c) {
    return (c.isDigit() && c.unicode() < 0x80) || c == u':';
  });
  m_needle = m_text.toStdString();
  if (numeric) {
    m_addressSeparator = '.';  // digits alone read the same in both forms
    // Typing "12" marks 12, 120 and 3125 alike, as the digits may stand anywhere in the number.
    for (int serial = 0; serial < 65536; ++serial) m_serialMatches[serial] = NumberContains(serial, m_needle);
    for (int id = 0; id < 256; ++id) m_idMatches[id] = NumberContains(id, m_needle);
  } else if (dotted) {
    m_addressSeparator = '.';
  } else if (colon) {
    m_addressSeparator = ':';
  }
}

void UnitFilter::NoteAdapters(const QList<ListedAdapter>& adapters) {
  m_adapterMatches = 0;
  if (m_text.isEmpty() || m_oneUnit) return;
  for (const ListedAdapter& adapter : adapters) {
    // The matches are one bit per adapter in 16 bits, so index 3 sets 0x0008; an index outside 0
    // to 15 has no bit.
    if (adapter.index < 0 || adapter.index >= 16) continue;
    const bool named = QString::fromStdString(adapter.interfaceName).contains(m_text, Qt::CaseInsensitive);
    const bool addressed =
        m_addressSeparator == '.' &&
        DottedAddress(AdapterAddressValue(adapter.ipAddress)).find(m_needle) != std::string::npos;
    if (named || addressed) m_adapterMatches |= static_cast<std::uint16_t>(1u << adapter.index);
  }
}

bool UnitFilter::Matches(std::uint32_t textId, std::uint32_t unitAddress, std::uint16_t serialNumber,
                         std::uint8_t unitId, std::uint16_t heardOn, const TextLookup& texts) {
  if (m_text.isEmpty()) return true;
  if (m_oneUnit) return *m_oneUnit == OneUnit{unitAddress, UnitKey{serialNumber, unitId}};
  return TextMatches(textId, texts) || m_serialMatches[serialNumber] || m_idMatches[unitId] ||
         AddressMatches(unitAddress) || (heardOn & m_adapterMatches) != 0;
}

// Takes the text itself instead of an id, so its text test is not cached. An address of 0 is left
// out of the address test.
bool UnitFilter::MatchesUnit(const QString& text, std::uint32_t unitAddress, std::uint16_t serialNumber,
                             std::uint8_t unitId) {
  if (m_text.isEmpty()) return true;
  if (m_oneUnit) return *m_oneUnit == OneUnit{unitAddress, UnitKey{serialNumber, unitId}};
  return text.contains(m_text, Qt::CaseInsensitive) || m_serialMatches[serialNumber] || m_idMatches[unitId] ||
         (unitAddress != 0 && AddressMatches(unitAddress));
}

bool UnitFilter::TextMatches(std::uint32_t textId, const TextLookup& texts) {
  // Fills in the answers for all ids up to this one, so the vector stays indexed by id.
  while (m_textMatches.size() <= textId) {
    const auto id = static_cast<std::uint32_t>(m_textMatches.size());
    m_textMatches.push_back(texts(id).contains(m_text, Qt::CaseInsensitive));
  }
  return m_textMatches[textId];
}

bool UnitFilter::AddressMatches(std::uint32_t unitAddress) {
  if (m_addressSeparator == 0) return false;
  // One lookup both finds a known answer and makes room for a new one; only a new address is
  // formatted and searched.
  const auto [it, inserted] = m_addressMatches.try_emplace(unitAddress, false);
  if (inserted) {
    const std::string text =
        m_addressSeparator == '.' ? DottedAddress(unitAddress) : ColonAddress(unitAddress);
    it->second = text.find(m_needle) != std::string::npos;
  }
  return it->second;
}
