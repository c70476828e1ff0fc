// What the publisher sends for the scripted scan, and what the fleet view makes of those messages,
// byte for byte.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "fleet_publisher.h"
#include "fleet_unit_feed.h"
#include "fleet_view.h"
#include "fleet_writer.h"
#include "golden_file.h"
#include "json_writer.h"
#include "memory_stream.h"
#include "scripted_scan.h"

namespace {

const QString kPrefix = QStringLiteral("site/kelo");
const QString kScanner = QStringLiteral("plant-east");

struct Message {
  QByteArray topic;
  QByteArray payload;
  bool retain;
};

// The status payloads name a random instance id and the real time they were made and the run began;
// those values are replaced by a fixed id and the scripted scan's own times.
QByteArray WithScriptTimes(QByteArray payload, const QString& now, const QString& runStarted) {
  const auto replace = [&payload](const char* field, const QString& value) {
    const QRegularExpression pattern(QStringLiteral("\"%1\":\"[^\"]*\"").arg(QLatin1String(field)));
    payload = QString::fromUtf8(payload)
                  .replace(pattern, QStringLiteral("\"%1\":\"%2\"").arg(QLatin1String(field), value))
                  .toUtf8();
  };
  replace("time", now);
  replace("runStarted", runStarted);
  replace("instance", QStringLiteral("00000000-0000-4000-8000-000000000001"));
  return payload;
}

// Every message the publisher hands to the connection over the scripted scan, connected throughout,
// wired to the core as the terminal mode's publishing does, and ended as the terminal mode ends it.
std::vector<Message> PublishedMessages() {
  ScriptedScan script;
  CKeloScanCore& core = script.core();
  QString runStarted = IsoTimeWithOffset(script.WallNow());
  QObject::connect(&core, &CKeloScanCore::restarted,
                   [&] { runStarted = IsoTimeWithOffset(script.WallNow()); });

  std::vector<Message> messages;
  QByteArray statusTopic;
  FleetPublisher publisher(
      core.State(), kPrefix, kScanner, true,
      [&](const QByteArray& topic, const QByteArray& payload, bool retain) {
        messages.push_back({topic,
                            topic == statusTopic
                                ? WithScriptTimes(payload, IsoTimeWithOffset(script.WallNow()), runStarted)
                                : payload,
                            retain});
        return true;
      },
      [&script] {
        // A monotonic clock that, like the host's, has run for a while before the scan.
        return std::chrono::steady_clock::time_point(std::chrono::hours(1) +
                                                     std::chrono::milliseconds(script.MonotonicMs()));
      });
  statusTopic = publisher.StatusTopicName();
  FleetUnitFeed feed(publisher);

  QObject::connect(&core, &CKeloScanCore::adaptersListed, &publisher, &FleetPublisher::PublishAdapters);
  QObject::connect(&core, &CKeloScanCore::announcementsAccepted, &publisher,
                   [&](const QList<AcceptedAnnouncement>& batch) {
                     publisher.PublishAnnouncements(batch, script.WallNow());
                     feed.Heard(batch);
                   });
  QObject::connect(&core, &CKeloScanCore::unitEventsReported, &publisher,
                   [&](const QList<UnitEvent>& events) { feed.Changed(events); });
  QObject::connect(&core, &CKeloScanCore::adapterAdded, &publisher, &FleetPublisher::PublishAdapters);
  QObject::connect(&core, &CKeloScanCore::adapterChanged, &publisher, &FleetPublisher::PublishAdapters);
  QObject::connect(&core, &CKeloScanCore::restarted, &publisher, [&] { publisher.OnRestarted(); });
  script.afterTick = [&publisher] { publisher.Flush(); };

  publisher.OnConnected();
  script.Play();
  script.End();
  publisher.PublishFinal();
  publisher.PublishOffline();
  return messages;
}

// One line per message: topic, retain flag, payload (compact JSON, or nothing for a removal).
std::string MessageList(const std::vector<Message>& messages) {
  std::string out;
  for (const Message& message : messages) {
    out += message.topic.toStdString();
    out += message.retain ? " retain " : " once ";
    out += message.payload.toStdString();
    out += '\n';
  }
  return out;
}

// Whether `topic` matches one of the view's subscriptions, whose wildcards are single levels ('+').
bool Subscribed(const FleetView& view, const QByteArray& topic) {
  const QStringList levels = QString::fromUtf8(topic).split(QLatin1Char('/'));
  for (const QString& filter : view.Subscriptions()) {
    const QStringList wanted = filter.split(QLatin1Char('/'));
    if (wanted.size() != levels.size()) continue;
    bool matches = true;
    for (qsizetype i = 0; i < wanted.size() && matches; ++i)
      matches = wanted[i] == QStringLiteral("+") || wanted[i] == levels[i];
    if (matches) return true;
  }
  return false;
}

// What a fleet view that read every message it subscribes to as it was sent writes, through `writer`.
void FeedFleetView(FleetView& view, FleetWriter& writer, const std::vector<Message>& messages) {
  QObject::connect(&view, &FleetView::unitChanged, &view,
                   [&](const FleetRow& row) { writer.UnitChanged(row); });
  QObject::connect(&view, &FleetView::unitCleared, &view, [&](const QString& scanner, std::uint32_t address) {
    writer.UnitCleared(scanner, address);
  });
  QObject::connect(&view, &FleetView::scannerOnline, &view,
                   [&](const QString& scanner) { writer.ScannerChanged(scanner, true); });
  QObject::connect(&view, &FleetView::scannerOffline, &view,
                   [&](const QString& scanner) { writer.ScannerChanged(scanner, false); });
  QObject::connect(&view, &FleetView::scannerClash, &view,
                   [&](const QString& scanner) { writer.ScannerClash(scanner); });
  for (const Message& message : messages)
    if (Subscribed(view, message.topic)) view.OnMessage(message.topic, message.payload);
  writer.Summary(view, std::nullopt);
  EXPECT_EQ(writer.WriteError(), 0);
  EXPECT_EQ(view.Malformed(), 0u);
}

TEST(GoldenFleetOutput, PublishedMessagesAndTheFleetViewsOutputsAreAsBefore) {
  const std::vector<Message> messages = PublishedMessages();
  EXPECT_TRUE(MatchesGoldenFile("mqtt.txt", MessageList(messages)));

  {
    MemoryStream stream;
    FleetView view(kPrefix);
    FleetJsonWriter writer(stream.File());
    FeedFleetView(view, writer, messages);
    // Scanner events are stamped with the real time they were written.
    const QString json = QString::fromUtf8(stream.Flushed())
                             .replace(QRegularExpression(QStringLiteral("\"time\":\"[^\"]*\"")),
                                      QStringLiteral("\"time\":\"(written)\""));
    EXPECT_TRUE(MatchesGoldenFile("fleet.jsonl", json.toStdString()));
  }
  {
    MemoryStream stream;
    FleetView view(kPrefix);
    FleetTextWriter writer(stream.File(), view, false);
    FeedFleetView(view, writer, messages);
    EXPECT_TRUE(MatchesGoldenFile("fleet.txt", stream.Flushed()));
  }
}

}  // namespace
