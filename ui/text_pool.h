#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Distinct texts, each stored once and named by a small id. Units repeat the same announcement text,
// so a log row keeps an id instead of a string. Texts are kept as shown: control characters made
// visible (a unit chooses its text freely).
class TextPool {
 public:
  std::uint32_t Intern(std::string_view text);
  const QString& Text(std::uint32_t id) const { return m_texts[id]; }
  // The text as the unit sent it (UTF-8), for files.
  const std::string& Raw(std::uint32_t id) const { return *m_raw[id]; }
  std::size_t Size() const { return m_texts.size(); }
  void Clear();

 private:
  // Looked up by view, so that a text already held costs no copy.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> m_ids;
  std::vector<QString> m_texts;
  std::vector<const std::string*> m_raw;  // the map's keys, which stay where they are
};
