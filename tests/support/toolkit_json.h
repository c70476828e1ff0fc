#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <string>

// What the program wrote before it had its own encoder, kept as the oracle its encoder is held to: the
// toolkit's compact JSON of `value`, with DEL and the C1 controls then escaped as \u00xx.
inline std::string ToolkitJsonLiteral(const QJsonValue& value) {
  const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  std::string out;
  constexpr char kHex[] = "0123456789abcdef";
  for (qsizetype i = 1; i + 1 < json.size(); ++i) {  // without [ ]
    const auto byte = static_cast<unsigned char>(json[i]);
    if (byte == 0x7F) {
      out.append("\\u007f");
    } else if (byte == 0xC2 && static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(json[i + 1]) <= 0x9F) {
      const auto control = static_cast<unsigned char>(json[++i]);
      out.append("\\u00").append(1, kHex[control >> 4]).append(1, kHex[control & 0xF]);
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

// The same for a text as a unit sends it (UTF-8, maybe malformed).
inline std::string ToolkitJsonText(const std::string& bytes) {
  return ToolkitJsonLiteral(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
