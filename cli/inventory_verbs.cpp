/*
 * Carries out the inventory verbs, from the raw command line to the exit status. RunInventoryVerbs
 * sets up the Qt application, has the arguments parsed and passes a valid command to
 * RunInventoryCommand, which reads any import file, opens the store and lets RunVerb do the work.
 * Output is gathered in a string and written at the end in one place, so a failed write is noticed
 * whichever verb ran. Faults go to the error stream at once, each as a line with the program's
 * name.
 */
#include "inventory_verbs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "csv_encoder.h"
#include "display_text.h"
#include "event_schema.h"
#include "inventory_import.h"
#include "inventory_text.h"
#include "json_encoder.h"
#include "kelo_version.h"
#include "known_unit_record.h"

namespace {

using namespace Qt::StringLiterals;
using Verb = InventoryCommand::Verb;

// Messages can carry file names and error texts, so control characters are escaped before the line
// is put together.
void Tell(std::FILE* err, const QString& message) {
  std::fprintf(err, "keloscanner: %s\n", EscapeControlCharacters(message.toStdString()).c_str());
}

// Names every unknown unit, not just the first, and returns the failure status so that a caller
// can return the call itself.
int TellUnknown(std::FILE* err, const std::vector<UnitKey>& unknown) {
  for (const UnitKey& key : unknown)
    Tell(err, u"unit %1 is not in the inventory"_s.arg(QString::fromStdString(UnitKeyText(key))));
  return EXIT_FAILURE;
}

int Fail(std::FILE* err, const QString& message) {
  Tell(err, message);
  return EXIT_FAILURE;
}

// JSON gives one object per line. CSV needs its header written before the encoder adds rows, so an
// empty inventory still exports the header.
std::string ExportText(const std::vector<KnownUnit>& units, bool json) {
  std::string text;
  if (json) {
    JsonEncoder encoder(text, "\n");
    for (const KnownUnit& unit : units) WriteKnownUnit(encoder, unit);
  } else {
    AppendCsvHeader(text, schema::kInventoryUnitFields);
    CsvEncoder encoder(text);
    for (const KnownUnit& unit : units) WriteKnownUnit(encoder, unit);
  }
  return text;
}

std::string ListText(const std::vector<KnownUnit>& units) {
  std::string text;
  for (const KnownUnit& unit : units) text += KnownUnitLine(unit) + '\n';
  return text;
}

// Runs the verb on the open store; what it prints goes to `text`.
int RunVerb(const InventoryCommand& command, const std::vector<ImportedUnit>& imported, InventoryStore& store,
            std::string& text, std::FILE* err) {
  // Filled by Unexpect, Forget and Name with the keys the store does not hold; for the other verbs
  // it stays empty and the check after the switch passes.
  std::vector<UnitKey> unknown;
  StoreError error;
  switch (command.verb) {
    case Verb::List:
    case Verb::Export: {
      std::vector<KnownUnit> units;
      // An export covers the whole inventory, so the command's selection is used for list alone.
      const UnitSelection selection = command.verb == Verb::List ? command.selection : UnitSelection{};
      error = store.ListUnits(selection, units);
      // Only a list without --json gets the lines for a person. With --json it shares the export's
      // encoder, so both verbs write the same records.
      if (!error)
        text =
            command.verb == Verb::List && !command.json ? ListText(units) : ExportText(units, command.json);
      break;
    }
    case Verb::History: {
      std::optional<UnitHistory> history;
      // Uses the first key, so the command must hold at least one unit; front() on an empty vector
      // is undefined. Name relies on the same.
      error = store.FindHistory(command.units.front(), history);
      // No error and no history means the store was read but does not know the unit.
      if (!error && !history) return TellUnknown(err, command.units);
      if (history) text = UnitHistoryText(*history);
      break;
    }
    case Verb::Expect:
      error = command.all ? store.ExpectAll() : store.Expect(command.units);
      break;
    case Verb::Unexpect:
      error = store.Unexpect(command.units, unknown);
      break;
    case Verb::Forget:
      error = store.Forget(command.units, unknown);
      break;
    case Verb::Name:
      error = store.Name(command.units.front(), command.note, unknown);
      break;
    case Verb::Import:
      error = store.Import(imported);
      break;
  }
  // A store error is told first and alone; unknown units are reported only when the call itself
  // succeeded.
  if (error) return Fail(err, *error);
  if (!unknown.empty()) return TellUnknown(err, unknown);
  return EXIT_SUCCESS;
}

}  // namespace

int RunInventoryCommand(const InventoryCommand& command, std::FILE* out, std::FILE* err) {
  // The file to import is read first: a file that is not an export changes nothing.
  std::vector<ImportedUnit> imported;
  if (command.verb == Verb::Import) {
    QFile file(command.file);
    if (!file.open(QIODevice::ReadOnly))
      return Fail(err, u"cannot read %1: %2"_s.arg(command.file, file.errorString()));
    ParsedImport parsed = ParseInventoryImport(file.readAll());
    if (!parsed.error.isEmpty())
      return Fail(err, u"%1 is not an inventory export: %2"_s.arg(command.file, parsed.error));
    imported = std::move(parsed.units);
  }

  InventoryStore store;
  const QString path =
      command.inventoryPath.isEmpty() ? InventoryStore::DefaultPath() : command.inventoryPath;
  if (const StoreError error = store.Open(path)) return Fail(err, *error);
  // A notice is passed on without ending the run: the store did open.
  if (!store.Notice().isEmpty()) Tell(err, store.Notice());

  std::string text;
  const int status = RunVerb(command, imported, store, text, err);
  // With no output, fwrite returns 0, which equals the size, so silent verbs pass. The flush
  // matters because buffered data may fail only when it is really written, for instance on a full
  // disk. A failed write replaces the verb's own status.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    Tell(err, u"cannot write to standard output: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno))));
    return EXIT_FAILURE;
  }
  return status;
}

bool WantsInventoryVerbs(int argc, char** argv) {
  // argv[1] is read only once argc shows that it exists.
  return argc > 1 && std::string_view(argv[1]) == "inventory";
}

int RunInventoryVerbs(int argc, char** argv, bool outputOpen) {
  if (!outputOpen) {
    std::fputs("keloscanner: standard output is closed\n", stderr);
    return EXIT_FAILURE;
  }
  // Must exist before arguments() is called below. The application name must likewise be set
  // before RunInventoryCommand asks for the default path.
  QCoreApplication app(argc, argv);
  // The default file lies in the data folder named after the program, whatever its file is called.
  QCoreApplication::setApplicationName(u"keloscanner"_s);
  QCoreApplication::setApplicationVersion(QStringLiteral(KELO_VERSION));
  const ParsedInventoryCommand parsed =
      ParseInventoryCommandLine(QCoreApplication::arguments(), QDateTime::currentMSecsSinceEpoch());
  switch (parsed.action) {
    case ParsedInventoryCommand::Action::Fail:
      // The parser's error is a finished line, so it is printed without the prefix Tell adds.
      std::fprintf(stderr, "%s\n", qPrintable(parsed.text));
      return 2;
    case ParsedInventoryCommand::Action::ShowHelp:
      if (std::fputs(qPrintable(parsed.text), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "keloscanner: cannot write to standard output: %s\n", std::strerror(errno));
        return EXIT_FAILURE;
      }
      return EXIT_SUCCESS;
    case ParsedInventoryCommand::Action::Run:
      break;
  }
  return RunInventoryCommand(parsed.command, stdout, stderr);
}
