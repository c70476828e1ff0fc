/*
 * Runs two tables of cases, one through TerminalMarker and one through ChoosesTerminal, and
 * compares each result with the value stored in the case. A marker case pairs a record index and a
 * style with the exact bytes expected; a command-line case pairs arguments and a display flag with
 * the expected choice. GoogleTest finds the PrintTo overloads by argument-dependent lookup, so
 * they must stay in the namespace of the types they print.
 */
#include "terminal_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_marker.h"

namespace {

struct MarkerCase {
  int index;
  MarkerStyle style;
  std::string marker;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MarkerCase& c, std::ostream* out) {
  *out << c.index << (c.style.colour ? " in colour" : " plain") << (c.style.glyphs ? " glyphs" : " ascii");
}

constexpr MarkerStyle kGlyphs{true, true};
constexpr MarkerStyle kColourAscii{true, false};
// Glyphs are on here, yet the cases expect [0] and [15]: without colour the marker falls back to
// ASCII brackets.
constexpr MarkerStyle kPlain{false, true};

class TerminalMarkerTest : public testing::TestWithParam<MarkerCase> {};

TEST_P(TerminalMarkerTest, MatchesTheWindowMarkersShapesAndColours) {
  EXPECT_EQ(TerminalMarker(GetParam().index, GetParam().style), GetParam().marker);
}

INSTANTIATE_TEST_SUITE_P(Records, TerminalMarkerTest,
                         testing::Values(MarkerCase{0, kGlyphs, "\x1b[91m\u25A00\x1b[0m"},    // red square
                                         MarkerCase{4, kGlyphs, "\x1b[96m\u25A04\x1b[0m"},    // cyan square
                                         MarkerCase{6, kGlyphs, "\x1b[92m\u25CF6\x1b[0m"},    // green circle
                                         MarkerCase{12, kGlyphs, "\x1b[94m\u25B212\x1b[0m"},  // blue triangle
                                         MarkerCase{13, kGlyphs,
                                                    "\x1b[93m\u25B213\x1b[0m"},  // yellow triangle
                                         MarkerCase{15, kGlyphs, "\x1b[91m\u25BC15\x1b[0m"},  // red, down
                                         MarkerCase{7, kColourAscii, "\x1b[94m[7]\x1b[0m"},   // no UTF-8
                                         MarkerCase{16, kGlyphs, "[16]"}, MarkerCase{0, kPlain, "[0]"},
                                         MarkerCase{15, kPlain, "[15]"}));

struct ChoiceCase {
  std::vector<std::string> arguments;
  bool hasDisplay;
  bool terminal;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.arguments) << (c.hasDisplay ? " with display" : " without display");
}

class ChoosesTerminalTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoosesTerminalTest, PicksTheFrontEnd) {
  std::vector<std::string> arguments = GetParam().arguments;
  std::vector<char*> argv;
  // The pointers lead into the local copies, so the loop must take references and the copies must
  // outlive the call. No program name goes in front.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  EXPECT_EQ(ChoosesTerminal(argv, GetParam().hasDisplay), GetParam().terminal);
}

// With no arguments the display decides. Naming the offscreen platform keeps the window front end
// even without a display, -style does not, and --json wins over both.
INSTANTIATE_TEST_SUITE_P(CommandLines, ChoosesTerminalTest,
                         testing::Values(ChoiceCase{{}, true, false}, ChoiceCase{{}, false, true},
                                         ChoiceCase{{"--json"}, true, true},
                                         ChoiceCase{{"--headless"}, true, true},
                                         ChoiceCase{{"-h"}, true, true}, ChoiceCase{{"-v"}, true, true},
                                         // Help and version run together, and -?, which the terminal
                                         // mode refuses with its own message.
                                         ChoiceCase{{"-hv"}, true, true}, ChoiceCase{{"-?"}, true, true},
                                         ChoiceCase{{"-hx"}, true, false},
                                         ChoiceCase{{"-style", "fusion"}, true, false},
                                         ChoiceCase{{"-platform", "offscreen"}, false, false},
                                         ChoiceCase{{"-platform", "offscreen", "--json"}, false, true},
                                         ChoiceCase{{"-style", "fusion"}, false, true}));

}  // namespace
