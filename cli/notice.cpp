/*
 * Escapes the message before framing it, so only the final newline ends the line.
 */
#include "notice.h"

#include <cstdio>

#include "display_text.h"

void Notice(const QString& text) {
  std::fprintf(stderr, "keloscanner: %s\n", EscapeControlCharacters(text.toStdString()).c_str());
}
