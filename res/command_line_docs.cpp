/*
 * Generates two texts from the option and verb tables: the manual page in roff and the bash
 * completion script. ManualPage alternates fixed sections with entries built by the small helpers,
 * while CompletionScript sorts the options by the kind of value they take and writes one shell
 * case for each kind. An option added to a table therefore appears in both texts without a change
 * here. The tables hold names without their leading dashes, which are added here in each text's
 * own notation.
 */
#include "command_line_docs.h"

#include <QStringList>

#include "inventory_verb_table.h"
#include "terminal_option_table.h"

namespace {

using namespace Qt::StringLiterals;

// Text as roff shows it literally: backslashes escaped, dashes as the minus sign that options are typed
// with, and a leading dot or quote kept from being read as a request.
QString Roff(QString text) {
  // Backslashes must go first, or those put in for the dashes would be escaped again: a\b-c
  // becomes a\eb\-c.
  text.replace(u'\\', u"\\e"_s).replace(u'-', u"\\-"_s);
  // The prefix is roff's zero-width character: it prints nothing, but the dot or quote no longer
  // stands first on the line.
  if (text.startsWith(u'.') || text.startsWith(u'\'')) text.prepend(u"\\&"_s);
  return text;
}

QString OptionNames(const TerminalOptionEntry& entry) {
  QString names = u"\\-\\-"_s + Roff(entry.name);
  // An option named "name" with the short name "n" gives \-n, \-\-name; without a short name only
  // the long part remains.
  if (!entry.shortName.isEmpty()) names.prepend(u"\\-"_s + Roff(entry.shortName) + u", "_s);
  return names;
}

// --name[=VALUE], VALUE in italics, for an option whose value is optional.
QString OptionalValueNames(const TerminalOptionEntry& entry) {
  // The quotes keep the whole a single macro argument. The font changes to italic for the value
  // and back to bold for the bracket, so the result belongs in a bold argument, as both callers
  // place it.
  return u"\""_s + OptionNames(entry) + u"[=\\fI"_s + Roff(entry.valueName) + u"\\fB]\""_s;
}

QString SynopsisEntry(const TerminalOptionEntry& entry) {
  // Tested before TakesValue(), so that an optional value is always shown in its --name[=VALUE]
  // form.
  if (entry.valueOptional) return u".RB [ "_s + OptionalValueNames(entry) + u" ]\n"_s;
  if (!entry.TakesValue()) return u".RB [ "_s + OptionNames(entry) + u" ]\n"_s;
  // Two requests are needed because .RB knows only roman and bold: .IR on the next line sets the
  // value in italics and the closing bracket in roman.
  return u".RB [ "_s + OptionNames(entry) + u"\n.IR "_s + Roff(entry.valueName) + u" ]\n"_s;
}

QString OptionParagraph(const TerminalOptionEntry& entry) {
  // .TP takes the next line as the paragraph's tag and indents what follows, so each branch below
  // must add exactly one line.
  QString paragraph = u".TP\n"_s;
  if (entry.valueOptional)
    paragraph += u".B "_s + OptionalValueNames(entry) + u'\n';
  else if (entry.TakesValue())
    paragraph += u".BI \""_s + OptionNames(entry) + u" \" "_s + Roff(entry.valueName) + u'\n';
  else
    paragraph += u".B \""_s + OptionNames(entry) + u"\"\n"_s;
  // Description and details go through Roff() separately, since each starts a line of its own and
  // could begin with a dot.
  paragraph += Roff(entry.description) + u'\n';
  if (!entry.details.isEmpty()) paragraph += Roff(entry.details) + u'\n';
  return paragraph;
}

// The sections that do not come from the option table.
const char16_t kDescription[] =
    uR"(.SH DESCRIPTION
.B keloscanner
listens on every IPv4 adapter of the host for the announcements that units send to the multicast
group 225.0.0.88, port 8642, and shows the adapters, every announcement heard (marked with the adapter
that heard it) and the distinct units found. It never sends anything on the units' network.
.PP
Without options it opens the scanner window. Any option below scans in the terminal instead; so does a
run without a reachable display (DISPLAY or WAYLAND_DISPLAY unset, or naming a display that cannot be
reached), after a one\-line notice on standard error.
.PP
With
.BR \-\-publish ,
a scanner also publishes its adapters and units to an MQTT broker;
.B \-\-fleet
shows the units of every scanner publishing there.
)";

