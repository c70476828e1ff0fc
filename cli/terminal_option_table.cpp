/*
 * Holds the terminal mode's options as data and turns an entry into the QCommandLineOption that
 * Qt's parser takes. ParseTerminalCommandLine walks the span from TerminalOptionTable, adds each
 * entry through ToCommandLineOption and then asks the parser for values by the same long names,
 * which it spells out again as its own strings. The help and version entries stay in a table of
 * their own because the parser already has those options. Both tables are built during static
 * initialisation, so another file's static initialiser must not read them: the order between files
 * is not fixed.
 */
#include "terminal_option_table.h"

#include <array>

namespace {

using namespace Qt::StringLiterals;

// The array takes its length from the entries, so adding one needs no count. Designated
// initialisers must follow the order of the struct's fields, and a field left out stays empty:
// without valueName the entry is a switch. A name added here is accepted by the parser at once but
// has no effect until ParseTerminalCommandLine asks for it. That function reads color and
// retention without checking that they were given, so it relies on their defaultValue here:
// without "90", ParseRetention would get an empty text and refuse every command line that omits
// --retention.
const std::array kOptions = {
    TerminalOptionEntry{
        .name = u"headless"_s,
        .description =
            u"Scan in the terminal, without the window (chosen by itself when there is no display)."_s},
    TerminalOptionEntry{
        .name = u"json"_s,
        .description = u"Print one JSON object per line instead of text."_s,
        .details =
            u"A scan writes an adapters event first, then announcement, dropped, the units' and the "
            u"inventory's events, and a closing summary with the found units, the reason the run ended, "
            u"each adapter's drop total and, with an inventory, the expected units missing; the fleet "
            u"view writes its own events and a closing fleetSummary."_s},
    TerminalOptionEntry{.name = u"duration"_s,
                        .valueName = u"SECONDS"_s,
                        .description = u"End after SECONDS."_s,
                        .details = u"Fractions are allowed; at most 10^15."_s},
    TerminalOptionEntry{.name = u"count"_s,
                        .valueName = u"N"_s,
                        .description = u"End after N accepted announcements."_s,
                        .details = u"At most 2^63 - 1. The fleet view counts unit updates instead."_s},
    TerminalOptionEntry{.name = u"sound"_s,
                        .description = u"Ring the terminal bell for every accepted announcement."_s},
    TerminalOptionEntry{
        .name = u"color"_s,
        .valueName = u"WHEN"_s,
        .description = u"Colour the adapter markers: auto (on a terminal, unless TERM is dumb or NO_COLOR is "
                       u"set), always or never."_s,
        .details = u"The markers' shapes are drawn only in a UTF-8 locale; every marker carries its adapter "
                   u"number."_s,
        .choices = {u"auto"_s, u"always"_s, u"never"_s},
        .defaultValue = u"auto"_s},
    TerminalOptionEntry{.name = u"silence"_s,
                        .valueName = u"SECONDS"_s,
                        .description =
                            u"Call a unit silent when not heard for SECONDS (default: at least 10 s "
                            u"and 3 times its usual interval)."_s},
    TerminalOptionEntry{.name = u"adapter"_s,
                        .valueName = u"PATTERN"_s,
                        .description =
                            u"Scan only adapters that match PATTERN: an interface name glob (eth*), an IPv4 "
                            u"address or a CIDR prefix (198.18.0.0/16). Repeatable."_s},
    TerminalOptionEntry{
        .name = u"skip-adapter"_s,
        .valueName = u"PATTERN"_s,
        .description = u"Never scan adapters that match PATTERN (as for --adapter). Repeatable."_s},
    TerminalOptionEntry{
        .name = u"on-event"_s,
        .valueName = u"COMMAND"_s,
        .description = u"Run COMMAND, without a shell, for every unit or inventory event: the event's JSON "
                       u"line on its standard input; KELO_EVENT, KELO_UNIT_ADDRESS, KELO_SERIAL and "
                       u"KELO_UNIT_ID in its environment. Repeatable."_s,
        .details =
            u"The events are unitSilent, unitHeardAgain and addressConflict, and with an inventory "
            u"unitNew, unitMissing, unitRecovered, addressChanged and identityConflict. COMMAND is split "
            u"into "
            u"words as a shell splits them (quotes and backslashes), but nothing in it is expanded "
            u"or redirected. Its output is discarded. At most 4 commands run at once, each killed "
            u"after 30 s; up to 1000 more wait, and beyond that they are dropped and counted. A command "
            u"that cannot start, exits non-zero or is killed is reported on standard error once per "
            u"kind of failure; the scan goes on. At the end, commands still running get SIGTERM, and "
            u"SIGKILL 2 s later."_s},
    // What the scanner remembers across runs.
    TerminalOptionEntry{
        .name = u"inventory"_s,
        .valueName = u"PATH"_s,
        .description =
            u"Keep the inventory in PATH (default: inventory.sqlite in $XDG_DATA_HOME/keloscanner, "
            u"~/.local/share/keloscanner without it)."_s,
        .details = u"The inventory remembers every unit heard, across runs, by serial number and unit id; "
                   u"see keloscanner inventory below. A file that cannot be kept (corrupt, of a newer "
                   u"version, read-only, on a full disk) is named on standard error and in an inventoryError "
                   u"event, and the scan goes on without it."_s},
    TerminalOptionEntry{.name = u"no-inventory"_s,
                        .description = u"Keep no inventory: remember nothing of this run."_s},
    TerminalOptionEntry{.name = u"retention"_s,
                        .valueName = u"DAYS"_s,
                        .description = u"Forget the inventory's events older than DAYS, and the units never "
                                       u"marked expected that were not heard for as long (0: keep them for "
                                       u"ever)."_s,
                        .defaultValue = u"90"_s},
    // Many segments, through an MQTT broker.
    TerminalOptionEntry{
        .name = u"publish"_s,
        .valueName = u"URL"_s,
        .description = u"Publish this scanner's adapters and units to the broker at URL, "
                       u"mqtt://[user[:password]@]host[:port]/prefix or mqtts://... (password also from "
                       u"KELO_MQTT_PASSWORD)."_s,
        .details = u"A broker that cannot be reached is tried again; a refused login or a failed TLS "
                   u"handshake ends the run with status 1."_s},
    TerminalOptionEntry{.name = u"name"_s,
                        .valueName = u"NAME"_s,
                        .description = u"This scanner's name under the prefix (default: the host name)."_s},
    TerminalOptionEntry{.name = u"publish-announcements"_s,
                        .description = u"Also publish every accepted announcement."_s},
    TerminalOptionEntry{
        .name = u"fleet"_s,
        .valueName = u"URL"_s,
        .description = u"Show the units of every scanner publishing to the broker at URL."_s,
        .details = u"Takes --json, --duration, --count, --on-event, the inventory's options, the TLS "
                   u"options and --http with its options; one inventory keeps every scanner's units. The "
                   u"scan's own options are refused."_s},
    TerminalOptionEntry{.name = u"mqtt-ca"_s,
                        .valueName = u"FILE"_s,
                        .description = u"TLS: trust only brokers whose certificate FILE's CA signed."_s,
                        .details = u"Without it, the CAs the system trusts."_s},
    TerminalOptionEntry{
        .name = u"mqtt-cert"_s, .valueName = u"FILE"_s, .description = u"TLS: client certificate FILE."_s},
    TerminalOptionEntry{
        .name = u"mqtt-key"_s, .valueName = u"FILE"_s, .description = u"TLS: client key FILE."_s},
    // The web page, its JSON API, its event stream and the metrics.
    TerminalOptionEntry{
        .name = u"http"_s,
        .valueName = u"[ADDR:]PORT"_s,
        .description = u"Serve the page, the JSON API, the event stream and the metrics on PORT at ADDR "
                       u"(default: 127.0.0.1)."_s,
        .details = u"ADDR is an IPv4 address or an IPv6 address in brackets. Beyond the loopback a token is "
                   u"required (--http-token-file or KELO_HTTP_TOKEN); on the loopback the Host header must "
                   u"name the loopback. An address that cannot be listened on ends the run with status 1 "
                   u"before the scan starts."_s},
    TerminalOptionEntry{
        .name = u"http-token-file"_s,
        .valueName = u"FILE"_s,
        .description = u"Ask every web request for the token in FILE (or in KELO_HTTP_TOKEN): as "
                       u"Authorization: Bearer TOKEN, or once as ?token=TOKEN, which sets a cookie."_s,
        .details = u"White space around the token is ignored; a file that holds none is refused."_s},
    TerminalOptionEntry{.name = u"metrics-open"_s, .description = u"Serve /metrics without the token."_s},
    TerminalOptionEntry{.name = u"metrics-no-units"_s,
                        .description = u"Leave the per-unit series out of /metrics."_s},
};

// As the toolkit's parser words them.
const std::array kInformationOptions = {
    TerminalOptionEntry{
        .name = u"help"_s, .shortName = u"h"_s, .description = u"Displays help on commandline options."_s},
    TerminalOptionEntry{.name = u"help-all"_s,
                        .description = u"Displays help including Qt specific options."_s},
    TerminalOptionEntry{
        .name = u"version"_s, .shortName = u"v"_s, .description = u"Displays version information."_s},
};

}  // namespace

