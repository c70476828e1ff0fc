#pragma once

#include <string>
#include <string_view>

// Appends one Server-Sent-Events block, "event: NAME\ndata: JSON\n\n". `json` is one line (the
// encoders never write a raw line break inside one), so the block needs one data line.
void AppendEventBlock(std::string& out, std::string_view name, std::string_view json);
