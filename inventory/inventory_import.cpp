/*
 * Turns JSON lines into units, stopping at the first line that does not fit. Each line is parsed
 * by itself: its two numbers go through WholeNumber, and its optional fields are checked for type
 * before a unit is appended. A failure empties the units gathered so far, so the caller gets the
 * whole input or an error.
 */
#include "inventory_import.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <optional>

namespace {

using namespace Qt::StringLiterals;

// A whole number from 0 to `max`.
std::optional<int> WholeNumber(const QJsonValue& value, int max) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // The range is checked first, since converting a double that does not fit an int is undefined;
  // 7.5 then fails because it converts to 7.
  if (number < 0 || number > max || number != static_cast<double>(static_cast<int>(number)))
    return std::nullopt;
  return static_cast<int>(number);
}

}  // namespace

ParsedImport ParseInventoryImport(const QByteArray& lines) {
  ParsedImport parsed;
  const QList<QByteArray> split = lines.split('\n');
  for (qsizetype i = 0; i < split.size(); ++i) {
    const QByteArray line = split[i].trimmed();
    if (line.isEmpty()) continue;
    auto fail = [&parsed, i](const QString& why) {
      parsed.units.clear();
      parsed.error = u"line %1: %2"_s.arg(i + 1).arg(why);
      return parsed;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError) return fail(error.errorString());
    if (!document.isObject()) return fail(u"not a JSON object"_s);
    const QJsonObject object = document.object();
    const std::optional<int> serial = WholeNumber(object.value(u"serialNumber"_s), 65535);
    const std::optional<int> unitId = WholeNumber(object.value(u"unitId"_s), 255);
    if (!serial || !unitId) return fail(u"serialNumber (0-65535) and unitId (0-255) are needed"_s);
    const QJsonValue expected = object.value(u"expected"_s);
    const QJsonValue note = object.value(u"note"_s);
    if (!expected.isUndefined() && !expected.isNull() && !expected.isBool())
      return fail(u"expected is true or false"_s);
    if (!note.isUndefined() && !note.isNull() && !note.isString()) return fail(u"note is a text"_s);
    // A mark left out or null becomes false, such a note an empty text.
    parsed.units.push_back(
        ImportedUnit{UnitKey{static_cast<std::uint16_t>(*serial), static_cast<std::uint8_t>(*unitId)},
                     expected.toBool(false), note.toString().toStdString()});
  }
  return parsed;
}
