#pragma once

#include <iconv.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Announcement texts that a unit, or anyone on its network, could send to upset a scanner. Each ends
// with the datagram's second ':' and holds no zero byte, so the whole text must come out.
struct HostileText {
  const char* name;
  std::string bytes;
  // How the terminal mode's text output shows it, where a test pins that down; empty: not pinned.
  std::string shownAsText = {};
};

inline std::vector<HostileText> HostileTexts() {
  std::string controls = "Woohoo ";
  for (char c = 0x01; c < 0x20; ++c) controls += c;
  controls += "\x7f:controls:";

  std::string high = "Woohoo ";
  for (int byte = 0x80; byte <= 0xFF; ++byte) high += static_cast<char>(byte);
  high += ":high:";

  // With its 13-byte block the datagram is 65,013 bytes, near the largest UDP payload over IPv4.
  std::string longText = "Woohoo ";
  longText.append(65000 - longText.size() - 6, 'L');
  longText += ":long:";

  std::string longHigh = "Woohoo ";
  longHigh.append(30000, '\xe9');  // each becomes two bytes of UTF-8
  longHigh += ":\x80:";

  return {
      {"EveryControlCharacter", controls},
      // Clear screen, a window title ending in BEL, quotes, a backslash, and 0xE9 (é), 0x80 (€) and 0x9D
      // (a C1 control, undefined in the code page): escapes are shown escaped, the rest as UTF-8.
      {"ClearScreenTitleAndQuotes", "Woohoo \x1b[2J\x1b]0;pwned\x07 \"q\" \\ \xe9\x80\x9d:C:",
       R"(Woohoo \x1b[2J\x1b]0;pwned\x07 "q" \\ )"
       "\xc3\xa9\xe2\x82\xac"
       R"(\u009d:C:)"},
      {"EveryByteFrom128To255", high},
      {"TerminalEscapes",
       "Woohoo \x1b[2J\x1b]0;owned\x07\x1b[31m\x9b"
       "31m\r\"q\" \\ \x1b[0m:esc:"},
      {"VeryLongText", longText},
      {"LongTextOfHighBytes", longHigh},
  };
}

// What a text must decode to: Windows-1252 read by the C library's converter, with the five bytes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) standing for the C1 controls of the same
// value, as UTF-8.
inline std::string Cp1252ToUtf8Reference(const std::string& bytes) {
  const iconv_t converter = iconv_open("UTF-8", "CP1252");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP1252");
  std::string utf8;
  for (const char byte : bytes) {
    char in = byte;
    char out[8];
    char* inCursor = &in;
    char* outCursor = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    if (iconv(converter, &inCursor, &inLeft, &outCursor, &outLeft) == static_cast<std::size_t>(-1)) {
      utf8 += '\xc2';
      utf8 += byte;
    } else {
      utf8.append(out, sizeof out - outLeft);
    }
  }
  iconv_close(converter);
  return utf8;
}
