#include <fcntl.h>
#include <unistd.h>

#include "inventory_verbs.h"
#include "scanner_app.h"
#include "terminal_mode.h"

int main(int argc, char** argv) {
  // Looked at before anything opens a descriptor: a closed standard output would otherwise be taken
  // over by the first descriptor opened, and the output would go there.
  const bool outputOpen = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  if (WantsInventoryVerbs(argc, argv)) return RunInventoryVerbs(argc, argv, outputOpen);
  if (WantsTerminalMode(argc, argv)) return RunTerminalScanner(argc, argv, outputOpen);
  return RunScannerWindow(argc, argv);
}
