#include "text_sort_keys.h"

#include <QLocale>

#include "unit_registry.h"

namespace {

// The C locale orders by code point alone, so English's rules stand in for it.
QLocale CollationLocale() {
  const QLocale locale;
  return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

}  // namespace

TextSortKeys::TextSortKeys() : m_collator(CollationLocale()) {
  m_collator.setCaseSensitivity(Qt::CaseInsensitive);
  m_collator.setNumericMode(true);
}

const QCollatorSortKey& TextSortKeys::Of(std::uint32_t textId, const UnitRegistry& units) {
  if (textId >= m_keys.size()) m_keys.resize(textId + 1);
  std::optional<QCollatorSortKey>& key = m_keys[textId];
  if (!key) {
    const std::string_view text = units.Text(textId);
    key = m_collator.sortKey(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
  return *key;
}
