#include "text_pool.h"

#include "display_text.h"

std::uint32_t TextPool::Intern(const std::string& text) {
  const auto [it, inserted] = m_ids.try_emplace(text, static_cast<std::uint32_t>(m_texts.size()));
  if (inserted) {
    m_texts.push_back(QString::fromStdString(EscapeControlCharacters(text)));
    m_raw.push_back(&it->first);
  }
  return it->second;
}

void TextPool::Clear() {
  m_ids.clear();
  m_texts.clear();
  m_raw.clear();
}