// Only the names, description, value name and default reach the parser. The details stay behind,
// and so do the choices: the parser would take --color=blue, and it is ParseTerminalCommandLine
// that refuses it, so a change to an entry's choices needs the matching change there. For
// retention the result is an option named "retention" that takes DAYS and yields "90" when it is
// not on the command line, while the parser's isSet still answers false.
QCommandLineOption TerminalOptionEntry::ToCommandLineOption() const {
  QStringList names{name};
  // Qt rejects an empty option name with a warning, so the short name joins the list only when
  // there is one. It goes first because the parser's help lists names in this order: "h" and
  // "help" give "-h, --help". No entry of kOptions has a short name at present.
  if (!shortName.isEmpty()) names.prepend(shortName);
  // The last three arguments are all strings, so swapping two of them would still compile. An
  // empty valueName makes Qt treat the option as a switch that refuses a value. An empty
  // defaultValue means that the parser's value() returns an empty string for an absent option, as
  // for --inventory.
  return QCommandLineOption(names, description, valueName, defaultValue);
}

// The span points into the constant array and copies nothing, so it stays good for the rest of the
// run. The parser receives the entries in this order, which makes a move within the table a change
// to the help text as well.
std::span<const TerminalOptionEntry> TerminalOptionTable() {
  return kOptions;
}

// These entries must not be passed to the parser's addOption next to addHelpOption and
// addVersionOption: Qt refuses a second option of the same name with a warning. Their wording is a
// copy of the parser's own and does not change what --help prints.
std::span<const TerminalOptionEntry> InformationOptions() {
  return kInformationOptions;
}
