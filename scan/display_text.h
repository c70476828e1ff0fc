#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine_reports.h"

// Texts that the window and the terminal mode show alike.

// "%i:%i:%i:%i", first octet first, as the window shows addresses. `address` has the first octet in
// bits 24-31.
std::string ColonAddress(std::uint32_t address);
// The same address as dotted text, for machine-readable output.
std::string DottedAddress(std::uint32_t address);
// An adapter record's address is held in network byte order.
std::uint32_t AdapterAddressValue(std::uint32_t networkOrder);

// "Up", "Down" or "St-%i", as the window's adapter list shows an operational status.
std::string StatusText(std::uint8_t operStatus);
// "Gone" for a record whose address left the host, else StatusText.
std::string AdapterStatusText(std::uint8_t operStatus, bool gone);

// "2 more adapters not scanned: 198.18.16.1 (lab16), 198.18.17.1 (lab17)"; empty for no address.
std::string NotScannedText(const std::vector<SkippedAddress>& skipped);

// `utf8` with every control character made visible and harmless on a terminal: C0 characters (ESC
// among them) and DEL as \xHH, C1 characters (U+0080-U+009F) as \u00HH, the bidirectional
// embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) as \uHHHH, and the backslash
// doubled so that a text cannot pass itself off as an escape. Malformed UTF-8 shows as U+FFFD.
std::string EscapeControlCharacters(std::string_view utf8);

// The columns `utf8` takes on a terminal: two for East Asian wide and fullwidth characters, none for
// combining marks and format characters, one for the rest. `utf8` is valid UTF-8 without controls,
// as EscapeControlCharacters gives it.
std::size_t DisplayWidth(std::string_view utf8);
// The longest start of `utf8` that takes at most `columns` columns, never cut inside a character.
std::string_view CutToDisplayWidth(std::string_view utf8, std::size_t columns);
