/*
 * Frames one named event; the closing blank line makes the client dispatch it.
 */
#include "event_block.h"

void AppendEventBlock(std::string& out, std::string_view name, std::string_view json) {
  out += "event: ";
  out += name;
  out += "\ndata: ";
  out += json;
  out += "\n\n";
}
