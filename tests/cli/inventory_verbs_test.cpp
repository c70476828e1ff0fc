// `keloscanner inventory`, in this process: what each command line means, and what each verb prints,
// changes and ends with on a small inventory in a temporary folder.
#include "inventory_verbs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "memory_stream.h"

namespace {

using Action = ParsedInventoryCommand::Action;
using Verb = InventoryCommand::Verb;

// Parse() hands this to the parser as the present moment, so relative times such as 24h have one
// exact result whenever the test runs. The fixture's timestamps are built on it too, which ties
// the expected dates below to this number.
constexpr std::int64_t kT0 = 1'797'364'800'000;  // 2026-12-15T20:00:00Z

std::string Describe(const InventoryCommand& command) {
  // Indexed by the verb's numeric value below, so the names must stand in the order of
  // InventoryCommand::Verb, and a verb added there needs its name here.
  static const char* const kNames[] = {"list",   "history", "expect", "unexpect",
                                       "forget", "name",    "export", "import"};
  std::string text = kNames[static_cast<int>(command.verb)];
  if (command.json) text += " json";
  // The command has no CSV field: an export is CSV when json is false. That is unambiguous because
  // a line with neither format, or with both, is refused by the parser.
  if (command.verb == Verb::Export && !command.json) text += " csv";
  switch (command.selection.kind) {
    case UnitSelection::Kind::All:
      break;
    case UnitSelection::Kind::Missing:
      text += " missing";
      break;
    case UnitSelection::Kind::Expected:
      text += " expected";
      break;
    case UnitSelection::Kind::NewSince:
      // The parser has already turned the time into milliseconds since the epoch, so a duration
      // and an ISO time read the same here.
      text += " new-since=" + std::to_string(command.selection.sinceMs);
      break;
  }
  if (command.all) text += " all";
  // Units keep the order of the command line: `expect 65535/255 0/0` is not sorted at this stage.
  for (const UnitKey& key : command.units) text += ' ' + UnitKeyText(key);
  // Tied to the verb and not to the note being non-empty: an empty text is a valid name, and it
  // has to show as "note=".
  if (command.verb == Verb::Name) text += " note=" + command.note;
  if (!command.file.isEmpty()) text += " file=" + command.file.toStdString();
  if (!command.inventoryPath.isEmpty()) text += " inventory=" + command.inventoryPath.toStdString();
  return text;
}

// Builds the whole line as the program receives it, program name and "inventory" included, because
// the parser is given the full list and not just the words after the verb group.
ParsedInventoryCommand Parse(const std::vector<std::string>& arguments) {
  QStringList line{QStringLiteral("keloscanner"), QStringLiteral("inventory")};
  for (const std::string& argument : arguments) line << QString::fromStdString(argument);
  return ParseInventoryCommandLine(line, kT0);
}

struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;  // after "inventory"
  Action action;
  // An empty string would be found in any text, so a row that expects help or a failure needs a
  // real excerpt here.
  std::string expected;  // Run: as Describe() gives it; otherwise a part of the text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.name;
}

// Instantiated twice below, once for lines that run or show help and once for lines that fail; the
// action in each row selects the checks.
class InventoryCommandLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(InventoryCommandLineTest, GivesTheCommandOrText) {
  const ParsedInventoryCommand parsed = Parse(GetParam().arguments);
  const std::string text = parsed.text.toStdString();
  // Fatal on purpose: the checks after it read the command or the text according to the action,
  // and with the wrong action they would only add misleading failures.
  ASSERT_EQ(parsed.action, GetParam().action) << text;
  if (parsed.action == Action::Run) {
    EXPECT_EQ(Describe(parsed.command), GetParam().expected);
    return;
  }
  // Reached for help and for failures. Only an excerpt is compared, so the rest of the help can
  // change without touching the rows.
  EXPECT_NE(text.find(GetParam().expected), std::string::npos) << text;
  // A failure is one sentence in a fixed frame: the program's name in front, the hint to the help
  // at the end. Help is exempt since it runs over several lines.
  if (parsed.action == Action::Fail) {
    EXPECT_TRUE(text.starts_with("keloscanner: ")) << text;
    EXPECT_TRUE(text.ends_with(" Try keloscanner inventory --help.")) << text;
    // The message carries no line end of its own, and no raw escape byte from a quoted argument
    // may reach the terminal.
    EXPECT_EQ(text.find_first_of("\n\x1b"), std::string::npos) << text;
  }
}

