/*
 * Turns the program's arguments into help text, an error text or a command ready to run, without
 * opening the inventory or a file. The verb and option tables feed the parser, the help and the
 * check of which options a verb takes; a switch on the verb then checks its arguments. The first
 * mistake found ends the parse through Failure(). Times back from now are counted from the nowMs
 * the caller passes, so the result does not depend on the clock. ParseUnitKey() and UnitKeyText()
 * convert between a unit's key and its SERIAL/ID form.
 */
#include "inventory_command_line.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QStringView>

#include "display_text.h"
#include "inventory_verb_table.h"

namespace {

using namespace Qt::StringLiterals;
using Verb = InventoryCommand::Verb;

// In the order of InventoryVerbTable().
constexpr Verb kVerbs[] = {Verb::List,   Verb::History, Verb::Expect, Verb::Unexpect,
                           Verb::Forget, Verb::Name,    Verb::Export, Verb::Import};
// A time back from now has at most this many digits, so that no count of days overflows milliseconds.
constexpr int kMaxDurationDigits = 9;

// The arguments it quotes are shown as unit texts are.
ParsedInventoryCommand Failure(const QString& message) {
  // Starts from a fresh result, so that a half-filled command never goes out with an error. Its
  // action keeps the default; only the help and a complete parse set another.
  ParsedInventoryCommand parsed;
  parsed.text = u"keloscanner: "_s + QString::fromStdString(EscapeControlCharacters(message.toStdString())) +
                u" Try keloscanner inventory --help."_s;
  return parsed;
}

QString VerbList() {
  QStringList names;
  for (const InventoryVerbEntry& verb : InventoryVerbTable()) names << verb.name;
  return names.join(u", "_s);
}

QString HelpText() {
  QString text =
      u"Usage: keloscanner inventory VERB [--inventory PATH] [arguments]\n"
      u"Reads and changes the inventory, what the scanner keeps of the units it heard across runs. Opens no "
      u"socket.\n\nVerbs:\n"_s;
  // Reads the same tables as the parser, so a verb or option added there shows up in the help as
  // well.
  for (const InventoryVerbEntry& verb : InventoryVerbTable())
    text += u"  "_s + verb.name + u' ' + verb.synopsis + u"\n      "_s + verb.description + u'\n';
  text += u"\nOptions:\n"_s;
  for (const TerminalOptionEntry& option : InventoryOptionTable()) {
    QString names = u"--"_s + option.name;
    if (option.TakesValue()) names += u' ' + option.valueName;
    text += u"  "_s + names + u"\n      "_s + option.description + u'\n';
  }
  text += u"  -h, --help\n      Displays this help.\n"_s;
  return text;
}

// A whole number in decimal digits alone, at most `maxDigits` of them.
std::optional<qlonglong> Decimal(QStringView text, qsizetype maxDigits) {
  // The limit on digits, at most 9 among the callers here, keeps toLongLong() from overflowing.
  // Signs, spaces and digits of other scripts fail the loop below.
  if (text.isEmpty() || text.size() > maxDigits) return std::nullopt;
  for (const QChar c : text)
    if (c < u'0' || c > u'9') return std::nullopt;
  return text.toLongLong();
}

// ISO 8601 (local time unless it gives an offset), or a whole number of s, m, h or d back from now.
std::optional<std::int64_t> ParseSince(const QString& text, std::int64_t nowMs) {
  // back() and chopped(1) need at least one character.
  if (!text.isEmpty()) {
    const QChar unit = text.back();
    const std::int64_t unitMs = unit == u's'   ? 1000
                                : unit == u'm' ? 60'000
                                : unit == u'h' ? 3'600'000
                                : unit == u'd' ? 86'400'000
                                               : 0;
    // For 90m the count is 90 and the unit 60,000 ms, so the result is 5,400,000 ms before nowMs.
    // The largest count, 999,999,999 days, is about 8.6e16 ms and fits in 64 bits. A text without
    // a known unit letter, or with more than digits before it, goes on to the ISO formats.
    if (const std::optional<qlonglong> count = Decimal(QStringView(text).chopped(1), kMaxDurationDigits);
        count && unitMs != 0)
      return nowMs - *count * unitMs;
  }
  for (const Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
    const QDateTime time = QDateTime::fromString(text, format);
    if (time.isValid()) return time.toMSecsSinceEpoch();
  }
  return std::nullopt;
}

const InventoryVerbEntry* FindVerb(const QString& name, Verb& verb) {
  const auto verbs = InventoryVerbTable();
  // The position links the table to kVerbs: a verb added to one needs the same place in the other,
  // or its name would run a different verb.
  for (std::size_t i = 0; i < verbs.size(); ++i) {
    if (verbs[i].name == name) {
      verb = kVerbs[i];
      return &verbs[i];
    }
  }
  return nullptr;
}

}  // namespace

