#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Names = std::vector<std::string>;

// The member names of each object of a JSON text in the order written, by path: "" for the top object,
// "/units[]" for the objects in its list `units`, "/o" for its object `o`.
class MemberOrder {
 public:
  explicit MemberOrder(std::string_view json) : m_json(json) { Value(""); }
  const std::vector<std::pair<std::string, Names>>& Objects() const { return m_objects; }

 private:
  char Next() {
    while (m_at < m_json.size() && m_json[m_at] == ' ') ++m_at;
    return m_at < m_json.size() ? m_json[m_at] : '\0';
  }
  std::string String() {
    std::string text;
    for (++m_at; m_at < m_json.size() && m_json[m_at] != '"'; ++m_at) {
      if (m_json[m_at] == '\\') ++m_at;
      text.push_back(m_json[m_at]);
    }
    ++m_at;
    return text;
  }
  void Value(const std::string& path) {
    const char c = Next();
    if (c == '{') {
      const std::size_t slot = m_objects.size();
      m_objects.push_back({path, {}});
      ++m_at;
      while (Next() != '}' && m_at < m_json.size()) {
        const std::string name = String();
        m_objects[slot].second.push_back(name);
        Next();
        ++m_at;  // ':'
        Value(path + "/" + name);
        if (Next() == ',') ++m_at;
      }
      ++m_at;
    } else if (c == '[') {
      ++m_at;
      while (Next() != ']' && m_at < m_json.size()) {
        Value(path + "[]");
        if (Next() == ',') ++m_at;
      }
      ++m_at;
    } else if (c == '"') {
      String();
    } else {
      while (m_at < m_json.size() && std::string_view(",]}").find(m_json[m_at]) == std::string_view::npos)
        ++m_at;
    }
  }

  std::string_view m_json;
  std::size_t m_at = 0;
  std::vector<std::pair<std::string, Names>> m_objects;
};
