/*
 * Ids are handed out in order of first arrival, so an id is also the index into both vectors, and
 * Clear() starts again from 0.
 */
#include "text_pool.h"

#include "display_text.h"

std::uint32_t TextPool::Intern(std::string_view text) {
  if (const auto known = m_ids.find(text); known != m_ids.end()) return known->second;
  const auto it = m_ids.emplace(std::string(text), static_cast<std::uint32_t>(m_texts.size())).first;
  m_texts.push_back(QString::fromStdString(EscapeControlCharacters(text)));
  m_raw.push_back(&it->first);
  return it->second;
}

void TextPool::Clear() {
  m_ids.clear();
  m_texts.clear();
  m_raw.clear();
}
