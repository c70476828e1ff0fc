/*
 * Names run-end reasons as static strings callers need not free.
 */
#include "scan_writer.h"

const char* ReasonName(RunEnd::Reason reason) {
  switch (reason) {
    case RunEnd::Reason::Duration:
      return "duration";
    case RunEnd::Reason::Count:
      return "count";
    // Shares the final return, which also covers values outside the enumerators.
    case RunEnd::Reason::Signal:
      break;
  }
  return "signal";
}
