#pragma once

#include <QCollator>
#include <cstdint>
#include <optional>
#include <vector>

class UnitRegistry;

// The collation keys of the registry's texts, by text id, each made when first asked for: a sort by
// text compares keys, and a re-sort makes keys only for the texts new since the last. Texts are
// ordered as the user's language orders words, with numbers by their value ("unit 9" before "unit 10")
// and in any case. Clear() forgets them, as a restart renames the texts.
class TextSortKeys {
 public:
  TextSortKeys();

  const QCollatorSortKey& Of(std::uint32_t textId, const UnitRegistry& units);
  void Clear() { m_keys = {}; }

 private:
  QCollator m_collator;
  std::vector<std::optional<QCollatorSortKey>> m_keys;
};
