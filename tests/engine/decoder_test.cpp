/*
 * Feeds hand-built datagrams to DecodeAnnouncement and checks its verdict and the decoded fields.
 * The accepted ones begin with the six bytes "Woohoo", run on to a second ':' and have at least 13
 * bytes behind it, with address, serial number and unit id at fixed offsets. The rejected ones
 * break at least one of these conditions. Small helpers join text and raw bytes, so a case can
 * show just the part it varies.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "announcement.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes a string_view so that zero bytes can be part of the text. A plain literal would end at its
// first zero, which is why those cases pass an explicit length such as 13.
Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes operator+(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The block behind the text part: address 192.168.1.20, five bytes not read, serial 0x3039 = 12345,
// one byte not read, unit id 7.
const Bytes kBlock = {0xC0, 0xA8, 0x01, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x39, 0x00, 0x07};
// Its ':' would count as a second colon, so the OneColonOnly case appends other bytes instead.
const Bytes kTail = Text("tail:!!");  // printable bytes after the block, a ':' among them

// The fields after `decodes` matter only for accepted datagrams; rejected cases leave them at
// their defaults.
struct DecodeCase {
  const char* name;
  Bytes datagram;
  bool decodes;
  std::string text = {};
  std::uint32_t unitAddress = 0;
  int serialNumber = 0;
  int unitId = 0;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeAnnouncementTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeAnnouncementTest, DecodesOrRejects) {
  const DecodeCase& c = GetParam();
  // `out` starts out holding an earlier, longer announcement, as it does when the caller reuses it.
  Announcement out;
  // Must succeed, or `out` would hold no old values and the case could not show leftovers from a
  // previous decode.
  ASSERT_TRUE(DecodeAnnouncement(Text("Woohoo a much longer text than any case:here:") + kBlock, out));

  ASSERT_EQ(DecodeAnnouncement(c.datagram, out), c.decodes);
  // After a rejection the contents of `out` are not checked.
  if (!c.decodes) return;
  EXPECT_EQ(out.text, c.text);
  EXPECT_EQ(out.unitAddress, c.unitAddress);
  EXPECT_EQ(out.serialNumber, c.serialNumber);
  EXPECT_EQ(out.unitId, c.unitId);
}

// The first address byte is the most significant: C0 A8 01 14 is 192.168.1.20.
constexpr std::uint32_t k192_168_1_20 = 0xC0A80114;

// In ZeroByteEndsTextButNotTheColonCount the text stops at 8 characters, yet the colons at 10 and
// 12 still put the block at 13. In ColonsAt10And14 the serial bytes FF FE must give 65534, not a
// negative number.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeAnnouncementTest,
    testing::Values(
        // "Woohoo A:B:" (second ':' at 10), the 13-byte block, seven more bytes: 31 in all.
        DecodeCase{"WorkedExample",
                   {'W',  'o',  'o',  'h',  'o',  'o', ' ', 'A', ':', 'B', ':',  //
                    0xC0, 0xA8, 0x01, 0x14,                                      // unit address
                    0x00, 0x00, 0x00, 0x00, 0x00,                                // not read
                    0x30, 0x39,                                                  // serial number
                    0x00,                                                        // not read
                    0x07,                                                        // unit id
                    't',  'a',  'i',  'l',  ':',  '!', '!'},                     // not read
                   true,
                   "Woohoo A:B:",
                   k192_168_1_20,
                   12345,
                   7},
        DecodeCase{"BlockOfExactly13Bytes", Text("Woohoo::") + kBlock, true, "Woohoo::", k192_168_1_20, 12345,
                   7},
        DecodeCase{"ColonsAt10And14",
                   Text("Woohoo xyz:abc:") + Bytes{10, 0, 0, 1, 9, 9, 9, 9, 9, 0xFF, 0xFE, 9, 255}, true,
                   "Woohoo xyz:abc:", 0x0A000001, 65534, 255},
        DecodeCase{"ZeroByteEndsTextButNotTheColonCount",
                   Text(std::string_view("Woohoo A\0x:B:", 13)) + kBlock, true, "Woohoo A", k192_168_1_20,
                   12345, 7},
        DecodeCase{"HighBytesReadAsWindows1252", Text("Woohoo \x80\xE9\x9F:\xFF\x81\xA0:") + kBlock, true,
                   "Woohoo \u20AC\u00E9\u0178:\u00FF\u0081\u00A0:", k192_168_1_20, 12345, 7},
        DecodeCase{"UnitIdZeroDecodes", Text("Woohoo A:B:") + Bytes(13, 0), true, "Woohoo A:B:", 0, 0, 0},
        DecodeCase{"LowerCaseMarker", Text("woohoo A:B:") + kBlock + kTail, false},
        DecodeCase{"OtherMarker", Text("Whoops A:B:") + kBlock + kTail, false},
        DecodeCase{"ColonInsideMarker", Text("Woo:o:") + kBlock + kTail, false},
        DecodeCase{"ZeroByteInFirstSix", Text(std::string_view("Woo\0oo A:B:", 11)) + kBlock + kTail, false},
        DecodeCase{"OneColonOnly", Text("Woohoo A B:") + kBlock + Bytes{'x', 'y'}, false},
        DecodeCase{"NoColon", Text("Woohoo") + Bytes(40, 'x'), false},
        DecodeCase{"BlockOneByteShort", Text("Woohoo A:B:") + Bytes(kBlock.begin(), kBlock.end() - 1), false},
        DecodeCase{"Empty", {}, false}),
    [](const testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

}  // namespace
