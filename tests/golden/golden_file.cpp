/*
 * Checks a test's output against a stored file, or rewrites that file when Updating() says so. On
 * a difference MatchesGoldenFile finds the first differing byte, and LineAt cuts the line around
 * it out of each text and passes it through Escaped. Files are read and written in binary, so line
 * ends count as they are.
 */
#include "golden_file.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace {

std::string GoldenPath(const std::string& name) {
  return std::string(GOLDEN_DATA_DIR) + "/" + name;
}

bool Updating() {
  const char* update = std::getenv("KELO_UPDATE_GOLDEN");
  return update != nullptr && std::string_view(update) == "1";
}

// A line as printable ASCII, so that a mismatch report cannot drive the terminal it is shown on.
std::string Escaped(std::string_view line) {
  std::string out;
  for (const char c : line) {
    // Where char is signed, bytes from 0x80 up are negative and would index outside kHex. 0x1b
    // gives the digits 1 and b.
    const auto byte = static_cast<unsigned char>(c);
    // Doubled, so that a backslash in the text cannot be mistaken for the start of an escaped
    // byte.
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  return out;
}

// The line of `text` that holds byte `offset` (where two texts first differ), its end included.
std::string LineAt(std::string_view text, std::size_t offset) {
  std::size_t from = 0;
  if (offset > 0) {
    // Searching from offset - 1 keeps a differing newline with the line it ends: in "ab\ncd",
    // offset 2 gives the first line and offset 3 the second.
    const std::size_t lineEnd = text.rfind('\n', offset - 1);
    if (lineEnd != std::string_view::npos) from = lineEnd + 1;
  }
  if (from >= text.size()) return "<end of file>";
  const std::size_t end = text.find('\n', from);
  return Escaped(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end + 1 - from));
}

}  // namespace

testing::AssertionResult MatchesGoldenFile(const std::string& name, const std::string& actual) {
  const std::string path = GoldenPath(name);
  if (Updating()) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << actual;
    // Closed before the check, so that an error in writing out the buffer is seen too.
    out.close();
    if (!out) return testing::AssertionFailure() << "could not write " << path;
    return testing::AssertionSuccess() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return testing::AssertionFailure() << "no golden file " << path << " (KELO_UPDATE_GOLDEN=1 writes it)";
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (expected == actual) return testing::AssertionSuccess();

  std::size_t offset = 0;
  while (offset < expected.size() && offset < actual.size() && expected[offset] == actual[offset]) ++offset;
  const auto line =
      1 + std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
  return testing::AssertionFailure() << name << " differs first at line " << line << " (byte " << offset
                                     << ")\n- expected: " << LineAt(expected, offset)
                                     << "\n+ actual:   " << LineAt(actual, offset);
}
