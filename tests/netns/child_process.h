#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::netns {

// A program started by the test, with its standard output and error captured.
//
// The child starts in the network namespace of the thread that constructs it. A test that built a
// Lab runs on the scanner host, so `ChildProcess({"./keloscanner", ...})` started from the test body
// runs the program on the scanner host, seeing exactly the lab's adapters. (QProcess or a plain
// fork/exec from that thread do the same; a thread that never entered the lab would not.)
// The child gets SIGKILL if the starting thread dies, so a crashed test leaves no program behind.
// Each child gets a data folder of its own (XDG_DATA_HOME, a temporary folder removed with this
// object), so that no program a test starts keeps anything, an inventory above all, in the user's; a
// test that wants runs to share one names it (`env XDG_DATA_HOME=...` or the program's own options).
class ChildProcess {
 public:
  // Starts argv[0], looked up in PATH. Throws std::runtime_error when it cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();  // kills and reaps the child if it is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return m_pid; }

  // Waits up to `timeout` for the child to end. Returns its exit code (128 + signal number when a
  // signal ended it), or nothing while it is still running.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // Sends SIGTERM, waits up to `grace`, then SIGKILL. Returns the exit code as Wait() does.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

  // Waits until the captured standard output contains `text`; false when `timeout` passes first or
  // the child ends without writing it.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);

  // What the child wrote so far.
  const std::string& Output();
  const std::string& ErrorOutput();

 private:
  void Pump(std::chrono::milliseconds timeout);
  void RemoveDataHome();
  bool Reap(int options);

  std::string m_dataHome;
  pid_t m_pid = -1;
  int m_stdout = -1;
  int m_stderr = -1;
  std::optional<int> m_exitCode;
  std::string m_output;
  std::string m_errorOutput;
};

// Runs a command to its end in the calling thread's network namespace and returns its standard
// output. Throws std::runtime_error, with the command and its error output, when it does not exit 0.
std::string RunCommand(const std::vector<std::string>& argv);

}  // namespace kelo::netns
