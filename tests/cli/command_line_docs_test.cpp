// The manual page and the bash completion as the build writes them from the option table: both must
// be well formed and know every option the parser takes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "inventory_verb_table.h"
#include "terminal_option_table.h"

namespace {

using namespace Qt::StringLiterals;

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs `command` through the shell, ended by `timeout` if it takes more than 10 s.
CommandResult RunShell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(("timeout 10 " + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<const TerminalOptionEntry*> EveryOption() {
  std::vector<const TerminalOptionEntry*> options;
  for (const auto& table : {TerminalOptionTable(), InformationOptions()})
    for (const TerminalOptionEntry& entry : table) options.push_back(&entry);
  return options;
}

// The help and version options are the toolkit's; the table repeats them for the manual page and the
// completion, so it must say what the toolkit's help says.
TEST(InformationOptionsTest, AreTheToolkitsOwn) {
  int argc = 1;
  char name[] = "keloscanner";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addVersionOption();
  const QString help = parser.helpText();
  for (const TerminalOptionEntry& entry : InformationOptions()) {
    QString names = u"--"_s + entry.name;
    if (!entry.shortName.isEmpty()) names.prepend(u"-"_s + entry.shortName + u", "_s);
    const QRegularExpression line(u"\\n  "_s + QRegularExpression::escape(names) + u" +"_s +
                                  QRegularExpression::escape(entry.description) + u"\\n"_s);
    EXPECT_TRUE(help.contains(line)) << names.toStdString() << " in\n" << help.toStdString();
  }
}

// The manual page as a terminal shows it, without bold or underline.
std::vector<std::string> RenderedManualLines() {
  const CommandResult rendered = RunShell("groff -man -Tascii -P-cbou " MANUAL_PAGE_PATH);
  EXPECT_EQ(rendered.status, 0) << rendered.output;
  std::vector<std::string> lines;
  std::istringstream stream(rendered.output);
  for (std::string line; std::getline(stream, line);) {
    line.erase(0, std::min(line.find_first_not_of(' '), line.size()));  // without the indent
    lines.push_back(line);
  }
  return lines;
}

TEST(ManualPageTest, FormatsWithoutWarnings) {
  const CommandResult checked = RunShell("groff -man -ww -z " MANUAL_PAGE_PATH);
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.output, "");
}

// Each option has its own entry, headed by its names and its value as typed.
TEST(ManualPageTest, HasAnEntryForEveryOption) {
  const std::vector<std::string> lines = RenderedManualLines();
  for (const TerminalOptionEntry* entry : EveryOption()) {
    std::string heading = "--" + entry->name.toStdString();
    if (!entry->shortName.isEmpty()) heading = "-" + entry->shortName.toStdString() + ", " + heading;
    if (entry->valueOptional)
      heading += "[=" + entry->valueName.toStdString() + "]";
    else if (entry->TakesValue())
      heading += " " + entry->valueName.toStdString();
    const bool found = std::ranges::any_of(lines, [&heading](const std::string& line) {
      return line.starts_with(heading) && (line.size() == heading.size() || line[heading.size()] == ' ');
    });
    EXPECT_TRUE(found) << "no entry headed " << heading;
  }
}

// `keloscanner inventory`: each verb headed by its words as typed, and each of the verbs' options.
TEST(ManualPageTest, HasAnEntryForEveryInventoryVerbAndOption) {
  const std::vector<std::string> lines = RenderedManualLines();
  // A short heading shares its line with the description.
  auto hasLine = [&lines](const std::string& heading) {
    return std::ranges::any_of(lines, [&heading](const std::string& line) {
      return line.starts_with(heading) && (line.size() == heading.size() || line[heading.size()] == ' ');
    });
  };
  for (const InventoryVerbEntry& verb : InventoryVerbTable()) {
    const std::string heading = "inventory " + verb.name.toStdString() + " " + verb.synopsis.toStdString();
    EXPECT_TRUE(hasLine(heading)) << "no entry headed " << heading;
  }
  for (const TerminalOptionEntry& option : InventoryOptionTable()) {
    std::string heading = "--" + option.name.toStdString();
    if (option.TakesValue()) heading += " " + option.valueName.toStdString();
    EXPECT_TRUE(hasLine(heading)) << "no entry headed " << heading;
  }
}

// What the options alone do not say: the signals, the exit statuses and the environment.
TEST(ManualPageTest, NamesSignalsStatusesAndEnvironment) {
  std::string page;
  for (const std::string& line : RenderedManualLines()) page += line + '\n';
  for (const char* text : {"SIGHUP", "SIGTERM", "\n141 ", "\n2 ", "KELO_MQTT_PASSWORD\n", "NO_COLOR\n",
                           "XDG_DATA_HOME\n", "~/.local/share/keloscanner/inventory.sqlite\n"})
    EXPECT_NE(page.find(text), std::string::npos) << "missing: " << text;
}

// Runs the completion function as bash would for the command line `words`, the last one being
// completed, and returns the replies.
std::vector<std::string> Complete(const std::vector<std::string>& words) {
  std::string script = "source " COMPLETION_SCRIPT_PATH "\nCOMP_WORDS=(keloscanner";
  for (const std::string& word : words) script += " '" + word + "'";
  script += ")\nCOMP_CWORD=" + std::to_string(words.size()) +
            "\n_keloscanner\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // Named after this process: ctest runs each test in a process of its own, several at once.
  const std::filesystem::path file =
      std::filesystem::path(testing::TempDir()) / ("complete-" + std::to_string(getpid()) + ".bash");
  std::ofstream(file) << script;
  const CommandResult result = RunShell("bash " + file.string());
  std::filesystem::remove(file);
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> replies;
  std::istringstream stream(result.output);
  for (std::string line; std::getline(stream, line);)
    if (!line.empty()) replies.push_back(line);
  return replies;
}

TEST(CompletionTest, LoadsAndRegistersForTheProgram) {
  const CommandResult loaded =
      RunShell("bash -c 'source " COMPLETION_SCRIPT_PATH " && complete -p keloscanner'");
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.output, "complete -F _keloscanner keloscanner\n");
}

// A lone dash offers exactly the options the parser takes, short names included.
TEST(CompletionTest, OffersEveryOptionAndNoOther) {
  std::set<std::string> expected;
  for (const TerminalOptionEntry* entry : EveryOption()) {
    expected.insert("--" + entry->name.toStdString());
    if (!entry->shortName.isEmpty()) expected.insert("-" + entry->shortName.toStdString());
  }
  const std::vector<std::string> replies = Complete({"-"});
  EXPECT_EQ(std::set<std::string>(replies.begin(), replies.end()), expected);
}

struct CompletionCase {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> replies;
};

void PrintTo(const CompletionCase& c, std::ostream* out) {
  *out << c.name;
}

class CompletionCaseTest : public testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionCaseTest, Replies) {
  EXPECT_EQ(Complete(GetParam().words), GetParam().replies);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionCaseTest,
    testing::Values(CompletionCase{"option_prefix", {"--json", "--sil"}, {"--silence"}},
                    CompletionCase{"several_options", {"--pub"}, {"--publish", "--publish-announcements"}},
                    CompletionCase{"choices_after_the_option", {"--color", ""}, {"auto", "always", "never"}},
                    CompletionCase{"choices_after_equals", {"--color", "=", "al"}, {"always"}},
                    CompletionCase{
                        "choices_right_after_equals", {"--color", "="}, {"auto", "always", "never"}},
                    CompletionCase{"choices_in_one_word", {"--color=n"}, {"never"}},
                    // A value the user makes up gets no option names offered in its place.
                    CompletionCase{"free_value", {"--duration", "-"}, {}},
                    CompletionCase{"free_value_after_equals", {"--fleet", "=", ""}, {}},
                    // An optional value follows '=' only: the next word is an option.
                    CompletionCase{"optional_value_after_equals", {"--ha-discovery", "=", ""}, {}},
                    CompletionCase{"optional_value_in_one_word", {"--ha-discovery=h"}, {}},
                    CompletionCase{"option_after_optional_value", {"--ha-discovery", "--js"}, {"--json"}},
                    CompletionCase{"inventory_word", {"inv"}, {"inventory"}},
                    CompletionCase{"inventory_word_only_first", {"--json", "inv"}, {}},
                    CompletionCase{"inventory_verbs",
                                   {"inventory", ""},
                                   {"list", "history", "expect", "unexpect", "forget", "name", "export",
                                    "import", "--inventory", "--help"}},
                    CompletionCase{"inventory_verb_options", {"inventory", "list", "--m"}, {"--missing"}},
                    CompletionCase{"inventory_export_options",
                                   {"inventory", "export", "--"},
                                   {"--csv", "--json", "--inventory", "--help"}},
                    CompletionCase{"inventory_free_value", {"inventory", "list", "--new-since", ""}, {}}),
    [](const testing::TestParamInfo<CompletionCase>& param) { return std::string(param.param.name); });

// The TLS options take file names.
TEST(CompletionTest, CompletesFilesForFileOptions) {
  char pattern[] = "/tmp/kelo-completion-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path directory = pattern;
  std::ofstream(directory / "ca.crt") << "";
  std::ofstream(directory / "client.key") << "";
  EXPECT_EQ(Complete({"--mqtt-ca", (directory / "ca").string()}),
            std::vector<std::string>{(directory / "ca.crt").string()});
  EXPECT_EQ(Complete({"--mqtt-key", "=", (directory / "cl").string()}),
            std::vector<std::string>{(directory / "client.key").string()});
  EXPECT_EQ(Complete({"inventory", "list", "--inventory", (directory / "cl").string()}),
            std::vector<std::string>{(directory / "client.key").string()});
  EXPECT_EQ(Complete({"inventory", "import", (directory / "ca").string()}),
            std::vector<std::string>{(directory / "ca.crt").string()});
  std::filesystem::remove_all(directory);
}

}  // namespace
