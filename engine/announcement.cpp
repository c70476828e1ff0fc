#include "announcement.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// Windows-1252 code points of bytes 0x80-0x9F. The five bytes the code page leaves undefined map to
// the C1 control of the same value, so every byte still reads as one character.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::size_t kBlockLength = 13;  // block bytes read: address 0-3, serial 9-10, unit id 12

char32_t Cp1252ToCodePoint(std::uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// Converts 8-bit Windows-1252 text to UTF-8 into `out`, reusing its storage.
void Cp1252ToUtf8(std::span<const std::uint8_t> text, std::string& out) {
  out.clear();
  for (const std::uint8_t byte : text) AppendUtf8(out, Cp1252ToCodePoint(byte));
}

}  // namespace

namespace {

// Where the parts of an announcement lie in a datagram, as far as one pass finds them.
struct Layout {
  std::size_t secondColon;
  std::size_t textLength;
  bool ascii;
};

// The decoder's rule: a text part ended by the second ':', a whole block behind it, and the marker at
// the start of the text, which ends at its first zero byte. One pass up to the second ':' finds the end
// of the text part, its first zero byte and whether any byte needs conversion; announcements are short,
// so this beats separate searches.
std::optional<Layout> FindLayout(std::span<const std::uint8_t> datagram) {
  const std::size_t n = datagram.size();
  const std::uint8_t* bytes = datagram.data();
  std::size_t secondColon = n;
  std::size_t firstZero = n;
  bool seenColon = false;
  std::uint8_t allBits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = bytes[i];
    allBits |= byte;
    if (byte == ':') {
      if (seenColon) {
        secondColon = i;
        break;
      }
      seenColon = true;
    } else if (byte == 0 && firstZero == n) {
      firstZero = i;
    }
  }
  if (secondColon == n || n - (secondColon + 1) < kBlockLength) return std::nullopt;

  // The marker must survive the cut at the first zero byte whole.
  const std::size_t textLength = std::min(firstZero, secondColon + 1);
  if (textLength < ANNOUNCE_MARKER.size() ||
      std::memcmp(bytes, ANNOUNCE_MARKER.data(), ANNOUNCE_MARKER.size()) != 0)
    return std::nullopt;
  return Layout{secondColon, textLength, allBits < 0x80};
}

}  // namespace

bool IsAnnouncement(std::span<const std::uint8_t> datagram) {
  return FindLayout(datagram).has_value();
}

bool DecodeAnnouncement(std::span<const std::uint8_t> datagram, Announcement& out) {
  const std::optional<Layout> layout = FindLayout(datagram);
  if (!layout) return false;

  const std::uint8_t* block = datagram.data() + layout->secondColon + 1;
  out.unitAddress = std::uint32_t{block[0]} << 24 | std::uint32_t{block[1]} << 16 |
                    std::uint32_t{block[2]} << 8 | std::uint32_t{block[3]};
  out.serialNumber = block[9] * 256 + block[10];
  out.unitId = block[12];
  if (layout->ascii)
    out.text.assign(reinterpret_cast<const char*>(datagram.data()), layout->textLength);
  else
    Cp1252ToUtf8(datagram.first(layout->textLength), out.text);
  return true;
}
