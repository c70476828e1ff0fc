/*
 * Turns addresses, adapter states and outside texts into what a terminal or window can show.
 * Addresses are handled as numbers with the first octet on top, so one from an adapter record goes
 * through AdapterAddressValue before it is formatted. EscapeControlCharacters comes before
 * DisplayWidth and CutToDisplayWidth, which step through its result by NextCodePoint and add up
 * CodePointWidth. No function keeps state between calls.
 */
#include "display_text.h"

#include <arpa/inet.h>

#include <QString>
#include <algorithm>

namespace {

// Takes the octets from the top bits down: 0x0A000001 with '.' gives 10.0.0.1. The longest result
// has 15 characters.
std::string JoinOctets(std::uint32_t address, char separator) {
  std::string text;
  text.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift < 24) text.push_back(separator);
    text += std::to_string((address >> shift) & 0xFF);
  }
  return text;
}

// The backslash is not plain here because EscapeControlCharacters doubles it. Bytes from 0x80 up
// fail too, so such texts take the longer way.
bool IsPlainAscii(char c) {
  return c >= 0x20 && c < 0x7F && c != '\\';
}

// The embeddings, overrides and isolates of the bidirectional algorithm: shown as they are, they
// reorder what follows them on the line, so that one unit's text could disguise another's.
bool IsDirectionOverride(char16_t code) {
  return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The length of the UTF-8 sequence at `at`, and its code point in `code` (U+FFFD for one cut short).
std::size_t NextCodePoint(std::string_view utf8, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  // The lead byte alone gives the length; the bytes after it are not checked, which is why the
  // callers need valid UTF-8.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > utf8.size()) {
    code = 0xFFFD;
    // Returns just the bytes that are left, so that the caller's loop ends exactly at the end of
    // the text.
    return utf8.size() - at;
  }
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // Example: E4 B8 AD has length 3; the lead gives 4, then 0x138, then 0x4E2D.
  code = lead & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i)
    code = code << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
  return length;
}

int CodePointWidth(char32_t code) {
  // A short way for Latin text. It also gives the soft hyphen U+00AD one column, although its
  // category is a format character.
  if (code < 0x300) return 1;
  // Tested before the wide blocks, since those contain combining marks as well: U+302A takes no
  // column, not two.
  const QChar::Category category = QChar::category(code);
  if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
      category == QChar::Other_Format)
    return 0;
  // The East Asian wide and fullwidth blocks.
  const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0x303E) ||
                    (code >= 0x3041 && code <= 0x33FF) || (code >= 0x3400 && code <= 0x4DBF) ||
                    (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0xA000 && code <= 0xA4CF) ||
                    (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                    (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                    (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
                    (code >= 0x1F900 && code <= 0x1F9FF) || (code >= 0x20000 && code <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

std::string ColonAddress(std::uint32_t address) {
  return JoinOctets(address, ':');
}

std::string DottedAddress(std::uint32_t address) {
  return JoinOctets(address, '.');
}

std::uint32_t AdapterAddressValue(std::uint32_t networkOrder) {
  return ntohl(networkOrder);
}

std::string StatusText(std::uint8_t operStatus) {
  if (operStatus == 1) return "Up";
  if (operStatus == 2) return "Down";
  // Other values show as their number: 3 gives St-3.
  return "St-" + std::to_string(operStatus);
}

std::string AdapterStatusText(std::uint8_t operStatus, bool gone) {
  return gone ? "Gone" : StatusText(operStatus);
}

std::string NotScannedText(const std::vector<SkippedAddress>& skipped) {
  if (skipped.empty()) return {};
  std::string text = std::to_string(skipped.size()) +
                     (skipped.size() == 1 ? " more adapter not scanned: " : " more adapters not scanned: ");
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    if (i > 0) text.append(", ");
    text.append(DottedAddress(AdapterAddressValue(skipped[i].ipAddress)))
        .append(" (")
        .append(EscapeControlCharacters(skipped[i].interfaceName))
        .append(")");
  }
  return text;
}

std::string EscapeControlCharacters(std::string_view utf8) {
  // Most texts are plain ASCII and pass unchanged without a round trip through UTF-16.
  if (std::all_of(utf8.begin(), utf8.end(), IsPlainAscii)) return std::string(utf8);

  QString escaped;
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  escaped.reserve(text.size() + 8);
  // Goes through UTF-16 units. The ranges tested lie outside the surrogates, so both halves of a
  // pair are copied unchanged.
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (code < 0x20 || code == 0x7F)
      escaped += QStringLiteral("\\x%1").arg(static_cast<uint>(code), 2, 16, QLatin1Char('0'));
    else if ((code >= 0x80 && code <= 0x9F) || IsDirectionOverride(code))
      escaped += QStringLiteral("\\u%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'));
    else if (code == u'\\')
      escaped += QStringLiteral("\\\\");
    else
      escaped += c;
  }
  return escaped.toStdString();
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  char32_t code = 0;
  for (std::size_t at = 0; at < utf8.size(); at += NextCodePoint(utf8, at, code))
    width += static_cast<std::size_t>(CodePointWidth(code));
  return width;
}

std::string_view CutToDisplayWidth(std::string_view utf8, std::size_t columns) {
  std::size_t width = 0;
  char32_t code = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t length = NextCodePoint(utf8, at, code);
    width += static_cast<std::size_t>(CodePointWidth(code));
    // Tested before moving on, so the character that does not fit is left out whole: two wide
    // characters in 3 columns reach 2, then 4, and only the first is kept. A combining mark adds
    // no width and so stays with its character even when the columns are full.
    if (width > columns) return utf8.substr(0, at);
    at += length;
  }
  return utf8;
}
