#include "display_text.h"

#include <arpa/inet.h>

#include <QString>
#include <algorithm>

namespace {

std::string JoinOctets(std::uint32_t address, char separator) {
  std::string text;
  text.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift < 24) text.push_back(separator);
    text += std::to_string((address >> shift) & 0xFF);
  }
  return text;
}

bool IsPlainAscii(char c) {
  return c >= 0x20 && c < 0x7F && c != '\\';
}

// The embeddings, overrides and isolates of the bidirectional algorithm: shown as they are, they
// reorder what follows them on the line, so that one unit's text could disguise another's.
bool IsDirectionOverride(char16_t code) {
  return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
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
