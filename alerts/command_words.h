#pragma once

#include <QStringList>
#include <QStringView>
#include <optional>

// Splits `command` into its program and arguments as a POSIX shell splits words, and interprets
// nothing else: blanks separate words; single quotes keep everything up to the next one; double quotes
// keep everything but `\` before `$`, a backquote, `"`, `\` or a newline; a `\` outside quotes keeps the
// next character (and with a newline, drops both). `$`, `;`, `|`, `>`, `*`, `~` and the like are plain
// characters: no expansion, no redirection, no second command. Nothing when a quote is not closed or
// a `\` ends the command.
std::optional<QStringList> SplitCommandWords(QStringView command);
