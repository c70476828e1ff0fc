#include "terminal_mode.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "json_writer.h"
#include "remote_service.h"
#include "scan_core.h"
#include "terminal_bell.h"
#include "terminal_choice.h"
#include "terminal_options.h"
#include "terminal_scan.h"
#include "termination_signals.h"
#include "text_writer.h"

namespace {

constexpr int kOutputBufferBytes = 1 << 16;

bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

std::span<char* const> ArgumentsAfterProgram(int argc, char** argv) {
  return argc > 1 ? std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
                  : std::span<char* const>();
}

// See https://no-color.org: present and not empty turns colour off.
bool ColourWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  return (noColour == nullptr || *noColour == '\0') && isatty(STDOUT_FILENO);
}

// The bell rings where a person listens: on standard output when that is a terminal showing text,
// else on standard error when that is a terminal (JSON lines stay clean), else nowhere.
std::FILE* BellStream(bool json) {
  if (!json && isatty(STDOUT_FILENO)) return stdout;
  if (isatty(STDERR_FILENO)) return stderr;
  return nullptr;
}

// Ends the run once the duration has passed. A QTimer waits at most INT_MAX ms, so a longer run
// waits in steps.
class RunDeadline {
 public:
  RunDeadline(std::chrono::milliseconds duration, std::function<void()> onExpired)
      : m_deadline(duration.count(), Qt::PreciseTimer), m_onExpired(std::move(onExpired)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      if (m_deadline.hasExpired())
        m_onExpired();
      else
        Arm();
    });
    Arm();
  }

 private:
  void Arm() { m_timer.start(static_cast<int>(std::min<qint64>(m_deadline.remainingTime(), INT_MAX))); }

  QDeadlineTimer m_deadline;
  std::function<void()> m_onExpired;
  QTimer m_timer;
};

// The window's start-up check: where no IPv4 UDP socket can be created there is nothing to scan with.
bool Ipv4SocketsWork() {
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (probe < 0) {
    std::fprintf(stderr, "keloscanner: cannot create an IPv4 UDP socket: %s\n", std::strerror(errno));
    return false;
  }
  close(probe);
  return true;
}

int Scan(const TerminalOptions& options, QCoreApplication& app) {
  std::setvbuf(stdout, nullptr, _IOFBF, kOutputBufferBytes);
  std::unique_ptr<ScanWriter> writer;
  if (options.json)
    writer = std::make_unique<JsonWriter>(stdout);
  else
    writer = std::make_unique<TextWriter>(stdout, ColourWanted());

  std::unique_ptr<TerminalBell> bell;
  if (std::FILE* stream = BellStream(options.json); options.sound && stream)
    bell = std::make_unique<TerminalBell>(stream);

  CKeloRemoteService service;
  g_pRemoteService = &service;
  RemoteServiceEngine engine;
  CKeloScanCore core(engine, bell.get());
  core.SetPlaySound(bell != nullptr);
  core.SetAdapterFilter(options.adapters);

  TerminalScan scan(core, *writer, options.count, [&app] { app.quit(); });
  // SIGHUP is the conventional reload: a restart, as the window's button does.
  TerminationSignals termination([&app, &core](int signal) {
    if (signal == SIGHUP)
      core.OnBnClickedRestart();
    else
      app.quit();
  });
  std::unique_ptr<RunDeadline> deadline;
  if (options.duration) deadline = std::make_unique<RunDeadline>(*options.duration, [&app] { app.quit(); });

  core.Start();
  app.exec();
  scan.Finish();
  g_pRemoteService = nullptr;
  return EXIT_SUCCESS;
}

}  // namespace

bool WantsTerminalMode(int argc, char** argv) {
  return ChoosesTerminal(ArgumentsAfterProgram(argc, argv), HasDisplay());
}

int RunTerminalScanner(int argc, char** argv) {
  const bool askedFor = HasTerminalOption(ArgumentsAfterProgram(argc, argv));
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("keloscanner"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KELO_VERSION));

  // Everything up to here opens no socket: a bad command line ends before the network is touched.
  const ParsedCommandLine parsed = ParseTerminalCommandLine(QCoreApplication::arguments());
  switch (parsed.action) {
    case ParsedCommandLine::Action::Fail:
      std::fprintf(stderr, "%s\n", qPrintable(parsed.text));
      return 2;
    case ParsedCommandLine::Action::ShowHelp:
    case ParsedCommandLine::Action::ShowVersion:
      std::fputs(qPrintable(parsed.text), stdout);
      return EXIT_SUCCESS;
    case ParsedCommandLine::Action::Run:
      break;
  }
  if (!askedFor) std::fputs("keloscanner: no display found, scanning in the terminal (--headless)\n", stderr);
  if (!Ipv4SocketsWork()) return EXIT_FAILURE;
  return Scan(parsed.options, app);
}
