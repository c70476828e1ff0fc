#include "display_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

struct EscapeCase {
  const char* name;
  std::string input;  // UTF-8, as the engine hands texts on
  std::string shown;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) {
  *out << c.name;
}

class EscapeControlCharactersTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControlCharactersTest, ShowsControlCharactersEscaped) {
  EXPECT_EQ(EscapeControlCharacters(GetParam().input), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeControlCharactersTest,
    testing::Values(
        EscapeCase{"plain", "Woohoo KELO-3000:", "Woohoo KELO-3000:"},
        EscapeCase{"escape_sequence",
                   "Woohoo \x1b[2J\x1b]0;owned\x07:", R"(Woohoo \x1b[2J\x1b]0;owned\x07:)"},
        EscapeCase{"nul_tab_newline_cr", std::string("a\0b\tc\nd\re", 9), R"(a\x00b\x09c\x0ad\x0de)"},
        EscapeCase{"delete", "a\x7f:", R"(a\x7f:)"},
        // C1 controls reach the engine's text as U+0080-U+009F (bytes the code page leaves
        // undefined); U+009B is the one-character CSI of some terminals.
        EscapeCase{"c1_csi_and_nel",
                   "a\xc2\x9b"
                   "31m\xc2\x85:",
                   R"(a\u009b31m\u0085:)"},
        // A right-to-left override would show "gnp.exe" as "exe.png"; isolates and
        // embeddings reorder as well. U+202F beside them, a narrow no-break space, stays.
        EscapeCase{"bidi_override_and_pop", "a\xe2\x80\xaegnp.exe\xe2\x80\xac:", R"(a\u202egnp.exe\u202c:)"},
        EscapeCase{"bidi_embedding_and_isolates",
                   "\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\xaf:", "\\u202a\\u2066\\u2069\xe2\x80\xaf:"},
        EscapeCase{"backslash_doubled", R"(C:\x1b\)", R"(C:\\x1b\\)"},
        EscapeCase{"quotes_kept", R"(say "hi" 'there':)", R"(say "hi" 'there':)"},
        // Bytes 128-255 as Windows-1252 gave them: é, €, ÿ, the no-break space.
        EscapeCase{"code_page_letters", "caf\xc3\xa9 \xe2\x82\xac \xc3\xbf\xc2\xa0:",
                   "caf\xc3\xa9 \xe2\x82\xac \xc3\xbf\xc2\xa0:"},
        EscapeCase{"malformed_utf8_byte", "a\x9b[31m", "a\xef\xbf\xbd[31m"}),
    [](const testing::TestParamInfo<EscapeCase>& param) { return std::string(param.param.name); });

// Columns as a terminal shows them: wide characters take two, combining marks none; a cut never
// splits a character, and a wide one that would straddle the edge is left out.
TEST(DisplayWidthTest, CountsColumnsAndCutsBetweenCharacters) {
  struct Case {
    const char* text;
    std::size_t width;
    std::size_t columns;
    const char* cut;
  };
  const Case cases[] = {
      {"pump", 4, 3, "pum"},
      {"caf\xc3\xa9", 4, 4, "caf\xc3\xa9"},
      {"cafe\xcc\x81!", 5, 4, "cafe\xcc\x81"},                  // e + combining acute
      {"\xe6\xb0\xb4\xe6\xb3\xb5 pump", 9, 3, "\xe6\xb0\xb4"},  // 水泵: two columns each
      {"a\xf0\x9f\x94\xa7"
       "b",
       4, 2, "a"},  // an emoji at the edge
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
    EXPECT_EQ(CutToDisplayWidth(c.text, c.columns), c.cut);
    EXPECT_EQ(CutToDisplayWidth(c.text, c.width), c.text);
  }
}

TEST(AddressTextTest, ShowsFirstOctetFirst) {
  EXPECT_EQ(ColonAddress(0xC0000214), "192:0:2:20");
  EXPECT_EQ(DottedAddress(0xC0000214), "192.0.2.20");
  EXPECT_EQ(DottedAddress(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(ColonAddress(AdapterAddressValue(htonl(0xC6120001))), "198:18:0:1");
}

TEST(StatusTextTest, NamesUpAndDownAndNumbersTheRest) {
  EXPECT_EQ(StatusText(1), "Up");
  EXPECT_EQ(StatusText(2), "Down");
  EXPECT_EQ(StatusText(5), "St-5");
  EXPECT_EQ(StatusText(0), "St-0");
}

}  // namespace