// Durations count back from kT0: 24h is 86,400,000 ms, so 1797364800000 becomes 1797278400000. An
// ISO time is absolute: 21:00 at +01:00 is 20:00 UTC, which is kT0 itself. 65535/255 and 0/0 are
// the outermost units accepted. After a bare `--` a name may begin with a dash. Asking for help
// wins even over an option the verb does not take. Row names become part of the test names, so
// they have to be unique here and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, InventoryCommandLineTest,
    testing::Values(
        ParseCase{"list", {"list"}, Action::Run, "list"},
        ParseCase{"list_json_missing", {"list", "--json", "--missing"}, Action::Run, "list json missing"},
        ParseCase{"list_expected_elsewhere",
                  {"--inventory", "/srv/units.sqlite", "list", "--expected"},
                  Action::Run,
                  "list expected inventory=/srv/units.sqlite"},
        ParseCase{
            "new_since_hours", {"list", "--new-since", "24h"}, Action::Run, "list new-since=1797278400000"},
        ParseCase{
            "new_since_minutes", {"list", "--new-since=90m"}, Action::Run, "list new-since=1797359400000"},
        ParseCase{
            "new_since_days", {"list", "--new-since", "7d"}, Action::Run, "list new-since=1796760000000"},
        ParseCase{
            "new_since_seconds", {"list", "--new-since", "30s"}, Action::Run, "list new-since=1797364770000"},
        ParseCase{"new_since_iso_offset",
                  {"list", "--new-since", "2026-12-15T21:00:00+01:00"},
                  Action::Run,
                  "list new-since=1797364800000"},
        ParseCase{"new_since_iso_milliseconds",
                  {"list", "--new-since", "2026-12-15T20:00:00.250Z"},
                  Action::Run,
                  "list new-since=1797364800250"},
        ParseCase{"history", {"history", "12345/7"}, Action::Run, "history 12345/7"},
        ParseCase{"expect_all", {"expect", "--all"}, Action::Run, "expect all"},
        ParseCase{"expect_limits", {"expect", "65535/255", "0/0"}, Action::Run, "expect 65535/255 0/0"},
        ParseCase{"unexpect", {"unexpect", "1/2"}, Action::Run, "unexpect 1/2"},
        ParseCase{"forget", {"forget", "1/2", "3/4"}, Action::Run, "forget 1/2 3/4"},
        ParseCase{"name", {"name", "12345/7", "Pump 3"}, Action::Run, "name 12345/7 note=Pump 3"},
        ParseCase{"name_after_double_dash", {"name", "1/1", "--", "-x"}, Action::Run, "name 1/1 note=-x"},
        ParseCase{"name_empty", {"name", "1/1", ""}, Action::Run, "name 1/1 note="},
        ParseCase{"export_csv", {"export", "--csv"}, Action::Run, "export csv"},
        ParseCase{"export_json", {"export", "--json"}, Action::Run, "export json"},
        ParseCase{"import",
                  {"import", "units.jsonl", "--inventory=/tmp/i"},
                  Action::Run,
                  "import file=units.jsonl inventory=/tmp/i"},
        ParseCase{"help",
                  {"--help"},
                  Action::ShowHelp,
                  "  list [--json] [--missing | --expected | --new-since TIME]"},
        ParseCase{
            "help_after_verb_and_error", {"list", "--csv", "-h"}, Action::ShowHelp, "--inventory PATH"}),
    [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

// Serial 65536 and id 256 are each one past the limit, and signs, hexadecimal and a missing half
// are refused as well. In `--new-since -5h` the second word is taken as the option's value and
// rejected as a time, not reported as an unknown option. The four dots after "unexpect takes
// SERIAL/ID" are the three of the usage text and the full stop of the sentence.
INSTANTIATE_TEST_SUITE_P(
    Failures, InventoryCommandLineTest,
    testing::Values(
        ParseCase{"no_verb",
                  {},
                  Action::Fail,
                  "Which verb: list, history, expect, unexpect, forget, name, export, import?"},
        ParseCase{"unknown_verb", {"lsit"}, Action::Fail, "'lsit' is not a verb of inventory"},
        ParseCase{"option_of_another_verb", {"list", "--csv"}, Action::Fail, "list does not take --csv."},
        ParseCase{"all_for_forget", {"forget", "1/1", "--all"}, Action::Fail, "forget does not take --all."},
        ParseCase{"two_filters", {"list", "--missing", "--expected"}, Action::Fail, "exclude each other"},
        ParseCase{"bad_time", {"list", "--new-since", "yesterday"}, Action::Fail, "not 'yesterday'"},
        ParseCase{"negative_duration", {"list", "--new-since", "-5h"}, Action::Fail, "not '-5h'"},
        ParseCase{"list_argument", {"list", "12345/7"}, Action::Fail, "list takes [--json]"},
        ParseCase{"history_without_unit", {"history"}, Action::Fail, "history takes SERIAL/ID."},
        ParseCase{"history_two_units", {"history", "1/1", "2/2"}, Action::Fail, "history takes SERIAL/ID."},
        ParseCase{"dash_for_slash", {"history", "12345-7"}, Action::Fail, "'12345-7' is not SERIAL/ID"},
        ParseCase{"serial_too_large", {"expect", "65536/1"}, Action::Fail, "'65536/1' is not SERIAL/ID"},
        ParseCase{"id_too_large", {"forget", "1/256"}, Action::Fail, "'1/256' is not SERIAL/ID"},
        ParseCase{"not_a_number", {"unexpect", "0x10/1"}, Action::Fail, "'0x10/1' is not SERIAL/ID"},
        ParseCase{"two_slashes", {"history", "1/2/3"}, Action::Fail, "'1/2/3' is not SERIAL/ID"},
        ParseCase{"no_unit_id", {"forget", "1/"}, Action::Fail, "'1/' is not SERIAL/ID"},
        ParseCase{"signed_serial", {"forget", "+1/1"}, Action::Fail, "'+1/1' is not SERIAL/ID"},
        ParseCase{"unit_only", {"list", "--new-since", "h"}, Action::Fail, "not 'h'"},
        ParseCase{
            "expect_nothing", {"expect"}, Action::Fail, "expect takes --all or SERIAL/ID..., one of them."},
        ParseCase{"expect_all_and_units", {"expect", "--all", "1/1"}, Action::Fail, "one of them"},
        ParseCase{"unexpect_nothing", {"unexpect"}, Action::Fail, "unexpect takes SERIAL/ID...."},
        ParseCase{"name_without_text", {"name", "1/1"}, Action::Fail, "name takes SERIAL/ID TEXT."},
        ParseCase{"export_without_format", {"export"}, Action::Fail, "export takes --csv or --json."},
        ParseCase{"export_both_formats",
                  {"export", "--csv", "--json"},
                  Action::Fail,
                  "export takes --csv or --json."},
        ParseCase{"import_without_file", {"import"}, Action::Fail, "import takes FILE."},
        ParseCase{
            "empty_inventory_path", {"list", "--inventory="}, Action::Fail, "--inventory needs a file path."},
        // Arguments are quoted as unit texts are shown.
        ParseCase{"escape_in_option", {"list", "--x\x1b[2J"}, Action::Fail, "'x\\x1b[2J'"},
        ParseCase{"escape_in_unit", {"forget", "\x1b]0;x\a"}, Action::Fail, "'\\x1b]0;x\\x07'"}),
    [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

// A small inventory: a unit that moved (expected, named), one missing with a hostile text (expected),
// one provisioned and never heard.
class InventoryVerbsTest : public testing::Test {
 protected:
  // Writes through the store itself and not through the verbs, so a fault in a verb cannot hide in
  // its own test data. A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    // Local to SetUp, so it is destroyed before a test's first Run() opens the same file by its
    // path.
    InventoryStore store;
    // The store's calls return something that tests true on a fault, so ASSERT_FALSE means the
    // call worked.
    ASSERT_FALSE(store.Open(Path()));
    const UnitKey pump{12345, 7};
    const UnitKey valve{42, 3};
    InventoryTick first;
    // The counts of both ticks add up: 3 announcements here and 2 in the second give the pump's
    // "announcements 5". The flag is true here and false there, and the pump ends with "runs 1".
    // 0xc0000214 is 192.0.2.20.
    first.units.push_back({pump, kT0, 3, "Woohoo LAB:unit:", 0xc0000214, true, 500});
    // First heard one second after the pump, which lets a `--new-since` of 20:00:00.500 separate
    // the two. The raw escape byte in the text is what the listing has to show as \x1b.
    first.units.push_back({valve, kT0 + 1000, 1, "ESC:\x1b[31mred", 0xc6336407, true, 0});
    first.addresses.push_back({pump, 0xc0000214, kT0, kT0, 0xc6120001, "lab0"});
    // The interface name is split in two literals because a hexadecimal escape takes every hex
    // digit that follows: "\x1b1" would be read as one character, not as an escape byte and a 1.
    first.addresses.push_back({valve, 0xc6336407, kT0 + 1000, kT0 + 1000, 0xc6120101,
                               "lab\x1b"
                               "1"});
    // Recorded for the pump only. The valve gets no event, so its history ends with an empty
    // "events:" section.
    InventoryEvent found;
    found.kind = InventoryEvent::Kind::UnitNew;
    found.timeMs = kT0;
    found.key = pump;
    found.unitAddress = 0xc0000214;
    first.events.push_back(found);
    ASSERT_FALSE(store.Apply(first));
    // A minute later the pump announces from 192.0.2.21. The old address stays stored, which gives
    // its history two address lines, while the listing shows the newer one.
    InventoryTick second;
    second.units.push_back({pump, kT0 + 60'000, 2, "Woohoo LAB:unit:", 0xc0000215, false, 0});
    second.addresses.push_back({pump, 0xc0000215, kT0 + 60'000, kT0 + 60'000, 0xc6120001, "lab0"});
    // Copied to keep the pump's key; the kind, time and address are then replaced and the two ends
    // of the move added.
    InventoryEvent moved = found;
    moved.kind = InventoryEvent::Kind::AddressChanged;
    moved.timeMs = kT0 + 60'000;
    moved.unitAddress = 0xc0000215;
    moved.from = 0xc0000214;
    moved.to = 0xc0000215;
    second.events.push_back(moved);
    // Thirty seconds after kT0, the valve's "missing since" time in the listing. The pump has
    // none.
    second.missing.push_back({valve, kT0 + 30'000});
    ASSERT_FALSE(store.Apply(second));
    // 500/1 appears in neither tick. Expecting it is what puts it into the inventory, as a unit
    // never heard.
    const UnitKey expected[] = {pump, valve, UnitKey{500, 1}};
    ASSERT_FALSE(store.Expect(expected));
    std::vector<UnitKey> unknown;
    ASSERT_FALSE(store.Name(pump, "Pump 3", unknown));
  }

  // Each test has its own fixture object and so its own folder: what one test changes is not seen
  // by the next.
  QString Path() const { return m_folder.filePath(QStringLiteral("inventory.sqlite")); }

  struct Result {
    // Stays -1 until the verb has run, a value that no test here expects.
    int status = -1;
    std::string out;
    std::string err;
  };

  // Runs the command line on this test's inventory unless it names another.
  Result Run(std::vector<std::string> arguments) {
    // Looks for the exact word, so a test that names another inventory must write `--inventory`
    // and the path as two arguments; with the `=` form this path would be added as well. The
    // option goes at the end, which also rules out lines that contain a bare `--`.
    if (std::find(arguments.begin(), arguments.end(), "--inventory") == arguments.end()) {
      arguments.push_back("--inventory");
      arguments.push_back(Path().toStdString());
    }
    const ParsedInventoryCommand parsed = Parse(arguments);
    // Not an ASSERT, because those return without a value and this function has to give a Result.
    // A line that does not parse is therefore reported, and the command is still run.
    EXPECT_EQ(parsed.action, Action::Run) << parsed.text.toStdString();
    // The verb writes to C streams given as parameters, so memory takes the place of standard
    // output and standard error and both can be compared byte for byte.
    MemoryStream out;
    MemoryStream err;
    Result result;
    result.status = RunInventoryCommand(parsed.command, out.File(), err.File());
    // Output may still sit in the stream's own buffer; it has to be pushed out before the texts
    // are taken below.
    std::fflush(out.File());
    std::fflush(err.File());
    result.out = out.Flushed();
    result.err = err.Flushed();
    return result;
  }

  // Also holds the exports, broken files and second inventories that tests create. It is deleted
  // together with the fixture.
  QTemporaryDir m_folder;
};

// The whole `list` line of unit 42/3, line end included. The doubled backslash stands for the four
// visible characters \x1b, not for the escape byte that was stored. There is no name part since
// the unit has no note.
const std::string kValveLine =
    "42/3  198.51.100.7  last heard 2026-12-15T20:00:01.000+00:00  runs 1  announcements 1  expected  "
    "missing since "
    "2026-12-15T20:00:30.000+00:00  text \"ESC:\\x1b[31mred\"\n";
// A unit never heard has a dash for its address and no counts, and it is missing without a
// "since", as there is no moment from which it fell silent.
const std::string kSpareLine = "500/1  -  never heard  expected  missing\n";
// Shows the address of the second tick and the sum of both ticks' announcements, 3 + 2 = 5.
const std::string kPumpLine =
    "12345/7  192.0.2.21  last heard 2026-12-15T20:01:00.000+00:00  runs 1  announcements 5  expected  name "
    "\"Pump 3\"  text \"Woohoo LAB:unit:\"\n";

struct VerbCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err;                         // all of it
  // Left out by rows whose effect on the inventory is not checked. The default lets them end at
  // the error text.
  std::optional<std::string> listAfter{};  // what `list` prints afterwards
};

void PrintTo(const VerbCase& c, std::ostream* out) {
  *out << c.name;
}

// The fixture already derives from testing::Test, and TestWithParam would bring in a second one,
// so only the parameter interface is added.
class InventoryVerbCaseTest : public InventoryVerbsTest, public testing::WithParamInterface<VerbCase> {};

// Every row starts from the inventory that SetUp builds, so rows do not depend on one another or
// on their order.
TEST_P(InventoryVerbCaseTest, PrintsChangesAndEnds) {
  const Result result = Run(GetParam().arguments);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(result.err, GetParam().err);
  if (GetParam().listAfter) {
    // A second command on the same file, which opens it anew: it shows what was stored.
    EXPECT_EQ(Run({"list"}).out, *GetParam().listAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, InventoryVerbCaseTest,
    testing::Values(
        VerbCase{"list", {"list"}, 0, kValveLine + kSpareLine + kPumpLine, ""},
        VerbCase{"list_missing", {"list", "--missing"}, 0, kValveLine + kSpareLine, ""},
        VerbCase{"list_new_since", {"list", "--new-since", "2026-12-15T20:00:00.500Z"}, 0, kValveLine, ""},
        VerbCase{
            "list_json_missing",
            {"list", "--json", "--missing"},
            0,
            "{\"announcements\":1,\"expected\":true,\"firstHeard\":\"2026-12-15T20:00:01.000+00:00\","
            "\"lastAddress\":\"198.51.100.7\",\"lastHeard\":\"2026-12-15T20:00:01.000+00:00\","
            "\"missingSince\":\"2026-12-15T20:00:30.000+00:00\",\"note\":null,\"runs\":1,\"serialNumber\":42,"
            "\"text\":\"ESC:\\u001b[31mred\",\"unitId\":3}\n"
            "{\"announcements\":0,\"expected\":true,\"firstHeard\":null,\"lastAddress\":null,\"lastHeard\":"
            "null,"
            "\"missingSince\":null,\"note\":null,\"runs\":0,\"serialNumber\":500,\"text\":\"\",\"unitId\":1}"
            "\n",
            ""},
        VerbCase{"history",
                 {"history", "12345/7"},
                 0,
                 kPumpLine +
                     "first heard 2026-12-15T20:00:00.000+00:00\n"
                     "addresses:\n"
                     "  192.0.2.20  first heard 2026-12-15T20:00:00.000+00:00  last heard "
                     "2026-12-15T20:00:00.000+00:00  adapter 198.18.0.1 (lab0)\n"
                     "  192.0.2.21  first heard 2026-12-15T20:01:00.000+00:00  last heard "
                     "2026-12-15T20:01:00.000+00:00  adapter 198.18.0.1 (lab0)\n"
                     "events:\n"
                     "  2026-12-15T20:00:00.000+00:00  unitNew  192.0.2.20\n"
                     "  2026-12-15T20:01:00.000+00:00  addressChanged  from 192.0.2.20 to 192.0.2.21\n",
                 ""},
        VerbCase{"history_escapes_interface",
                 {"history", "42/3"},
                 0,
                 kValveLine + "first heard 2026-12-15T20:00:01.000+00:00\n"
                              "addresses:\n"
                              "  198.51.100.7  first heard 2026-12-15T20:00:01.000+00:00  last heard "
                              "2026-12-15T20:00:01.000+00:00  adapter 198.18.1.1 (lab\\x1b1)\n"
                              "events:\n",
                 ""},
        VerbCase{
            "history_unknown", {"history", "9/9"}, 1, "", "keloscanner: unit 9/9 is not in the inventory\n"},
        VerbCase{"expect_provisions",
                 {"expect", "7/7"},
                 0,
                 "",
                 "",
                 "7/7  -  never heard  expected  missing\n" + kValveLine + kSpareLine + kPumpLine},
        VerbCase{
            "unexpect_with_unknown_changes_nothing",
            {"unexpect", "12345/7", "9/9", "8/8"},
            1,
            "",
            "keloscanner: unit 8/8 is not in the inventory\nkeloscanner: unit 9/9 is not in the inventory\n",
            kValveLine + kSpareLine + kPumpLine},
        VerbCase{"unexpect",
                 {"unexpect", "500/1", "42/3"},
                 0,
                 "",
                 "",
                 "42/3  198.51.100.7  last heard 2026-12-15T20:00:01.000+00:00  runs 1  announcements 1  "
                 "missing since "
                 "2026-12-15T20:00:30.000+00:00  text \"ESC:\\x1b[31mred\"\n"
                 "500/1  -  never heard\n" +
                     kPumpLine},
        VerbCase{"forget", {"forget", "42/3"}, 0, "", "", kSpareLine + kPumpLine},
        VerbCase{"forget_unknown",
                 {"forget", "1/1"},
                 1,
                 "",
                 "keloscanner: unit 1/1 is not in the inventory\n",
                 kValveLine + kSpareLine + kPumpLine},
        VerbCase{"name_escaped",
                 {"name", "500/1", "Spare \x1b[2J pump"},
                 0,
                 "",
                 "",
                 kValveLine + "500/1  -  never heard  expected  missing  name \"Spare \\x1b[2J pump\"\n" +
                     kPumpLine},
        VerbCase{
            "name_unknown", {"name", "1/1", "x"}, 1, "", "keloscanner: unit 1/1 is not in the inventory\n"},
        VerbCase{"expect_all", {"expect", "--all"}, 0, "", "", kValveLine + kSpareLine + kPumpLine},
        VerbCase{
            "export_csv",
            {"export", "--csv"},
            0,
            "announcements,expected,firstHeard,lastAddress,lastHeard,missingSince,note,runs,serialNumber,"
            "text,"
            "unitId\r\n"
            "1,true,2026-12-15T20:00:01.000+00:00,198.51.100.7,2026-12-15T20:00:01.000+00:00,"
            "2026-12-15T20:00:30.000+00:00,,1,42,ESC:\x1b[31mred,3\r\n"
            "0,true,,,,,,0,500,,1\r\n"
            "5,true,2026-12-15T20:00:00.000+00:00,192.0.2.21,2026-12-15T20:01:00.000+00:00,,Pump 3,1,12345,"
            "Woohoo LAB:unit:,7\r\n",
            ""}),
    [](const testing::TestParamInfo<VerbCase>& param) { return std::string(param.param.name); });

// What one PC exports, another imports: the expected list and the names, without the other's history.
TEST_F(InventoryVerbsTest, ImportTakesAnExportsMarksAndNames) {
  const Result exported = Run({"export", "--json"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const QString exportFile = m_folder.filePath(QStringLiteral("units.jsonl"));
  QFile file(exportFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromStdString(exported.out));
  // Closed before the import, which opens the file by its path: bytes still buffered in this
  // object would be lacking there.
  file.close();

  // The folder "other" does not exist yet; the `expect` that follows has to create it along with
  // the file.
  const std::string other = m_folder.filePath(QStringLiteral("other/inventory.sqlite")).toStdString();
  // Gives the second inventory a unit of its own, to show that an import adds to what is there and
  // does not replace it.
  ASSERT_EQ(Run({"expect", "1/1", "--inventory", other}).status, 0);
  const Result imported = Run({"import", exportFile.toStdString(), "--inventory", other});
  EXPECT_EQ(imported.status, 0) << imported.err;
  // Only the expected marks and the pump's name came across. Addresses, counts, texts and the
  // valve's "missing since" stay behind, so the imported units read as never heard.
  EXPECT_EQ(Run({"list", "--inventory", other}).out,
            "1/1  -  never heard  expected  missing\n"
            "42/3  -  never heard  expected  missing\n" +
                kSpareLine + "12345/7  -  never heard  expected  missing  name \"Pump 3\"\n");
}

TEST_F(InventoryVerbsTest, RefusesAnImportThatIsNotAnExportWhole) {
  const QString path = m_folder.filePath(QStringLiteral("bad.jsonl"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "{\"serialNumber\":7,\"unitId\":7,\"expected\":true}\n\n{\"serialNumber\":70000,\"unitId\":1}\n");
  file.close();
  const Result result = Run({"import", path.toStdString()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "keloscanner: " + path.toStdString() +
                " is not an inventory export: line 3: serialNumber (0-65535) and unitId (0-255) are "
                "needed\n");
  // Unit 7/7 from the valid first line is not listed, so the import is all or nothing: a bad line
  // further down keeps the earlier ones out as well.
  EXPECT_EQ(Run({"list"}).out, kValveLine + kSpareLine + kPumpLine);

  const Result missing = Run({"import", m_folder.filePath(QStringLiteral("none.jsonl")).toStdString()});
  EXPECT_EQ(missing.status, 1);
  // Only the start of the message is compared, not the path or the reason that may come with it.
  EXPECT_NE(missing.err.find("cannot read "), std::string::npos) << missing.err;
}

// A file that is no inventory: the message, status 1, and the file left as it was.
TEST_F(InventoryVerbsTest, EndsWithTheStoresMessageOnAFault) {
  const QString path = m_folder.filePath(QStringLiteral("junk.sqlite"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 1,700 bytes of text. The file must not be empty, since SQLite takes an empty file for a new
  // database and would report no fault.
  const QByteArray junk = QByteArray("no database here ").repeated(100);
  file.write(junk);
  file.close();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"expect", "1/1"}}) {
    std::vector<std::string> line = arguments;
    line.insert(line.end(), {"--inventory", path.toStdString()});
    const Result result = Run(line);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // The last part is SQLite's own wording for a file without its header; the store passes it on
    // inside its own sentence.
    EXPECT_EQ(result.err,
              "keloscanner: the inventory " + path.toStdString() + " is not kept: file is not a database\n");
  }
  // Reuses the object closed above, now for reading. The comparison covers both verbs at once, as
  // it comes after the loop.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), junk);
}

}  // namespace

// Written out in place of GoogleTest's ready-made main so that a Qt application object exists
// while the tests run.
int main(int argc, char** argv) {
  // Keeps a reference to argc, so argc and argv have to outlive it; here they last until main
  // returns.
  QCoreApplication app(argc, argv);
  // Takes GoogleTest's own flags, such as --gtest_filter, out of the arguments, and has to come
  // before RUN_ALL_TESTS.
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
