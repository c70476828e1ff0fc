#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <span>

// One option of the terminal mode: what the parser takes, and what the help, the manual page and the
// bash completion show of it. All three are made from the one table below, so they cannot disagree.
struct TerminalOptionEntry {
  QString name{};          // the long name, without the dashes
  QString shortName{};     // the one-letter name, without the dash; may be empty
  QString valueName{};     // what the value is called; empty for a switch
  QString description{};   // the help text
  QString details{};       // said in the manual page after the description; may be empty
  QStringList choices{};   // the only values the option takes, when they are a fixed set
  QString defaultValue{};  // the value without the option, or with it alone when its value is optional
  // The value is given only as --name=VALUE; the option alone means defaultValue.
  bool valueOptional = false;

  bool TakesValue() const { return !valueName.isEmpty(); }
  // A value that names a file, completed as file names.
  bool TakesFile() const { return valueName == QLatin1String("FILE") || valueName == QLatin1String("PATH"); }
  QCommandLineOption ToCommandLineOption() const;
};

// Every option of the terminal mode, in the order the help lists them, except the help and version
// options, which the toolkit's parser adds by itself (see InformationOptions).
std::span<const TerminalOptionEntry> TerminalOptionTable();

// The help and version options the toolkit's parser adds, as the help shows them: for the manual page
// and the completion.
std::span<const TerminalOptionEntry> InformationOptions();