// Like the other fixed sections this is roff already and does not pass through Roff(), so dashes
// to be typed need \- by hand. The page goes on with the verbs right after it, as subsections of
// this section.
const char16_t kInventoryDescription[] =
    uR"(.SH INVENTORY
The program keeps what it heard of each unit across runs in an SQLite file, its inventory: a unit by
its serial number and unit id, when it was first and last heard, the addresses it was heard at, whether
it is expected, a name, and its events (new, missing, recovered, address changed, identity conflict).
.B keloscanner inventory
reads and changes that file without scanning; it opens no socket. A unit is written
.IR SERIAL / ID ,
e.g. 12345/7.
)";

QString VerbParagraph(const InventoryVerbEntry& verb) {
  // .BR joins its arguments without a space, bold and roman in turn. The blank inside the second
  // pair of quotes is what separates the verb from its synopsis.
  return u".TP\n.BR \"inventory "_s + Roff(verb.name) + u"\" \" "_s + Roff(verb.synopsis) + u"\"\n"_s +
         Roff(verb.description) + u'\n';
}

// Ends the page. The examples stand between .nf and .fi, which keep their line breaks; other text
// here is filled into paragraphs.
const char16_t kClosingSections[] =
    uR"(.SH SIGNALS
SIGINT, SIGTERM, SIGQUIT and SIGUSR1 end a terminal run with its summary.
SIGHUP restarts the scan, as the window's Restart does: the adapter table is printed again and the
found units start afresh.
SIGPIPE is ignored: a reader that goes away is noticed on the next write or, without traffic, at once,
and ends the run quietly.
.SH EXIT STATUS
.TP
.B 0
The run ended by its duration, its count or a signal, and the summary was printed; or help or the
version was printed.
.TP
.B 1
Standard output could not be written (the cause is on standard error) or was closed at the start; no
IPv4 UDP socket can be created; or the broker refused the user name or password, or the TLS handshake
with it failed; or an inventory verb could not keep or read the inventory (the reason is on standard
error), was given a unit the inventory does not know, or a file to import that is not an export.
.TP
.B 2
The command line is not valid.
.TP
.B 141
The reader of standard output went away: the process ends by SIGPIPE, as other tools in a pipeline do.
.SH ENVIRONMENT
.TP
.BR DISPLAY ", " WAYLAND_DISPLAY ", " QT_QPA_PLATFORM
Where the window opens; see DESCRIPTION.
.TP
.B NO_COLOR
Set and not empty: no colour with
.BR \-\-color=auto .
.TP
.B TERM
.B dumb
turns colour off with
.BR \-\-color=auto .
.TP
.BR LC_ALL ", " LC_CTYPE ", " LANG
A locale whose character set is not UTF\-8 gets ASCII markers.
.TP
.B KELO_MQTT_PASSWORD
The broker password for the user that the
.BR \-\-publish " or " \-\-fleet
URL names, kept out of process listings; never printed. Set while that URL names no user, it is
refused (status 2); without
.BR \-\-publish " or " \-\-fleet
it is ignored.
.TP
.B XDG_DATA_HOME
Where the inventory is kept:
.I $XDG_DATA_HOME/keloscanner/inventory.sqlite
(~/.local/share without it), unless
.B \-\-inventory
names another file.
.SH FILES
.TP
.I ~/.local/share/keloscanner/inventory.sqlite
The inventory, created on first use.
.SH EXAMPLES
.nf
keloscanner \-\-json \-\-duration 10 > units.jsonl
keloscanner \-\-headless \-\-count 1
keloscanner inventory list \-\-missing
keloscanner inventory expect 12345/7 12345/8
KELO_MQTT_PASSWORD=... keloscanner \-\-headless \-\-publish mqtts://tech@broker.example/plant1 \-\-name hall\-3
KELO_MQTT_PASSWORD=... keloscanner \-\-fleet mqtts://tech@broker.example/plant1
.fi
)";

QString QuotedWords(const QStringList& words) {
  // Gives one bash word in single quotes, such as 'list expect', which compgen -W splits again at
  // the blanks. A word must therefore hold neither a blank nor a single quote.
  return u'\'' + words.join(u' ') + u'\'';
}

