/*
 * Turns a unit into a filter text and back, so that a text written by the first function is read
 * by the second as the same unit.
 */
#include "one_unit_filter.h"

#include <QRegularExpression>

#include "display_text.h"

QString OneUnitFilterText(const OneUnit& unit) {
  return QStringLiteral("unit %1 serial %2 id %3")
      .arg(QString::fromStdString(DottedAddress(unit.address)))
      .arg(unit.key.serialNumber)
      .arg(unit.key.unitId);
}

std::optional<OneUnit> ParseOneUnitFilterText(const QString& text) {
  // The pattern bounds only the number of digits, so 999 or 99999 can match; the range checks
  // below must come before the narrowing casts.
  static const QRegularExpression form(
      QStringLiteral(
          R"(^\s*unit\s+(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})\s+serial\s+(\d{1,5})\s+id\s+(\d{1,3})\s*$)"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = form.match(text);
  if (!match.hasMatch()) return std::nullopt;
  std::uint32_t address = 0;
  for (int octet = 1; octet <= 4; ++octet) {
    const int value = match.captured(octet).toInt();
    if (value > 255) return std::nullopt;
    address = address << 8 | static_cast<std::uint32_t>(value);
  }
  const int serial = match.captured(5).toInt();
  const int id = match.captured(6).toInt();
  if (serial > 65535 || id > 255) return std::nullopt;
  return OneUnit{address, UnitKey{static_cast<std::uint16_t>(serial), static_cast<std::uint8_t>(id)}};
}
