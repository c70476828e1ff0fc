// Writes the manual page and the bash completion script from the terminal mode's option table.
// Usage: write_command_line_docs VERSION MANUAL_PAGE COMPLETION_SCRIPT
#include <QFile>
#include <QString>
#include <cstdio>

#include "command_line_docs.h"

namespace {

bool WriteFile(const char* path, const QString& text) {
  QFile file(QString::fromLocal8Bit(path));
  const QByteArray bytes = text.toUtf8();
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
      file.flush())
    return true;
  std::fprintf(stderr, "write_command_line_docs: cannot write %s: %s\n", path,
               qPrintable(file.errorString()));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: write_command_line_docs VERSION MANUAL_PAGE COMPLETION_SCRIPT\n", stderr);
    return 2;
  }
  const bool written = WriteFile(argv[2], ManualPage(QString::fromLocal8Bit(argv[1]))) &&
                       WriteFile(argv[3], CompletionScript());
  return written ? 0 : 1;
}
