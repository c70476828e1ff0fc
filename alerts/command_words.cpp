/*
 * Walks the command once, building the current word and appending it at an unquoted blank or at
 * the end. Quoted and plain pieces that touch join into one word: a'b c'd gives the single word ab
 * cd.
 */
#include "command_words.h"

#include <utility>

namespace {

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n';
}

// The characters a backslash quotes inside double quotes.
bool EscapableInDoubleQuotes(QChar c) {
  return c == u'$' || c == u'`' || c == u'"' || c == u'\\' || c == u'\n';
}

}  // namespace

std::optional<QStringList> SplitCommandWords(QStringView command) {
  QStringList words;
  QString word;
  bool inWord = false;  // a word has begun, perhaps an empty quoted one
  const qsizetype size = command.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = command[i];
    if (IsBlank(c)) {
      if (inWord) words.append(std::exchange(word, {}));
      inWord = false;
      continue;
    }
    if (c == u'\\') {
      if (++i == size) return std::nullopt;
      // A backslash before a newline joins the lines.
      if (command[i] == u'\n') continue;
      word += command[i];
      inWord = true;
      continue;
    }
    // Set before the quotes are read, so that '' gives an empty argument instead of none.
    inWord = true;
    if (c == u'\'') {
      const qsizetype end = command.indexOf(u'\'', i + 1);
      if (end < 0) return std::nullopt;
      word += command.sliced(i + 1, end - i - 1);
      // Left on the closing quote; the loop's own step moves past it.
      i = end;
    } else if (c == u'"') {
      for (++i;; ++i) {
        if (i == size) return std::nullopt;
        const QChar inner = command[i];
        if (inner == u'"') break;
        // Before other characters the backslash is kept: "a\b" stays a\b, while "a\$" becomes a$.
        if (inner == u'\\' && i + 1 < size && EscapableInDoubleQuotes(command[i + 1])) {
          ++i;
          if (command[i] != u'\n') word += command[i];
          continue;
        }
        word += inner;
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.append(word);
  return words;
}
