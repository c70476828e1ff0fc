// A command's words: split as a shell splits them, and nothing more.
#include "command_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// An empty list and no list are different results: a blank command gives zero words, while an open
// quote or a trailing backslash is refused.
struct WordsCase {
  const char* name;
  std::string command;
  std::optional<std::vector<std::string>> words;  // nothing: refused
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of its raw contents.
void PrintTo(const WordsCase& c, std::ostream* out) {
  *out << c.name;
}

class CommandWordsTest : public testing::TestWithParam<WordsCase> {};

TEST_P(CommandWordsTest, SplitsLikeAShellWithoutInterpreting) {
  const std::optional<QStringList> words = SplitCommandWords(QString::fromStdString(GetParam().command));
  // Stops the test when only one side was refused, so the dereferences below are reached only with
  // words on both sides.
  ASSERT_EQ(words.has_value(), GetParam().words.has_value());
  if (!words) return;
  std::vector<std::string> got;
  for (const QString& word : *words) got.push_back(word.toStdString());
  EXPECT_EQ(got, *GetParam().words);
}

// Each name becomes part of a test's name, so it must be unique and made of letters, digits and
// underscores. In double_quotes the backslash is dropped before a quote, a dollar sign or another
// backslash but stays before q; in line_continuation a backslash and the newline after it both
// vanish, inside double quotes as well as outside.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWordsTest,
    testing::Values(WordsCase{"plain", "notify unit", {{"notify", "unit"}}},
                    WordsCase{"blanks", "  a \t b\n c  ", {{"a", "b", "c"}}},
                    WordsCase{"nothing", " ", std::vector<std::string>{}},
                    WordsCase{
                        "single_quotes", "a 'two words; $HOME \\' b", {{"a", "two words; $HOME \\", "b"}}},
                    WordsCase{"double_quotes",
                              R"(say "it's \"here\" \$HOME \\ \q `x`")",
                              {{"say", R"(it's "here" $HOME \ \q `x`)"}}},
                    WordsCase{"backslash_outside_quotes", R"(a\ b c\;d \'e)", {{"a b", "c;d", "'e"}}},
                    WordsCase{"quoted_parts_make_one_word", R"(pre'mid'"post"end)", {{"premidpostend"}}},
                    WordsCase{"empty_quoted_words", R"(a '' "")", {{"a", "", ""}}},
                    WordsCase{"line_continuation", "a\\\nb \"c\\\nd\"", {{"ab", "cd"}}},
                    // What a shell would expand, redirect or run is handed over as it stands.
                    WordsCase{"no_expansion_redirection_or_second_command",
                              "x $HOME ; > out | * ~ #c `id` $(id) &",
                              {{"x", "$HOME", ";", ">", "out", "|", "*", "~", "#c", "`id`", "$(id)", "&"}}},
                    WordsCase{"single_quote_not_closed", "notify 'unit", std::nullopt},
                    WordsCase{"double_quote_not_closed", R"(notify "unit \")", std::nullopt},
                    WordsCase{"backslash_at_the_end", "notify unit\\", std::nullopt}),
    [](const testing::TestParamInfo<WordsCase>& param) { return std::string(param.param.name); });

}  // namespace
