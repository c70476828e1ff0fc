/*
 * Supplies the default opener templates and expands a template into a program and its arguments,
 * splitting before any value is put in.
 */
#include "opener_command.h"

#include <array>
#include <utility>

#include "command_words.h"

QList<OpenerCommand> DefaultOpenerCommands() {
  return {{QStringLiteral("SSH"), QStringLiteral("x-terminal-emulator -e ssh {address}")},
          {QStringLiteral("Ping"), QStringLiteral("x-terminal-emulator -e ping {address}")}};
}

std::optional<QStringList> ExpandOpenerCommand(QStringView command, const OpenerValues& values) {
  std::optional<QStringList> words = SplitCommandWords(command);
  if (!words || words->isEmpty()) return std::nullopt;
  // The pairs refer to the strings in `values` without copying them, which is enough as the array
  // does not outlive the call.
  const std::array<std::pair<QLatin1String, const QString&>, 3> placeholders{{
      {QLatin1String("{address}"), values.address},
      {QLatin1String("{serial}"), values.serial},
      {QLatin1String("{id}"), values.id},
  }};
  for (QString& word : *words) {
    QString expanded;
    for (qsizetype i = 0; i < word.size();) {
      bool replaced = false;
      for (const auto& [placeholder, value] : placeholders) {
        if (QStringView(word).sliced(i).startsWith(placeholder)) {
          expanded += value;
          // The index moves over the template word, not the expanded text, so a serial of "{id}"
          // stays as it is. In "{address}:80" it jumps 9 characters and then copies ":80" one by
          // one.
          i += placeholder.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) expanded += word[i++];
    }
    word = std::move(expanded);
  }
  return words;
}
