#pragma once

#include <QString>

// The manual page (roff, man macros) and the bash completion script of the terminal mode, made from
// the option table the parser uses.
QString ManualPage(const QString& version);
QString CompletionScript();
