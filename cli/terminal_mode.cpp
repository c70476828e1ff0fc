#include "terminal_mode.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fleet_mode.h"
#include "json_writer.h"
#include "kelo_version.h"
#include "remote_service.h"
#include "run_deadline.h"
#include "scan_core.h"
#include "scan_publishing.h"
#include "socket_probe.h"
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
  core.SetSilenceThreshold(options.silence);

  std::unique_ptr<ScanPublishing> publishing;
  if (options.publish) {
    publishing = std::make_unique<ScanPublishing>(options, core, stdout, [&app] { app.exit(EXIT_FAILURE); });
    if (!publishing->Start()) {
      g_pRemoteService = nullptr;
      return EXIT_FAILURE;
    }
  }

  TerminalScan scan(core, *writer, options.count, [&app] { app.quit(); });
  TerminationSignals termination([&app](int) { app.quit(); });
  std::unique_ptr<RunDeadline> deadline;
  if (options.duration) deadline = std::make_unique<RunDeadline>(*options.duration, [&app] { app.quit(); });

  core.Start();
  const int status = app.exec();
  if (status != EXIT_SUCCESS) {  // the broker refused us; the reason is on standard error
    g_pRemoteService = nullptr;
    return status;
  }
  scan.Finish();
  if (publishing) publishing->Finish();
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
  if (parsed.options.fleet) return RunFleetView(parsed.options, app);
  if (const int error = ProbeIpv4Socket(); error != 0) {
    std::fprintf(stderr, "keloscanner: cannot create an IPv4 UDP socket: %s\n", std::strerror(error));
    return EXIT_FAILURE;
  }
  return Scan(parsed.options, app);
}