std::optional<UnitKey> ParseUnitKey(const QString& text) {
  const qsizetype slash = text.indexOf(u'/');
  // 12345/7 gives serial number 12345 and unit id 7. The digit limits alone are not enough, since
  // 70000/7 passes them, so the ranges are checked before the casts, which would silently cut the
  // value. Leading zeros are accepted; a second slash ends up in the id part and fails there.
  if (slash < 0) return std::nullopt;
  const std::optional<qlonglong> serial = Decimal(QStringView(text).left(slash), 5);
  const std::optional<qlonglong> unitId = Decimal(QStringView(text).mid(slash + 1), 3);
  if (!serial || !unitId || *serial > 65535 || *unitId > 255) return std::nullopt;
  return UnitKey{static_cast<std::uint16_t>(*serial), static_cast<std::uint8_t>(*unitId)};
}

// ParseUnitKey() reads this form back to the same key; leading zeros that were typed are not kept.
std::string UnitKeyText(UnitKey key) {
  return std::to_string(key.serialNumber) + '/' + std::to_string(key.unitId);
}

ParsedInventoryCommand ParseInventoryCommandLine(const QStringList& arguments, std::int64_t nowMs) {
  QCommandLineParser parser;
  const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
  parser.addOption(help);
  for (const TerminalOptionEntry& entry : InventoryOptionTable())
    parser.addOption(entry.ToCommandLineOption());
  // The parser skips the first element as the program's name, so that one stays and the word after
  // it goes, leaving the verb as the first positional argument.
  QStringList withoutVerbWord = arguments;
  if (withoutVerbWord.size() > 1) withoutVerbWord.removeAt(1);  // "inventory"
  const bool valid = parser.parse(withoutVerbWord);

  ParsedInventoryCommand parsed;
  // Asked before `valid`, so that --help is answered even next to an unknown option or without a
  // verb.
  if (parser.isSet(help)) {
    parsed.action = ParsedInventoryCommand::Action::ShowHelp;
    parsed.text = HelpText();
    return parsed;
  }
  if (!valid) return Failure(parser.errorText());
  QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) return Failure(u"Which verb: %1?"_s.arg(VerbList()));
  InventoryCommand& command = parsed.command;
  const QString verbName = positional.takeFirst();
  // Also sets command.verb, on which the switch below depends.
  const InventoryVerbEntry* verb = FindVerb(verbName, command.verb);
  if (verb == nullptr) return Failure(u"'%1' is not a verb of inventory: %2."_s.arg(verbName, VerbList()));
  // The parser accepts the options of all verbs, so the verb's own list decides here. --inventory
  // is exempt because it goes with every verb.
  for (const TerminalOptionEntry& option : InventoryOptionTable()) {
    if (option.name != u"inventory"_s && parser.isSet(option.name) && !verb->options.contains(option.name))
      return Failure(u"%1 does not take --%2."_s.arg(verb->name, option.name));
  }
  if (parser.isSet(u"inventory"_s)) {
    command.inventoryPath = parser.value(u"inventory"_s);
    // Catches --inventory= with nothing after it; without the option the path keeps its default.
    if (command.inventoryPath.isEmpty()) return Failure(u"--inventory needs a file path."_s);
  }

  // The verbs that name units take them as their arguments, all of them SERIAL/ID.
  auto takeUnits = [&command, &verb](const QStringList& texts) -> std::optional<QString> {
    // Returns an error text, or nothing on success. Units are kept in the order given, repeated
    // ones included.
    for (const QString& text : texts) {
      const std::optional<UnitKey> key = ParseUnitKey(text);
      if (!key)
        return u"%1: '%2' is not SERIAL/ID, such as 12345/7 (serial number 0-65535, unit id 0-255)."_s.arg(
            verb->name, text);
      command.units.push_back(*key);
    }
    return std::nullopt;
  };
  auto argumentCount = [&positional, &verb](qsizetype count) -> std::optional<QString> {
    // As with takeUnits, an empty result means that the arguments are fine.
    if (positional.size() == count) return std::nullopt;
    return u"%1 takes %2."_s.arg(verb->name, verb->synopsis);
  };

  switch (command.verb) {
    case Verb::List: {
      if (auto error = argumentCount(0)) return Failure(*error);
      command.json = parser.isSet(u"json"_s);
      // Counts the filters given, since the selection holds one kind and a second would overwrite
      // the first.
      const int filters = int(parser.isSet(u"missing"_s)) + int(parser.isSet(u"expected"_s)) +
                          int(parser.isSet(u"new-since"_s));
      if (filters > 1) return Failure(u"--missing, --expected and --new-since exclude each other."_s);
      if (parser.isSet(u"missing"_s)) command.selection.kind = UnitSelection::Kind::Missing;
      if (parser.isSet(u"expected"_s)) command.selection.kind = UnitSelection::Kind::Expected;
      if (parser.isSet(u"new-since"_s)) {
        const QString text = parser.value(u"new-since"_s);
        const std::optional<std::int64_t> since = ParseSince(text, nowMs);
        if (!since)
          return Failure(
              u"--new-since needs an ISO 8601 time such as 2026-05-06T14:00 or a time back from "
              u"now such as 90m, 24h or 7d, not '%1'."_s.arg(text));
        command.selection = UnitSelection{UnitSelection::Kind::NewSince, *since};
      }
      break;
    }
    case Verb::History:
      if (auto error = argumentCount(1)) return Failure(*error);
      if (auto error = takeUnits(positional)) return Failure(*error);
      break;
    case Verb::Expect:
      command.all = parser.isSet(u"all"_s);
      // True in both wrong cases: --all together with units (true == true), and neither of them
      // (false == false). With --all alone, takeUnits() below gets an empty list and adds nothing.
      if (command.all == !positional.isEmpty())
        return Failure(u"expect takes --all or SERIAL/ID..., one of them."_s);
      if (auto error = takeUnits(positional)) return Failure(*error);
      break;
    case Verb::Unexpect:
    case Verb::Forget:
      if (positional.isEmpty()) return Failure(u"%1 takes %2."_s.arg(verb->name, verb->synopsis));
      if (auto error = takeUnits(positional)) return Failure(*error);
      break;
    case Verb::Name:
      if (auto error = argumentCount(2)) return Failure(*error);
      // Only the first argument is a unit; the second becomes the note as it stands, even when
      // empty.
      if (auto error = takeUnits({positional.first()})) return Failure(*error);
      command.note = positional.last().toStdString();
      break;
    case Verb::Export:
      if (auto error = argumentCount(0)) return Failure(*error);
      // Equal when both or neither are given. After this check, `json` alone tells the format,
      // with false meaning CSV.
      if (parser.isSet(u"csv"_s) == parser.isSet(u"json"_s))
        return Failure(u"export takes --csv or --json."_s);
      command.json = parser.isSet(u"json"_s);
      break;
    case Verb::Import:
      if (auto error = argumentCount(1)) return Failure(*error);
      // Only the path is stored; whether the file can be read is not checked here.
      command.file = positional.first();
      break;
  }
  // Set last, so that only a command that passed every check is marked to run.
  parsed.action = ParsedInventoryCommand::Action::Run;
  return parsed;
}
