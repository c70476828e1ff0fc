// The program's command line, run as the real binary. A bad command line must end before any socket
// is opened; the process still runs in its private network namespace in case it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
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
  std::vector<std::string> argv = {"env", "-u", "KELO_MQTT_PASSWORD", "-u", "KELO_HTTP_TOKEN"};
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

// What each line means is checked in this process (command_line_parse_test.cpp); these rows show
// that the real program ends on a bad line, and that it reads the password variable from its
// environment.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLineTest,
    testing::Values(CommandLineCase{"escape_in_unknown_option", {"--\x1b[2Jx"}, "'\\x1b[2Jx'"},
                    CommandLineCase{"publish_password_without_user",
                                    {"--publish", "mqtt://192.0.2.1/plant"},
                                    "--publish: KELO_MQTT_PASSWORD is set, but the URL names no user",
                                    "hunter2"},
                    CommandLineCase{"http_beyond_loopback_without_token",
                                    {"--http", "0.0.0.0:8080"},
                                    "--http 0.0.0.0:8080 listens beyond the loopback: give a token"},
                    CommandLineCase{"http_token_file_empty",
                                    {"--http", "8080", "--http-token-file", "/dev/null"},
                                    "--http-token-file: '/dev/null' holds no token."}),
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

// --help-all is printed by the toolkit inside the parse, which then ends the process.
INSTANTIATE_TEST_SUITE_P(
    Forms, InformationOptionTest,
    testing::Values(InformationCase{"help", {"--help"}, "--duration <SECONDS>"},
                    InformationCase{"h", {"-h"}, "--json"},
                    InformationCase{"version", {"--version"}, "keloscanner 1.1\n"},
                    InformationCase{"help_all", {"--help-all"}, "--json"},
                    InformationCase{"help_all_with_options", {"--json", "--help-all"}, "--color <WHEN>"},
                    InformationCase{
                        "help_all_with_unknown_option", {"--bogus", "--help-all"}, "--color <WHEN>"}),
    [](const testing::TestParamInfo<InformationCase>& param) { return std::string(param.param.name); });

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

// `keloscanner inventory` goes to the verbs whatever the display, and keeps its file in the user's data
// folder. What each verb does is checked in-process (inventory_verbs_test.cpp).
TEST(InventoryVerbsProgramTest, KeepsTheInventoryInTheDataFolder) {
  if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
  char pattern[] = "/tmp/kelo-inventory-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dataHome = pattern;
  // A display that cannot be reached: the window must not even be tried.
  auto run = [&dataHome](std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"env", "XDG_DATA_HOME=" + dataHome.string(), "DISPLAY=:97",
                                     KELOSCANNER_PATH, "inventory"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(argv);
  };
  const auto expect = run({"expect", "12345/7"});
  EXPECT_EQ(expect->Wait(10s), 0) << expect->ErrorOutput();
  EXPECT_TRUE(std::filesystem::exists(dataHome / "keloscanner" / "inventory.sqlite"));
  const auto list = run({"list", "--expected"});
  EXPECT_EQ(list->Wait(10s), 0) << list->ErrorOutput();
  EXPECT_EQ(list->Output(), "12345/7  -  never heard  expected  missing\n");
  EXPECT_EQ(list->ErrorOutput(), "");
  const auto bad = run({"list", "--csv"});
  EXPECT_EQ(bad->Wait(10s), 2);
  EXPECT_EQ(bad->ErrorOutput(), "keloscanner: list does not take --csv. Try keloscanner inventory --help.\n");
  std::filesystem::remove_all(dataHome);
}

}  // namespace
