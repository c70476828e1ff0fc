#include "scanner_app.h"
#include "terminal_mode.h"

int main(int argc, char** argv) {
  if (WantsTerminalMode(argc, argv)) return RunTerminalScanner(argc, argv);
  return RunScannerWindow(argc, argv);
}
