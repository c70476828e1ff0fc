// The program's command line, run as the real binary. A bad command line must end before any socket
// is opened; the process still runs in its private network namespace in case it does not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "private_namespace.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::ChildProcess;

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string mentioned;  // a part of the error message
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
  *out << c.name;
}

class BadCommandLineTest : public testing::TestWithParam<CommandLineCase> {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    // Without a display every command line goes to the terminal mode, single-dash ones included.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
};

TEST_P(BadCommandLineTest, EndsWithStatus2AndOneLine) {
  std::vector<std::string> argv = {KELOSCANNER_PATH};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  ChildProcess program(argv);
  const std::optional<int> status = program.Wait(10s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 2);
  EXPECT_EQ(program.Output(), "");
  const std::string& error = program.ErrorOutput();
  EXPECT_TRUE(error.starts_with("keloscanner: ")) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  EXPECT_NE(error.find(GetParam().mentioned), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLineTest,
    testing::Values(CommandLineCase{"unknown_option", {"--bogus"}, "'bogus'"},
                    CommandLineCase{"unknown_short_option", {"-x"}, "'x'"},
                    CommandLineCase{"value_given_to_a_switch", {"--json=yes"}, "--json"},
                    CommandLineCase{"duration_missing", {"--duration"}, "--duration"},
                    CommandLineCase{"duration_not_a_number", {"--duration", "abc"}, "'abc'"},
                    CommandLineCase{"duration_negative", {"--duration", "-1"}, "'-1'"},
                    CommandLineCase{"duration_zero", {"--duration", "0"}, "'0'"},
                    CommandLineCase{"duration_infinite", {"--duration", "inf"}, "'inf'"},
                    CommandLineCase{"count_not_a_number", {"--json", "--count", "many"}, "'many'"},
                    CommandLineCase{"count_negative", {"--count=-5"}, "'-5'"},
                    CommandLineCase{"count_fraction", {"--count", "2.5"}, "'2.5'"},
                    CommandLineCase{"adapter_short_address", {"--adapter", "198.18.1"}, "'198.18.1'"},
                    CommandLineCase{"adapter_prefix_too_long", {"--skip-adapter", "198.18.0.0/33"}, "'198.18.0.0/33'"},
                    CommandLineCase{"adapter_prefix_without_length", {"--adapter", "198.18.0.0/"}, "'198.18.0.0/'"},
                    CommandLineCase{"adapter_empty", {"--skip-adapter", ""}, "--skip-adapter"},
                    CommandLineCase{"count_too_large", {"--count", "99999999999999999999"}, "--count"},
                    CommandLineCase{"extra_argument", {"--json", "extra"}, "'extra'"},
                    CommandLineCase{"silence_zero", {"--silence", "0"}, "--silence needs"},
                    CommandLineCase{"silence_not_a_number", {"--json", "--silence", "soon"}, "'soon'"},
                    CommandLineCase{"colour_unknown", {"--color=sometimes"}, "'sometimes'"},
                    CommandLineCase{"colour_missing", {"--color"}, "--color"},
                    // The toolkit's parser takes -? as help on Windows only.
                    CommandLineCase{"question_mark", {"-?"}, "'?'"},
                    CommandLineCase{"argument_alone", {"extra"}, "'extra'"}),
    [](const testing::TestParamInfo<CommandLineCase>& param) { return std::string(param.param.name); });

struct InformationCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string shown;  // a part of the output
};

void PrintTo(const InformationCase& c, std::ostream* out) {
  *out << c.name;
}

class InformationOptionTest : public testing::TestWithParam<InformationCase> {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    // A display that cannot be reached must not matter either: these never scan nor open a window.
    setenv("DISPLAY", ":97", 1);
    unsetenv("WAYLAND_DISPLAY");
  }
};

// Every help and version form prints, opens no socket and ends with status 0, whatever follows it.
TEST_P(InformationOptionTest, PrintsAndEndsWithStatus0) {
  std::vector<std::string> argv = {KELOSCANNER_PATH};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  ChildProcess program(argv);
  const std::optional<int> status = program.Wait(10s);
  ASSERT_TRUE(status.has_value()) << "still running: " << program.Output();
  EXPECT_EQ(*status, 0) << program.ErrorOutput();
  EXPECT_NE(program.Output().find(GetParam().shown), std::string::npos) << program.Output();
  EXPECT_EQ(program.ErrorOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, InformationOptionTest,
    testing::Values(InformationCase{"help", {"--help"}, "--duration <SECONDS>"},
                    InformationCase{"help_names_silence", {"--help"}, "--silence <SECONDS>"},
                    InformationCase{"h", {"-h"}, "--json"},
                    InformationCase{"help_all", {"--help-all"}, "--json"},
                    InformationCase{"help_all_with_options", {"--json", "--help-all"}, "--color <WHEN>"},
                    InformationCase{"help_before_bad_value", {"--help", "--duration", "abc"}, "--json"},
                    InformationCase{"help_with_argument", {"-h", "extra"}, "--json"},
                    InformationCase{"version", {"--version"}, "keloscanner 1.1\n"},
                    InformationCase{"v", {"-v"}, "keloscanner 1.1\n"},
                    InformationCase{"help_and_version_together", {"-hv"}, "--json"}),
    [](const testing::TestParamInfo<InformationCase>& param) { return std::string(param.param.name); });

}  // namespace