// Completes the words after `keloscanner inventory`: the verb, then the options of that verb (and
// file names where it takes a file). `cur` and `prev` are _keloscanner's.
QString InventoryCompletion() {
  QStringList verbs;
  QString verbCases;
  QStringList fileOptions;
  QStringList valueOptions;
  for (const TerminalOptionEntry& option : InventoryOptionTable()) {
    // The file test comes first, so an option that passes both tests completes file names. One
    // that takes no value enters neither list, and the word after it is completed as usual.
    if (option.TakesFile())
      fileOptions << u"--"_s + option.name;
    else if (option.TakesValue())
      valueOptions << u"--"_s + option.name;
  }
  for (const InventoryVerbEntry& verb : InventoryVerbTable()) {
    verbs << verb.name;
    QStringList options;
    for (const QString& option : verb.options) options << u"--"_s + option;
    verbCases += u"  "_s + verb.name + u")\n"_s;
    // For a verb that takes a file, a word not starting with a dash, the empty one included,
    // completes file names and returns. A word with a dash goes on to the verb's options.
    if (verb.takesFile)
      verbCases +=
          u"    if [[ $cur != -* ]]; then\n      COMPREPLY=($(compgen -f -- \"$cur\"))\n      return\n    fi\n"_s;
    // These two are offered after each verb, whatever its own options are.
    verbCases +=
        u"    words="_s + QuotedWords(options + QStringList{u"--inventory"_s, u"--help"_s}) + u"\n    ;;\n"_s;
  }
  // The generated function reads cur and prev without declaring them: bash lets a called function
  // see the caller's locals, so it gets them after any '=' has been taken apart.
  QString function =
      u"_keloscanner_inventory() {\n"_s
      u"  case $prev in\n"_s;
  // Without the test an empty list would leave a case with no pattern, a syntax error in the
  // generated script.
  if (!fileOptions.isEmpty())
    function += u"  "_s + fileOptions.join(u" | "_s) +
                u")\n    COMPREPLY=($(compgen -f -- \"$cur\"))\n    return\n    ;;\n"_s;
  // Returns with no suggestions, so that options are not offered where a free value is expected.
  if (!valueOptions.isEmpty())
    function += u"  "_s + valueOptions.join(u" | "_s) + u")\n    return\n    ;;\n"_s;
  // Word 0 is the program, word 1 is inventory and word 2 the verb, so at index 2 the verbs are
  // offered. Further on, word 2 picks the case, and anything that is no known verb gets the two
  // common options.
  function +=
      u"  esac\n"_s
      u"  local words\n"_s
      u"  if [[ $COMP_CWORD -eq 2 ]]; then\n"_s
      u"    words="_s +
      QuotedWords(verbs + QStringList{u"--inventory"_s, u"--help"_s}) +
      u"\n"_s
      u"  else\n"_s
      u"  case ${COMP_WORDS[2]} in\n"_s +
      verbCases +
      u"  *)\n    words='--inventory --help'\n    ;;\n"_s
      u"  esac\n"_s
      u"  fi\n"_s
      u"  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"_s
      u"}\n"_s;
  return function;
}

}  // namespace

QString ManualPage(const QString& version) {
  // The version is escaped as well: 1.2-3 would be written 1.2\-3.
  QString page = u".TH KELOSCANNER 1 \"\" \"keloscanner "_s + Roff(version) + u"\" \"User Commands\"\n"_s;
  page +=
      u".SH NAME\nkeloscanner \\- find the networked units announcing themselves on every IPv4 adapter\n"_s;
  // The synopsis has several forms of the command; .br starts each further one on a new line,
  // where roff would otherwise run them together.
  page += u".SH SYNOPSIS\n.B keloscanner\n.RI [ qt\\-options ]\n.br\n.B keloscanner\n"_s;
  for (const TerminalOptionEntry& entry : TerminalOptionTable()) page += SynopsisEntry(entry);
  page += u".br\n.B keloscanner\n"_s;
  QStringList information;
  for (const TerminalOptionEntry& entry : InformationOptions()) information << u"\\-\\-"_s + Roff(entry.name);
  // The separator closes one bold name and opens the next: options a and b give .BR \-\-a " | "
  // \-\-b, with the bar in roman.
  page += u".BR "_s + information.join(u" \" | \" "_s) + u'\n';
  page += u".br\n.B keloscanner inventory\n.I verb\n.RB [ \\-\\-inventory\n.IR PATH ]\n.RI [ arguments ]\n"_s;
  page += QString::fromUtf16(kDescription);
  page += u".SH OPTIONS\n"_s;
  for (const TerminalOptionEntry& entry : TerminalOptionTable()) page += OptionParagraph(entry);
  // These follow the scan options under the same heading, though the synopsis gives them a form of
  // their own.
  for (const TerminalOptionEntry& entry : InformationOptions()) page += OptionParagraph(entry);
  page += QString::fromUtf16(kInventoryDescription);
  page += u".SS Verbs\n"_s;
  for (const InventoryVerbEntry& verb : InventoryVerbTable()) page += VerbParagraph(verb);
  page += u".SS \"Options of the verbs\"\n"_s;
  for (const TerminalOptionEntry& entry : InventoryOptionTable()) page += OptionParagraph(entry);
  page += QString::fromUtf16(kClosingSections);
  return page;
}

