// The program's command line, run as the real binary. A bad command line must end before any socket
// is opened; the process still runs in its private network namespace in case it does not.
#include <gtest/gtest.h>

#include <algorithm>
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
  std::string mentioned;           // a part of the error message
  const char* password = nullptr;  // KELO_MQTT_PASSWORD, when set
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
  std::vector<std::string> argv = {"env", "-u", "KELO_MQTT_PASSWORD"};
  if (GetParam().password) argv.push_back(std::string("KELO_MQTT_PASSWORD=") + GetParam().password);
  argv.push_back(KELOSCANNER_PATH);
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
  // Arguments are quoted as unit texts are shown: nothing in the line can drive the terminal.
  EXPECT_EQ(std::ranges::find_if(error.begin(), error.end() - 1,
                                 [](unsigned char c) { return c < 0x20 || c == 0x7f; }),
            error.end() - 1)
      << error;
  if (GetParam().password) {
    EXPECT_EQ(error.find(GetParam().password), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLineTest,
    testing::Values(
        CommandLineCase{"unknown_option", {"--bogus"}, "'bogus'"},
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
        CommandLineCase{"count_too_large",
                        {"--count", "99999999999999999999"},
                        "'99999999999999999999' is too large: at most 9223372036854775807."},
        CommandLineCase{"count_too_large_in_exponent_form", {"--count", "1e30"}, "'1e30' is too large"},
        CommandLineCase{"count_negative_and_too_long",
                        {"--count", "-99999999999999999999"},
                        "greater than 0, not '-99999999999999999999'"},
        CommandLineCase{"duration_too_large",
                        {"--duration", "1e16"},
                        "'1e16' is too large: at most 1000000000000000 seconds."},
        CommandLineCase{"silence_too_large", {"--silence", "2e15"}, "--silence '2e15' is too large"},
        CommandLineCase{"extra_argument", {"--json", "extra"}, "'extra'"},
        CommandLineCase{"silence_zero", {"--silence", "0"}, "--silence needs"},
        CommandLineCase{"silence_not_a_number", {"--json", "--silence", "soon"}, "'soon'"},
        CommandLineCase{"colour_unknown", {"--color=sometimes"}, "'sometimes'"},
        CommandLineCase{"colour_missing", {"--color"}, "--color"},
        // The toolkit's parser takes -? as help on Windows only.
        CommandLineCase{"question_mark", {"-?"}, "'?'"},
        CommandLineCase{"argument_alone", {"extra"}, "'extra'"},
        // The fleet view scans nothing: the options that shape a scan are mistakes there.
        CommandLineCase{"fleet_with_sound", {"--fleet", "mqtt://192.0.2.1/plant", "--sound"}, "--sound"},
        CommandLineCase{
            "fleet_with_silence", {"--silence", "20", "--fleet", "mqtt://192.0.2.1/plant"}, "--silence"},
        CommandLineCase{
            "fleet_with_adapter", {"--fleet", "mqtt://192.0.2.1/plant", "--adapter", "eth*"}, "--adapter"},
        CommandLineCase{"fleet_with_skip_adapter",
                        {"--fleet", "mqtt://192.0.2.1/plant", "--skip-adapter", "lo"},
                        "--skip-adapter"},
        CommandLineCase{
            "fleet_with_colour", {"--fleet", "mqtt://192.0.2.1/plant", "--color=never"}, "--color"},
        // Control characters in arguments are shown escaped, NUL (from %00) included.
        CommandLineCase{"escape_in_unknown_option", {"--\x1b[2Jx"}, "'\\x1b[2Jx'"},
        CommandLineCase{"escape_in_value", {"--duration", "\x1b]0;t\x07"}, "'\\x1b]0;t\\x07'"},
        CommandLineCase{"percent_encoded_nul_in_prefix",
                        {"--fleet", "mqtt://192.0.2.1/plant%00hall"},
                        "'plant\\x00hall'"},
        // A password from the environment needs a user name in the URL to go with it.
        CommandLineCase{"publish_password_without_user",
                        {"--publish", "mqtt://192.0.2.1/plant"},
                        "--publish: KELO_MQTT_PASSWORD is set, but the URL names no user",
                        "hunter2"},
        CommandLineCase{"fleet_password_without_user",
                        {"--fleet", "mqtts://192.0.2.1:8883/plant"},
                        "--fleet: KELO_MQTT_PASSWORD",
                        "hunter2"},
        CommandLineCase{"c1_and_del_in_value",
                        {"--color",
                         "\xc2\x9b"
                         "1m\x7f"},
                        "'\\u009b1m\\x7f'"}),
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
    testing::Values(
        InformationCase{"help", {"--help"}, "--duration <SECONDS>"},
        InformationCase{"help_names_silence", {"--help"}, "--silence <SECONDS>"},
        InformationCase{"h", {"-h"}, "--json"}, InformationCase{"help_all", {"--help-all"}, "--json"},
        InformationCase{"help_all_with_options", {"--json", "--help-all"}, "--color <WHEN>"},
        InformationCase{"help_before_bad_value", {"--help", "--duration", "abc"}, "--json"},
        InformationCase{"help_with_argument", {"-h", "extra"}, "--json"},
        InformationCase{"version", {"--version"}, "keloscanner 1.1\n"},
        InformationCase{"v", {"-v"}, "keloscanner 1.1\n"},
        InformationCase{"help_and_version_together", {"-hv"}, "--json"},
        InformationCase{"help_with_unknown_option", {"--help", "--bogus"}, "--json"},
        InformationCase{"unknown_option_before_help", {"--bogus", "-h"}, "--json"},
        InformationCase{"help_with_missing_value", {"--help", "--duration"}, "--json"},
        InformationCase{"help_all_with_unknown_option", {"--bogus", "--help-all"}, "--color <WHEN>"},
        InformationCase{"version_with_unknown_option", {"--version", "--bogus"}, "keloscanner 1.1\n"},
        InformationCase{"version_with_switch_given_a_value", {"--json=yes", "-v"}, "keloscanner 1.1\n"}),
    [](const testing::TestParamInfo<InformationCase>& param) { return std::string(param.param.name); });

// KELO_MQTT_PASSWORD concerns a broker only: a plain scan leaves it alone.
TEST(PasswordVariableTest, IsIgnoredWithoutABroker) {
  if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
  ChildProcess program({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "KELO_MQTT_PASSWORD=hunter2",
                        KELOSCANNER_PATH, "--json", "--duration", "0.1"});
  ASSERT_EQ(program.Wait(10s), 0) << program.ErrorOutput();
  EXPECT_NE(program.Output().find(R"("event":"summary")"), std::string::npos) << program.Output();
  EXPECT_EQ(program.ErrorOutput(), "");
}

struct ClosedOutputCase {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const ClosedOutputCase& c, std::ostream* out) {
  *out << c.name;
}

class ClosedOutputTest : public testing::TestWithParam<ClosedOutputCase> {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
};

// Started with standard output closed (`>&-`), the program says so at once instead of writing into
// whatever descriptor it opens first.
TEST_P(ClosedOutputTest, SaysSoAndEndsWithStatus1) {
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" >&-", KELOSCANNER_PATH};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  ChildProcess program(argv);
  const std::optional<int> status = program.Wait(10s);
  ASSERT_TRUE(status.has_value()) << "still running: " << program.ErrorOutput();
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(program.ErrorOutput(), "keloscanner: standard output is closed\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ClosedOutputTest,
    testing::Values(ClosedOutputCase{"scan", {"--json", "--duration", "1"}},
                    ClosedOutputCase{"text_scan", {"--headless", "--duration", "1"}},
                    ClosedOutputCase{"fleet", {"--fleet", "mqtt://192.0.2.1/plant", "--duration", "1"}},
                    ClosedOutputCase{"help", {"--help"}}, ClosedOutputCase{"help_all", {"--help-all"}},
                    ClosedOutputCase{"version", {"--version"}}),
    [](const testing::TestParamInfo<ClosedOutputCase>& param) { return std::string(param.param.name); });

}  // namespace
