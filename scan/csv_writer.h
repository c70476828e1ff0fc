#pragma once

#include <span>
#include <string>
#include <string_view>

#include "log_export.h"

// Appends one CSV record (RFC 4180) of `fields`' values, ending in CRLF. A field that holds a comma,
// a quote, CR or LF is quoted, its quotes doubled; null is an empty field.
void AppendCsvRecord(std::string& out, std::span<const ExportField> fields);
// Appends the header record: the fields' names.
void AppendCsvHeader(std::string& out, std::span<const ExportField> fields);