QString CompletionScript() {
  QStringList allOptions;
  QStringList fileOptions;
  QStringList freeValueOptions;
  QStringList optionalValueOptions;
  QString choiceCases;
  // Both tables feed the same lists, so the scan and the information options are completed alike.
  for (const auto& table : {TerminalOptionTable(), InformationOptions()}) {
    for (const TerminalOptionEntry& entry : table) {
      const QString option = u"--"_s + entry.name;
      allOptions << option;
      if (!entry.shortName.isEmpty()) allOptions << u"-"_s + entry.shortName;
      // The first match decides: an option with choices offers them even if its value is optional.
      // An option without a value matches nothing here and is only listed among the words.
      if (!entry.choices.isEmpty())
        choiceCases += u"  "_s + option + u")\n    COMPREPLY=($(compgen -W "_s + QuotedWords(entry.choices) +
                       u" -- \"$cur\"))\n    return\n    ;;\n"_s;
      else if (entry.valueOptional)
        optionalValueOptions << option;
      else if (entry.TakesFile())
        fileOptions << option;
      else if (entry.TakesValue())
        freeValueOptions << option;
    }
  }
  // Brings the ways of giving a value to one form, the option in prev and the value so far in cur.
  // For --name=va, bash may pass the words --name, = and va: prev is then '=', so the option is
  // fetched from two words back. Right after the '=', cur is the '=' itself and is emptied.
  // Unsplit, the word is cut at its first '='. The inventory branch comes after this, so its
  // function sees the same form.
  QString script =
      u"# bash completion for keloscanner\n"_s
      u"_keloscanner() {\n"_s
      u"  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} afterEquals=\n"_s
      // --option=value: bash splits the '=' off as a word of its own, unless told not to.
      u"  if [[ $cur == --*=* ]]; then\n"_s
      u"    prev=${cur%%=*}\n"_s
      u"    cur=${cur#*=}\n"_s
      u"    afterEquals=1\n"_s
      u"  elif [[ $cur == = ]]; then\n"_s
      u"    cur=\n"_s
      u"    afterEquals=1\n"_s
      u"  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"_s
      u"    prev=${COMP_WORDS[COMP_CWORD-2]}\n"_s
      u"    afterEquals=1\n"_s
      u"  fi\n"_s
      u"  if [[ $COMP_CWORD -ge 2 && ${COMP_WORDS[1]} == inventory ]]; then\n"_s
      u"    _keloscanner_inventory\n"_s
      u"    return\n"_s
      u"  fi\n"_s
      u"  case $prev in\n"_s;
  // Each of these cases returns, so the option words further down are offered only when prev asks
  // for no value.
  script += choiceCases;
  // Guarded like the lists in InventoryCompletion(): an empty one must not write a case.
  if (!fileOptions.isEmpty())
    script += u"  "_s + fileOptions.join(u" | "_s) +
              u")\n    COMPREPLY=($(compgen -f -- \"$cur\"))\n    return\n    ;;\n"_s;
  if (!freeValueOptions.isEmpty())
    script += u"  "_s + freeValueOptions.join(u" | "_s) + u")\n    return\n    ;;\n"_s;
  // Their value comes only after '='; the next word is an option again.
  if (!optionalValueOptions.isEmpty())
    script +=
        u"  "_s + optionalValueOptions.join(u" | "_s) + u")\n    [[ -n $afterEquals ]] && return\n    ;;\n"_s;
  // The verbs' word comes first, in place of the options.
  script +=
      u"  esac\n"_s
      u"  local words="_s +
      QuotedWords(allOptions) +
      u"\n"_s
      u"  [[ $COMP_CWORD -eq 1 ]] && words+=' inventory'\n"_s
      u"  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"_s
      u"}\n"_s;
  // Defined after the function that calls it, which bash allows, as it looks the name up only when
  // the call runs.
  script += InventoryCompletion();
  script += u"complete -F _keloscanner keloscanner\n"_s;
  return script;
}
