#include "terminal_mode.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "display_probe.h"
#include "event_commands.h"
#include "fleet_mode.h"
#include "inventory_command_event.h"
#include "inventory_session.h"
#include "json_writer.h"
#include "kelo_version.h"
#include "notice.h"
#include "output_hangup_watch.h"
#include "run_deadline.h"
#include "scan_core.h"
#include "scan_publishing.h"
#include "scan_web_source.h"
#include "scanner_session.h"
#include "socket_probe.h"
#include "terminal_bell.h"
#include "terminal_choice.h"
#include "terminal_options.h"
#include "terminal_scan.h"
#include "termination_signals.h"
#include "text_writer.h"
#include "unit_command_event.h"
#include "web_serving.h"

namespace {

constexpr int kOutputBufferBytes = 1 << 16;
// A run whose reader went away ends as one killed by SIGPIPE would: the status a shell shows as 141.
constexpr int kReaderGoneSignal = SIGPIPE;

bool HasDisplay() {
  const bool named = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  return named && DisplayReachable();
}

std::span<char* const> ArgumentsAfterProgram(int argc, char** argv) {
  return argc > 1 ? std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
                  : std::span<char* const>();
}

// auto: a terminal that can show colour, and no NO_COLOR (https://no-color.org: present and not
// empty turns colour off).
bool ColourWanted(TerminalOptions::Colour colour) {
  if (colour != TerminalOptions::Colour::Auto) return colour == TerminalOptions::Colour::Always;
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return (noColour == nullptr || *noColour == '\0') && (term == nullptr || std::strcmp(term, "dumb") != 0) &&
         isatty(STDOUT_FILENO);
}

// Glyphs need a UTF-8 locale; the QCoreApplication has set the locale from the environment.
bool Utf8Locale() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Drop warnings go to standard error as well, unless that is where the text goes already.
std::FILE* WarningStream() {
  struct stat out {};
  struct stat err {};
  if (fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
      out.st_ino == err.st_ino)
    return nullptr;
  return stderr;
}

// The outcome of a scan: the exit status, or the signal the process is to end with.
struct ScanOutcome {
  int status = EXIT_SUCCESS;
  bool readerGone = false;
};

// The bell rings where a person listens: on standard output when that is a terminal showing text,
// else on standard error when that is a terminal (JSON lines stay clean), else nowhere.
std::FILE* BellStream(bool json) {
  if (!json && isatty(STDOUT_FILENO)) return stdout;
  if (isatty(STDERR_FILENO)) return stderr;
  return nullptr;
}

ScanOutcome Scan(const TerminalOptions& options, QCoreApplication& app) {
  // A reader that goes away shows as EPIPE on the next write (and as a hang-up on the watch below),
  // both of which end the run on the event loop; the signal would end it without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOFBF, kOutputBufferBytes);
  std::unique_ptr<ScanWriter> writer;
  if (options.json)
    writer = std::make_unique<JsonWriter>(stdout);
  else
    writer = std::make_unique<TextWriter>(stdout, MarkerStyle{ColourWanted(options.colour), Utf8Locale()},
                                          WarningStream());

  ScanOutcome outcome;
  std::optional<RunEnd::Reason> reason;  // the first cause to end the run
  auto endRun = [&app, &reason](RunEnd::Reason cause) {
    if (!reason) reason = cause;
    app.quit();
  };
  writer->OnWriteError([&app, &outcome](int error) {
    if (error == EPIPE) {
      outcome.readerGone = true;
    } else {
      std::fprintf(stderr, "keloscanner: cannot write to standard output: %s\n", std::strerror(error));
      outcome.status = EXIT_FAILURE;
    }
    app.quit();
  });
  OutputHangupWatch readerWatch(STDOUT_FILENO, [&app, &outcome] {
    outcome.readerGone = true;
    app.quit();
  });

  std::unique_ptr<TerminalBell> bell;
  if (std::FILE* stream = BellStream(options.json); options.sound && stream)
    bell = std::make_unique<TerminalBell>(stream);

  ScannerSession session(bell.get());
  CKeloScanCore& core = session.Core();
  core.SetPlaySound(bell != nullptr);
  core.SetSilenceThreshold(options.silence);
  core.SetAdapterFilter(options.adapters);
  // Before anything that may stop or restart the core from its slots connects to it.
  std::unique_ptr<InventorySession> inventory;
  if (options.inventory.enabled) inventory = std::make_unique<InventorySession>(core, options.inventory);

  // After the inventory, whose events the source tells in the same tick.
  std::unique_ptr<ScanWebSource> webSource;
  std::unique_ptr<WebServer> webServer;
  if (options.web) {
    webSource = std::make_unique<ScanWebSource>(core, inventory.get(), options.web->metricsUnits);
    webServer = StartWebServer(*options.web, *webSource);
    if (!webServer) return ScanOutcome{EXIT_FAILURE, false};
  }

  std::unique_ptr<ScanPublishing> publishing;
  if (options.publish) {
    publishing = std::make_unique<ScanPublishing>(options, core, *writer, [&app] { app.exit(EXIT_FAILURE); });
    if (!publishing->Start()) return ScanOutcome{EXIT_FAILURE, false};
  }

  std::unique_ptr<EventCommands> eventCommands;
  if (!options.onEvent.isEmpty()) eventCommands = std::make_unique<EventCommands>(options.onEvent, &Notice);

  TerminalScan scan(core, *writer, options.count, [&endRun] { endRun(RunEnd::Reason::Count); });
  if (eventCommands) {
    scan.SetUnitEventsListener(
        [&eventCommands](const ScanState& state, std::span<const UnitEvent> events, const QDateTime& time) {
          for (const UnitEvent& event : events)
            eventCommands->Run(UnitCommandEvent(state.Units(), event, time));
        });
  }
  if (inventory) {
    QObject::connect(inventory.get(), &InventorySession::eventsReported,
                     [&writer, &eventCommands](const std::vector<InventoryEvent>& events) {
                       writer->InventoryEvents(events);
                       if (!eventCommands) return;
                       for (const InventoryEvent& event : events)
                         eventCommands->Run(InventoryCommandEvent(event));
                     });
    // The text writer copies its warning to standard error itself, unless that is where its text goes.
    const bool textWarns = !options.json && WarningStream() != nullptr;
    QObject::connect(inventory.get(), &InventorySession::failed, [&writer, &inventory, textWarns] {
      if (!textWarns) Notice(inventory->Error());
      writer->InventoryError(inventory->Path(), inventory->ErrorReason(), QDateTime::currentDateTime());
    });
    if (!inventory->Notice().isEmpty()) Notice(inventory->Notice());
    scan.SetMissingUnitsSource([&inventory]() -> std::optional<std::vector<MissingUnit>> {
      if (!inventory->IsTracking()) return std::nullopt;
      return inventory->MissingUnits();
    });
  }
  // SIGHUP is the conventional reload: a restart, as the window's button does.
  TerminationSignals termination([&endRun, &core](int signal) {
    if (signal == SIGHUP)
      core.OnBnClickedRestart();
    else
      endRun(RunEnd::Reason::Signal);
  });
  std::unique_ptr<RunDeadline> deadline;
  if (options.duration)
    deadline =
        std::make_unique<RunDeadline>(*options.duration, [&endRun] { endRun(RunEnd::Reason::Duration); });

  core.Start();
  const int status = !outcome.readerGone && outcome.status == EXIT_SUCCESS ? app.exec() : EXIT_SUCCESS;
  if (status != EXIT_SUCCESS)
    outcome.status = status;  // the broker refused us; the reason is on standard error
  // With the reader gone or the output failing, the summary has nowhere to go; the broker still learns
  // the final states and that this scanner ended, however it ends.
  if (!outcome.readerGone && outcome.status == EXIT_SUCCESS)
    scan.Finish(reason.value_or(RunEnd::Reason::Signal));
  if (eventCommands) eventCommands->Finish();
  if (publishing) publishing->Finish();
  return outcome;
}

}  // namespace

bool WantsTerminalMode(int argc, char** argv) {
  // The display is only probed when the command line leaves the choice open.
  if (HasTerminalOption(ArgumentsAfterProgram(argc, argv))) return true;
  return ChoosesTerminal(ArgumentsAfterProgram(argc, argv), HasDisplay());
}

int RunTerminalScanner(int argc, char** argv, bool outputOpen) {
  // Every outcome but an error writes to standard output, --help-all's text printed by the toolkit
  // during parsing among them.
  if (!outputOpen) {
    std::fputs("keloscanner: standard output is closed\n", stderr);
    return EXIT_FAILURE;
  }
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
      if (std::fputs(qPrintable(parsed.text), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "keloscanner: cannot write to standard output: %s\n", std::strerror(errno));
        return EXIT_FAILURE;
      }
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
  const ScanOutcome outcome = Scan(parsed.options, app);
  if (outcome.readerGone) {
    std::signal(kReaderGoneSignal, SIG_DFL);
    std::raise(kReaderGoneSignal);
  }
  return outcome.status;
}
