/*
 * Starts a program with fork and exec, captures its two output pipes and collects its exit status.
 * No background thread does this: Pump moves pipe data into strings and Reap asks waitpid for the
 * status, and the waiting methods loop over both, so output is taken in only while a caller is
 * inside one of them. Once m_exitCode is set the pid is neither signalled nor waited for again,
 * because the kernel may give it to another process. A pipe descriptor of -1 means that pipe is
 * closed.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace kelo::netns {
namespace {

using namespace std::chrono_literals;

std::string Join(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

int ExitCode(int status) {
  // A child ended by SIGTERM (15) gives 143, one ended by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// This process's environment with XDG_DATA_HOME set to `dataHome`.
std::vector<std::string> EnvironmentWithDataHome(const std::string& dataHome) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // An inherited entry is dropped, not just followed by the new one, since a lookup in a list
    // with duplicates usually finds the first.
    if (!std::string_view(*entry).starts_with("XDG_DATA_HOME=")) environment.emplace_back(*entry);
  }
  environment.push_back("XDG_DATA_HOME=" + dataHome);
  return environment;
}

// The pointers borrow from `strings`, which must stay alive and unchanged until exec has used
// them.
std::vector<char*> NullEnded(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& text : strings) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("ChildProcess: no program given");
  const std::vector<char*> args = NullEnded(argv);

  char dataHome[] = "/tmp/kelo-child-data-XXXXXX";
  if (mkdtemp(dataHome) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  m_dataHome = dataHome;
  // Both pointer arrays are built before the fork because allocating memory in the forked child is
  // not async-signal-safe.
  const std::vector<std::string> environment = EnvironmentWithDataHome(m_dataHome);
  const std::vector<char*> envp = NullEnded(environment);

  int out[2];
  int err[2];
  // Close-on-exec keeps these descriptors out of every program started later; a stray copy of the
  // write end would hold back end-of-file. The dup2 copies below lack the flag, so they survive
  // exec.
  if (pipe2(out, O_CLOEXEC) != 0) {
    RemoveDataHome();
    throw std::runtime_error("pipe2: " + std::string(std::strerror(errno)));
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    RemoveDataHome();
    throw std::runtime_error("pipe2: " + std::string(std::strerror(errno)));
  }
  m_pid = fork();
  if (m_pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(nothing, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execvpe(args[0], args.data(), envp.data());
    // The parent sees a failed exec as exit code 127. _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    _exit(127);
  }
  // While the parent held a write end of its own, read would never return 0 and Pump could not
  // notice that the child closed its side.
  close(out[1]);
  close(err[1]);
  m_stdout = out[0];
  m_stderr = err[0];
  // The destructor does not run when a constructor throws, so this path releases the pipes and the
  // folder itself.
  if (m_pid < 0) {
    close(m_stdout);
    close(m_stderr);
    RemoveDataHome();
    throw std::runtime_error("fork failed for " + Join(argv));
  }
  // Pump reads until nothing is left; on a blocking pipe that last read would hang until the child
  // wrote again.
  fcntl(m_stdout, F_SETFL, O_NONBLOCK);
  fcntl(m_stderr, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (!m_exitCode && m_pid > 0) {
    kill(m_pid, SIGKILL);
    Reap(0);
  }
  if (m_stdout >= 0) close(m_stdout);
  if (m_stderr >= 0) close(m_stderr);
  RemoveDataHome();
}

void ChildProcess::RemoveDataHome() {
  std::error_code ignored;
  std::filesystem::remove_all(m_dataHome, ignored);
}

// Moves whatever the child wrote into the captured strings, waiting up to `timeout` for some.
void ChildProcess::Pump(std::chrono::milliseconds timeout) {
  // poll skips negative descriptors. With both pipes closed it just sleeps for the timeout, which
  // still paces the loop in Wait for a child that runs on silently.
  pollfd fds[2] = {{m_stdout, POLLIN, 0}, {m_stderr, POLLIN, 0}};
  if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return;
  char buffer[4096];
  for (int* fd : {&m_stdout, &m_stderr}) {
    if (*fd < 0) continue;
    std::string& sink = fd == &m_stdout ? m_output : m_errorOutput;
    ssize_t n;
    while ((n = read(*fd, buffer, sizeof buffer)) > 0) sink.append(buffer, static_cast<std::size_t>(n));
    // A result of -1 usually means the pipe is empty for now, so the descriptor stays open for the
    // next call.
    if (n == 0) {  // the child closed its end: stop polling it
      close(*fd);
      *fd = -1;
    }
  }
}

// With options 0 this blocks until the child ends; with WNOHANG it returns false while the child
// runs.
bool ChildProcess::Reap(int options) {
  int status = 0;
  if (waitpid(m_pid, &status, options) != m_pid) return false;
  m_exitCode = ExitCode(status);
  return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!m_exitCode) {
    // Draining on every round matters: a child blocked on a full pipe could never reach its exit.
    Pump(0ms);
    if (Reap(WNOHANG)) break;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    Pump(5ms);
  }
  // Picks up what the child wrote between the last Pump and its end.
  Pump(0ms);
  return m_exitCode;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (m_exitCode) return *m_exitCode;
  kill(m_pid, SIGTERM);
  if (auto code = Wait(grace)) return *code;
  kill(m_pid, SIGKILL);
  return *Wait(std::chrono::hours(1));
}

bool ChildProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Searching comes before the end and deadline checks, so text from the latest Pump counts even
    // if the same round reaped the child.
    if (m_output.find(text) != std::string::npos) return true;
    if (m_exitCode || std::chrono::steady_clock::now() >= deadline) return false;
    Pump(10ms);
    Reap(WNOHANG);
  }
}

const std::string& ChildProcess::Output() {
  Pump(0ms);
  return m_output;
}

const std::string& ChildProcess::ErrorOutput() {
  Pump(0ms);
  return m_errorOutput;
}

std::string RunCommand(const std::vector<std::string>& argv) {
  ChildProcess child(argv);
  const std::optional<int> code = child.Wait(30s);
  // An empty optional compares unequal to 0, so a timeout also lands here; the destructor then
  // kills the child as the exception leaves.
  if (code != 0)
    throw std::runtime_error("command failed (" + (code ? "exit " + std::to_string(*code) : "timed out") +
                             "): " + Join(argv) + ": " + child.ErrorOutput());
  return child.Output();
}

}  // namespace kelo::netns
