#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// A command the user keeps for a unit, offered by name in the unit lists' context menus. Its template is
// split into words as a shell splits them (SplitCommandWords) and run without a shell; `{address}`,
// `{serial}` and `{id}` in it stand for the unit's values.
struct OpenerCommand {
  QString name;
  QString command;

  bool operator==(const OpenerCommand&) const = default;
};

// "SSH" and "Ping" in the desktop's terminal emulator: the openers until the user keeps others.
QList<OpenerCommand> DefaultOpenerCommands();

// What a template's placeholders stand for.
struct OpenerValues {
  QString address;  // dotted, e.g. "192.0.2.20"
  QString serial;
  QString id;
};

// `command` as its program and arguments. It is split into words first and each placeholder is then
// replaced inside its word, so a value can never add, split or quote a word, and a value is not searched
// for placeholders again. Nothing when the template cannot be split or has no word.
std::optional<QStringList> ExpandOpenerCommand(QStringView command, const OpenerValues& values);
