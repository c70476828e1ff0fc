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
        CommandLineCase{"count_too_large", {"--count", "99999999999999999999"}, "--count"},
        CommandLineCase{"extra_argument", {"--json", "extra"}, "'extra'"},
        CommandLineCase{"argument_alone", {"extra"}, "'extra'"}),
    [](const testing::TestParamInfo<CommandLineCase>& param) { return std::string(param.param.name); });

TEST(InformationOptionsTest, HelpAndVersionEndWithStatus0) {
  if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
  ChildProcess help({KELOSCANNER_PATH, "--help"});
  EXPECT_EQ(help.Wait(10s), 0);
  EXPECT_NE(help.Output().find("--json"), std::string::npos) << help.Output();
  EXPECT_NE(help.Output().find("--duration <SECONDS>"), std::string::npos) << help.Output();
  EXPECT_EQ(help.ErrorOutput(), "");

  ChildProcess version({KELOSCANNER_PATH, "--version"});
  EXPECT_EQ(version.Wait(10s), 0);
  EXPECT_EQ(version.Output(), "keloscanner 1.1\n");
  EXPECT_EQ(version.ErrorOutput(), "");
}

}  // namespace
