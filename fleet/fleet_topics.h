#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

// The topics one scanner publishes under <prefix>/<name>/, and their reading by the fleet view.
// A status names the process that sent it by an instance id: a short token, and the instances live
// under one name at once are few. What goes beyond is not trusted and not kept.
constexpr qsizetype kMaxInstanceLength = 128;
constexpr std::size_t kMaxLiveInstances = 16;

QByteArray StatusTopic(const QString& prefix, const QString& name);
QByteArray AdaptersTopic(const QString& prefix, const QString& name);
QByteArray AnnouncementsTopic(const QString& prefix, const QString& name);
QByteArray UnitTopic(const QString& prefix, const QString& name, std::uint32_t unitAddress);

// What a received topic names. Nothing for a topic outside the schema, with an unsafe scanner name or
// a unit topic whose last level is not a dotted IPv4 address.
struct FleetTopic {
  enum class Kind { Status, Adapters, Unit };
  Kind kind = Kind::Status;
  QString scanner;
  std::uint32_t unitAddress = 0;
};
std::optional<FleetTopic> ParseFleetTopic(const QString& prefix, const QByteArray& topic);
