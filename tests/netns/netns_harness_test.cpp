// Checks of the harness itself: that it keeps the test off the machine's own network, puts what it
// starts on the scanner host, and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "lab.h"
#include "private_namespace.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::ChildProcess;
using kelo::netns::Lab;

// Follows the path to the namespace itself, so two paths that give the same inode number lead to
// the same namespace. A failed stat is recorded as a test failure and gives 0.
ino_t NamespaceOf(const char* path) {
  struct stat info {};
  EXPECT_EQ(stat(path, &info), 0) << path;
  return info.st_ino;
}

// Linux keeps the network namespace per thread and a Lab moves only the thread that builds it, so
// this asks for the calling thread, not the process.
ino_t ThreadNamespace() {
  return NamespaceOf("/proc/thread-self/ns/net");
}

bool NamedNamespaceExists(const std::string& name) {
  return std::filesystem::exists("/run/netns/" + name);
}

class NetnsHarnessTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no Lab is built outside a private
    // namespace, where its constructor would refuse.
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
  }
};

// The parent (the shell or CTest) still runs in the namespace the test process started in.
TEST_F(NetnsHarnessTest, ProcessLeftTheNamespaceItStartedIn) {
  EXPECT_NE(ThreadNamespace(), NamespaceOf(("/proc/" + std::to_string(getppid()) + "/ns/net").c_str()));
}

TEST_F(NetnsHarnessTest, LabMovesTheThreadThereAndBackAndDeletesItsNamespaces) {
  const ino_t privateNamespace = ThreadNamespace();
  // Declared outside the block because the names are still needed once the Lab is destroyed.
  std::string scanner, units;
  {
    Lab lab;
    scanner = lab.ScannerNamespace();
    units = lab.UnitNamespace();
    EXPECT_TRUE(scanner.starts_with("kelotest-" + std::to_string(getpid()) + "-")) << scanner;
    EXPECT_EQ(ThreadNamespace(), NamespaceOf(("/run/netns/" + scanner).c_str()));
    EXPECT_TRUE(NamedNamespaceExists(units));
  }
  EXPECT_EQ(ThreadNamespace(), privateNamespace);
  EXPECT_FALSE(NamedNamespaceExists(scanner));
  EXPECT_FALSE(NamedNamespaceExists(units));
}

TEST_F(NetnsHarnessTest, ChildProcessRunsOnTheScannerHost) {
  Lab lab;
  lab.AddAdapter();
  lab.AddScannerAddress(0);
  // The child inherits this thread's namespace, so its list shows where it runs. With -o each
  // address is on one line together with its adapter, which the searches below rely on.
  const std::string addresses = kelo::netns::RunCommand({"ip", "-o", "-4", "address", "show"});
  EXPECT_NE(addresses.find("lab0    inet 198.18.0.1/24"), std::string::npos) << addresses;
  EXPECT_NE(addresses.find("lab0    inet 198.18.0.11/24"), std::string::npos) << addresses;
  EXPECT_EQ(addresses.find("198.18.0.2"), std::string::npos) << "the unit side belongs to the unit host";
  EXPECT_THROW(kelo::netns::RunCommand({"ip", "link", "show", "dev", "no-such-link"}), std::runtime_error);
}

TEST_F(NetnsHarnessTest, ChildProcessReportsOutputAndEnd) {
  ChildProcess exits({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(exits.Wait(5s), 3);
  EXPECT_EQ(exits.Output(), "out\n");
  EXPECT_EQ(exits.ErrorOutput(), "err\n");

  // With exec, sleep replaces the shell, so the signal from Stop() ends the sleep itself and
  // leaves no grandchild running. The expected result is the shell's convention for death by
  // signal: 128 + 15 = 143.
  ChildProcess runs({"sh", "-c", "echo ready; exec sleep 30"});
  EXPECT_TRUE(runs.WaitForOutput("ready", 5s));
  EXPECT_FALSE(runs.Wait(0ms));
  EXPECT_EQ(runs.Stop(), 128 + SIGTERM);
}

// Every child keeps its data in a folder of its own, never the user's, and the folder goes with it.
TEST_F(NetnsHarnessTest, ChildProcessGetsADataFolderOfItsOwn) {
  // A value the child would inherit if ChildProcess did not replace it; the check for /tmp/ below
  // would then fail.
  setenv("XDG_DATA_HOME", "/root/.local/share", 1);
  std::string first;
  {
    // The shell exits with the status of its last command, so a 0 from Wait also shows that the
    // folder existed while the child ran.
    ChildProcess child({"sh", "-c", "printf %s \"$XDG_DATA_HOME\"; test -d \"$XDG_DATA_HOME\""});
    EXPECT_EQ(child.Wait(5s), 0);
    first = child.Output();
    EXPECT_TRUE(first.starts_with("/tmp/")) << first;
    // Started while the first child object still exists, so the two folders must differ at the
    // same time.
    ChildProcess second({"sh", "-c", "printf %s \"$XDG_DATA_HOME\""});
    EXPECT_EQ(second.Wait(5s), 0);
    EXPECT_NE(second.Output(), first);
  }
  unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(std::filesystem::exists(first)) << first;
}

TEST_F(NetnsHarnessTest, NextLabDeletesWhatACrashedRunLeftBehind) {
  // Yields the id of a process that has surely ended. Without waitpid the child would stay a
  // zombie, whose id still counts as in use; _exit keeps it from running the exit handlers copied
  // from the test process.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string leftover = "kelotest-" + std::to_string(gone) + "-0-host";
  kelo::netns::RunCommand({"ip", "netns", "add", leftover});
  ASSERT_TRUE(NamedNamespaceExists(leftover));

  Lab lab;
  EXPECT_FALSE(NamedNamespaceExists(leftover));
}

}  // namespace
