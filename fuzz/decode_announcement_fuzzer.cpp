// Feeds arbitrary datagrams to DecodeAnnouncement. Besides the sanitizers' checks (no read outside the
// datagram, no undefined behaviour), every result is checked against the datagram's layout: the text
// part ends at the second ':', the 13-byte block behind it must be complete, the text stops at a zero
// byte and must begin with the marker, and its 8-bit characters read as Windows-1252. The expected text
// comes from the C library's converter, independently of the decoder's own table.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "announcement.h"

namespace {

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// Each byte of Windows-1252 as UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D), which the converter refuses, stand for the C1 control of the same value.
std::array<std::string, 256> MakeCp1252Table() {
  const iconv_t converter = iconv_open("UTF-8", "CP1252");
  Check(converter != reinterpret_cast<iconv_t>(-1), "iconv knows CP1252");
  std::array<std::string, 256> table;
  for (int value = 0; value < 256; ++value) {
    char in = static_cast<char>(value);
    char out[8];
    char* inCursor = &in;
    char* outCursor = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    if (iconv(converter, &inCursor, &inLeft, &outCursor, &outLeft) == static_cast<std::size_t>(-1)) {
      Check(errno == EILSEQ && value >= 0x80 && value < 0xA0, "only C1 bytes are undefined");
      table[value] = {static_cast<char>(0xC2), static_cast<char>(value)};
    } else {
      table[value].assign(out, sizeof out - outLeft);
    }
  }
  iconv_close(converter);
  return table;
}

struct Expected {
  bool decodes = false;
  std::string text;
  std::uint32_t unitAddress = 0;
  int serialNumber = 0;
  int unitId = 0;
};

Expected FromLayout(std::span<const std::uint8_t> d) {
  static const std::array<std::string, 256> cp1252 = MakeCp1252Table();
  Expected expected;
  std::size_t colons = 0;
  std::size_t p = 0;
  while (p < d.size() && !(d[p] == ':' && ++colons == 2)) ++p;
  if (colons < 2 || d.size() - (p + 1) < 13) return expected;

  const std::span<const std::uint8_t> textPart = d.first(p + 1);
  const auto zero = std::find(textPart.begin(), textPart.end(), std::uint8_t{0});
  const std::span<const std::uint8_t> text(textPart.begin(), zero);
  if (text.size() < 6 || std::memcmp(text.data(), "Woohoo", 6) != 0) return expected;

  const std::span<const std::uint8_t> block = d.subspan(p + 1, 13);
  expected.decodes = true;
  for (const std::uint8_t byte : text) expected.text += cp1252[byte];
  expected.unitAddress = (std::uint32_t{block[0]} << 24) | (std::uint32_t{block[1]} << 16) |
                         (std::uint32_t{block[2]} << 8) | std::uint32_t{block[3]};
  expected.serialNumber = block[9] * 256 + block[10];
  expected.unitId = block[12];
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer hands over a heap copy of exactly `size` bytes: ASan sees a read even one byte beyond.
  const std::span<const std::uint8_t> datagram(data, size);
  const Expected expected = FromLayout(datagram);

  Announcement fresh;
  const bool decoded = DecodeAnnouncement(datagram, fresh);
  Check(decoded == expected.decodes, "decodes exactly the datagrams the layout allows");
  // The caller reuses one Announcement for every datagram: what it held before must not leak through.
  static Announcement reused;
  Check(DecodeAnnouncement(datagram, reused) == decoded, "the same verdict with a reused result");
  if (!decoded) return 0;

  Check(fresh.text == expected.text, "text is the text part up to its zero byte, as Windows-1252");
  Check(fresh.unitAddress == expected.unitAddress, "unit address from block bytes 0-3");
  Check(fresh.serialNumber == expected.serialNumber, "serial number from block bytes 9-10");
  Check(fresh.unitId == expected.unitId, "unit id from block byte 12");
  Check(reused.text == fresh.text && reused.unitAddress == fresh.unitAddress &&
            reused.serialNumber == fresh.serialNumber && reused.unitId == fresh.unitId,
        "a reused result holds the same announcement");
  return 0;
}
