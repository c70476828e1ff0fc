// Home Assistant's discovery without a broker: the configs' topics and payloads, and what the
// publisher sends as the scan's units are heard, move, fall silent, restart and are forgotten.
#include "ha_discovery.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

#include "fleet_topics.h"
#include "ha_discovery_publisher.h"
#include "scan_state_rig.h"

namespace {

using namespace std::chrono_literals;

// Tests discovery at two levels: the functions that build and read topics and payloads are called
// directly, while the publisher runs on a rig's scan state with a send callback that records each
// accepted message. A publisher test calls Publisher() first, because Hear and FallSilent use what
// it builds; they move the rig's clock and hand over the found units, and the checks then read the
// recorded list. Two independent clocks are at work: the rig's decides when a unit is silent, and
// now_ is the one the publisher reads.
const HaScanner kScanner{QStringLiteral("homeassistant"), QStringLiteral("kelo"), QStringLiteral("hall 3.b"),
                         QStringLiteral("9.8.7")};
constexpr UnitKey kPump{1234, 7};

// A payload that does not parse fails the test without ending it: the result is an empty object,
// so later lookups fail their own checks instead of crashing.
QJsonObject Json(const QByteArray& payload) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
  return document.object();
}

TEST(HaDiscoveryTest, NodeIdKeepsLettersDigitsUnderscoresAndDashesOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"hall-3", "hall-3"},     {"Hall_3", "Hall_3"},
      {"hall 3.b", "hall_3_b"}, {"h\xc3\xa4ll\xe2\x80\xae", "h_ll_"},  // one '_' per character, not per byte
      {"a:b@c", "a_b_c"},
  };
  for (const auto& [name, id] : cases)
    EXPECT_EQ(HaNodeId(QString::fromUtf8(name)), QString::fromUtf8(id)) << name;
}

TEST(HaDiscoveryTest, UnitConfigNamesItsEntityDeviceStateAndAvailability) {
  EXPECT_EQ(HaUnitConfigTopic(kScanner, kPump),
            "homeassistant/binary_sensor/hall_3_b/keloscanner_1234_7/config");
  // The address has its first octet in the top byte: 0xC0, 0x00, 0x02, 0x14 become the 192, 0, 2,
  // 20 of the configuration_url below.
  const QJsonObject config = Json(HaUnitConfigPayload(kScanner, kPump, "pump", 0xC0000214));
  EXPECT_EQ(config.value("unique_id"), "keloscanner_hall_3_b_1234_7");
  EXPECT_EQ(config.value("device_class"), "connectivity");
  // The fleet's own topics keep the scanner's name as it is, with its space and dot; the reduced
  // form hall_3_b belongs in Home Assistant's topic and the ids.
  EXPECT_EQ(config.value("state_topic"), "kelo/hall 3.b/connectivity/1234_7");
  EXPECT_EQ(config.value("payload_on"), "ON");
  EXPECT_EQ(config.value("payload_off"), "OFF");
  EXPECT_FALSE(config.value("name").toString().isEmpty());

  // Available while the scanner's status (or its last will) says online.
  const QJsonArray availability = config.value("availability").toArray();
  ASSERT_EQ(availability.size(), 1);
  const QJsonObject status = availability[0].toObject();
  EXPECT_EQ(status.value("topic"), QString::fromUtf8(StatusTopic(kScanner.fleetPrefix, kScanner.name)));
  EXPECT_EQ(status.value("value_template"), "{{ value_json.state }}");
  EXPECT_EQ(status.value("payload_available"), "online");
  EXPECT_EQ(status.value("payload_not_available"), "offline");

  const QJsonObject device = config.value("device").toObject();
  // The identifier leaves the scanner out, unlike unique_id: Home Assistant merges entities whose
  // devices share an identifier, which is how several scanners end up on one device.
  EXPECT_EQ(device.value("identifiers"), QJsonArray{"keloscanner_1234_7"});
  EXPECT_EQ(device.value("name"), "pump");
  EXPECT_EQ(device.value("configuration_url"), "http://192.0.2.20/");
  // Must equal the identifier in the scanner's own config, or Home Assistant cannot link the unit
  // to the scanner it was heard through.
  EXPECT_EQ(device.value("via_device"), "keloscanner_hall_3_b");
}

// The same unit heard by two scanners: one device, an entity of each.
TEST(HaDiscoveryTest, TwoScannersShareTheUnitsDeviceWithEntitiesOfTheirOwn) {
  HaScanner other = kScanner;
  other.name = QStringLiteral("hall-4");
  const QJsonObject mine = Json(HaUnitConfigPayload(kScanner, kPump, "pump", 0xC0000214));
  const QJsonObject theirs = Json(HaUnitConfigPayload(other, kPump, "pump", 0xC6336401));
  EXPECT_EQ(mine.value("device").toObject().value("identifiers"),
            theirs.value("device").toObject().value("identifiers"));
  EXPECT_NE(mine.value("unique_id"), theirs.value("unique_id"));
  EXPECT_NE(HaUnitConfigTopic(kScanner, kPump), HaUnitConfigTopic(other, kPump));
  EXPECT_NE(mine.value("state_topic"), theirs.value("state_topic"));
}

TEST(HaDiscoveryTest, ScannerConfigIsAConnectivitySensorOfItsStatus) {
  EXPECT_EQ(HaScannerConfigTopic(kScanner), "homeassistant/binary_sensor/hall_3_b/scanner/config");
  const QJsonObject config = Json(HaScannerConfigPayload(kScanner));
  EXPECT_EQ(config.value("device_class"), "connectivity");
  EXPECT_EQ(config.value("state_topic"), QString::fromUtf8(StatusTopic(kScanner.fleetPrefix, kScanner.name)));
  EXPECT_EQ(config.value("value_template"), "{{ value_json.state }}");
  // The unit sensors use this status topic for availability; here it is the state itself, so the
  // payloads to match are the status words rather than ON and OFF.
  EXPECT_EQ(config.value("payload_on"), "online");
  EXPECT_EQ(config.value("payload_off"), "offline");
  EXPECT_EQ(config.value("unique_id"), "keloscanner_hall_3_b_status");
  const QJsonObject device = config.value("device").toObject();
  EXPECT_EQ(device.value("identifiers"), QJsonArray{"keloscanner_hall_3_b"});
  EXPECT_EQ(device.value("name"), "hall 3.b");
  EXPECT_EQ(device.value("model"), "KeloScanner");
  EXPECT_EQ(device.value("sw_version"), "9.8.7");
}

// A unit's text is whatever it sends: it stays the device's name, never a key or a topic, made
// visible and bounded.
TEST(HaDiscoveryTest, AHostileUnitTextStaysTheDeviceNameAndIsBounded) {
  // Put into the JSON unescaped, the first quote would end the name and the rest would add a
  // second unique_id and via_device; the loop checks that both keep their proper values.
  const std::string injection = R"(pump","unique_id":"x","via_device":"y)";
  // An escape sequence, line breaks, a tab and DEL, then two that a plain ASCII check misses:
  // U+009B, a control in two bytes, and U+202E, a format character that reverses the text
  // direction.
  const std::string controls = "pump\x1b[2J\n\r\t\x7f\xc2\x9b\xe2\x80\xae!";
  const std::string invalid = "pump\xff\xfe";
  const std::string longText(500, 'w');
  for (const std::string& text : {injection, controls, invalid, longText}) {
    SCOPED_TRACE(text);
    const std::string name = HaDeviceName(text, kPump);
    const QJsonObject config = Json(HaUnitConfigPayload(kScanner, kPump, name, 0xC0000214));
    EXPECT_EQ(config.value("unique_id"), "keloscanner_hall_3_b_1234_7");
    const QJsonObject device = config.value("device").toObject();
    EXPECT_EQ(device.value("via_device"), "keloscanner_hall_3_b");
    EXPECT_EQ(device.keys().size(), 4);
    const QString shown = device.value("name").toString();
    EXPECT_EQ(shown, QString::fromStdString(name));
    EXPECT_LE(shown.size(), static_cast<qsizetype>(kMaxHaDeviceNameColumns));
    for (const QChar c : shown) {
      EXPECT_FALSE(c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
          << "U+" << std::hex << static_cast<int>(c.unicode());
    }
  }
  EXPECT_EQ(QString::fromStdString(HaDeviceName(injection, kPump)), QString::fromStdString(injection));
  EXPECT_EQ(HaDeviceName("", kPump), "Unit 1234/7");
}

TEST(HaDiscoveryTest, ReadsBackOnlyTheConfigTopicsItWrites) {
  // The ends of the accepted range. The 70000 and 256 further down must be refused, not cut to
  // size: in 16 bits 70000 would become 4464, and in 8 bits 256 would become 0, each the key of
  // some other unit.
  for (const UnitKey key : {UnitKey{0, 0}, kPump, UnitKey{65535, 255}})
    EXPECT_EQ(HaUnitOfConfigTopic(kScanner, HaUnitConfigTopic(kScanner, key)), key);
  HaScanner other = kScanner;
  other.name = QStringLiteral("hall-4");
  // Numbers have to be spelled as the writer spells them: 007 and +7 both mean 7, but the topic
  // built for unit 7/1 is not the one received. The last entry is a valid topic of another
  // scanner, whose units are not this one's to change.
  for (const QByteArray& topic : {
           QByteArray("homeassistant/binary_sensor/hall_3_b/scanner/config"),
           QByteArray("homeassistant/binary_sensor/hall_3_b/keloscanner_007_1/config"),
           QByteArray("homeassistant/binary_sensor/hall_3_b/keloscanner_+7_1/config"),
           QByteArray("homeassistant/binary_sensor/hall_3_b/keloscanner_1_2_3/config"),
           QByteArray("homeassistant/binary_sensor/hall_3_b/keloscanner_70000_1/config"),
           QByteArray("homeassistant/binary_sensor/hall_3_b/keloscanner_1_256/config"),
           QByteArray("homeassistant/binary_sensor/hall_3_b/keloscanner_1_2/state"),
           QByteArray("homeassistant/binary_sensor/hall_3_b/keloscanner__config"),
           HaUnitConfigTopic(other, kPump),
       })
    EXPECT_FALSE(HaUnitOfConfigTopic(kScanner, topic)) << topic.toStdString();
}

class HaDiscoveryPublisherTest : public testing::Test {
 protected:
  // The default, an empty function, means there is no inventory. The callbacks read up_ and now_
  // at each call, so a test can change either after the publisher is built.
  HaDiscoveryPublisher& Publisher(HaDiscoveryPublisher::InventoryKnows knows = {}) {
    publisher_ = std::make_unique<HaDiscoveryPublisher>(
        rig_.State(), kScanner,
        [this](const QByteArray& topic, const QByteArray& payload, bool retain) {
          // A refused message is not recorded, and false leaves it waiting in the publisher for a
          // later Flush.
          if (!up_) return false;
          // The broker keeps retained messages for later subscribers, so without the flag Home
          // Assistant would miss them after a start. A removal needs it too: an empty retained
          // payload is what deletes the stored message.
          EXPECT_TRUE(retain) << topic.toStdString();
          sent_.emplace_back(topic, payload);
          return true;
        },
        std::move(knows), [this] { return now_; });
    return *publisher_;
  }

  // One announcement `afterMs` after the rig's clock, in a tick of its own; every unit the state holds
  // goes to the publisher, as the feed hands them on.
  void Hear(std::uint32_t address, UnitKey key, const std::string& text, long afterMs = 1000) {
    const long ms = rig_.NowMs() + afterMs;
    rig_.engine.Send(0, Announcement{text, address, key.serialNumber, key.unitId,
                                     ReceiveTime{FakeScanTimers::kWallStartMs + ms, ms}});
    rig_.TickAt(ms);
    PublishAll();
  }
  // Beyond the least silence threshold without an announcement.
  void FallSilent() {
    rig_.TickAt(rig_.NowMs() + 11'000);
    PublishAll();
  }
  // Hands over unchanged units as well, so the counts in the tests show that the publisher itself
  // holds back what it already sent.
  void PublishAll() {
    for (int unit = 0; unit < rig_.State().FoundCount(); ++unit) publisher_->PublishUnit(unit);
  }

  // Payloads in the order sent. A removal appears as one empty entry, whereas a topic nothing was
  // sent to gives an empty list; the sweep tests depend on the difference.
  std::vector<QByteArray> To(const QByteArray& topic) const {
    std::vector<QByteArray> payloads;
    for (const auto& [t, payload] : sent_)
      if (t == topic) payloads.push_back(payload);
    return payloads;
  }
  QString UrlIn(const QByteArray& config) const {
    return Json(config).value("device").toObject().value("configuration_url").toString();
  }

  static constexpr std::uint32_t kFirst = 0xC0000214;   // 192.0.2.20
  static constexpr std::uint32_t kSecond = 0xC0000215;  // 192.0.2.21
  const QByteArray pumpConfig_ = HaUnitConfigTopic(kScanner, kPump);
  const QByteArray pumpState_ = HaUnitStateTopic(kScanner, kPump);

  std::vector<std::pair<QByteArray, QByteArray>> sent_;
  bool up_ = true;
  // Stands still unless a test moves it, and Hear and FallSilent do not, so they use up none of a
  // sweep's window.
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  ScanStateRig rig_{{{0x010012C6, "lab0", 1}}};
  // Declared after rig_, so it is destroyed first: the publisher was given the rig's state and
  // must not outlive it.
  std::unique_ptr<HaDiscoveryPublisher> publisher_;
};

TEST_F(HaDiscoveryPublisherTest, StateIsOnWhileHeardAndOffOnceSilentWithOneConfig) {
  Publisher();
  Hear(kFirst, kPump, "pump");
  Hear(kFirst, kPump, "pump");
  FallSilent();
  Hear(kFirst, kPump, "pump");
  // Four updates but three states: the second ON would repeat the first and is not sent.
  EXPECT_EQ(To(pumpState_), (std::vector<QByteArray>{"ON", "OFF", "ON"}));
  ASSERT_EQ(To(pumpConfig_).size(), 1u);
  EXPECT_EQ(Json(To(pumpConfig_)[0]).value("device").toObject().value("name"), "pump");
}

TEST_F(HaDiscoveryPublisherTest, AUnitThatMovesStaysOneDeviceAtItsNewAddress) {
  Publisher();
  Hear(kFirst, kPump, "pump");
  FallSilent();
  Hear(kSecond, kPump, "pump");
  const std::vector<QByteArray> configs = To(pumpConfig_);
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(UrlIn(configs[0]), "http://192.0.2.20/");
  EXPECT_EQ(UrlIn(configs[1]), "http://192.0.2.21/");
  EXPECT_EQ(To(pumpState_).back(), "ON");
  // Flush and OnConnected are not called here, so the scanner's own config is not among the topics
  // either.
  const std::set<QByteArray> configTopics = [&] {
    std::set<QByteArray> topics;
    for (const auto& [topic, payload] : sent_)
      if (topic.endsWith("/config")) topics.insert(topic);
    return topics;
  }();
  EXPECT_EQ(configTopics, (std::set<QByteArray>{pumpConfig_}));
}

// One identity at two addresses at once: the device keeps the address it has while heard there, and
// moves only once that one is silent; it is on while either address is heard.
TEST_F(HaDiscoveryPublisherTest, OneIdentityAtTwoAddressesStaysOneDeviceWithoutFlapping) {
  Publisher();
  // Eight hearings alternate between the addresses. A publisher that followed the latest one would
  // send eight configs, with the name changing each time as well.
  for (int i = 0; i < 4; ++i) {
    Hear(kFirst, kPump, "pump");
    Hear(kSecond, kPump, "pump twin");
  }
  ASSERT_EQ(To(pumpConfig_).size(), 1u);
  EXPECT_EQ(UrlIn(To(pumpConfig_)[0]), "http://192.0.2.20/");
  // kFirst was last heard at second 7 and kSecond at second 8; twelve more seconds end at 20,
  // which leaves kFirst silent for 13, more than the 11 of FallSilent.
  for (int i = 0; i < 12; ++i) Hear(kSecond, kPump, "pump twin");  // 192.0.2.20 falls silent meanwhile
  ASSERT_EQ(To(pumpConfig_).size(), 2u);
  EXPECT_EQ(UrlIn(To(pumpConfig_)[1]), "http://192.0.2.21/");
  EXPECT_EQ(To(pumpState_), std::vector<QByteArray>{"ON"});
}

TEST_F(HaDiscoveryPublisherTest, ANewTextRenamesTheDevice) {
  Publisher();
  Hear(kFirst, kPump, "pump");
  Hear(kFirst, kPump, "main pump");
  Hear(kFirst, kPump, "main pump");
  const std::vector<QByteArray> configs = To(pumpConfig_);
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(Json(configs[1]).value("device").toObject().value("name"), "main pump");
}

// An address that starts announcing another identity: the one it announced before is no longer heard
// there.
TEST_F(HaDiscoveryPublisherTest, AnAddressTakenByAnotherIdentityLeavesTheFormerOneOff) {
  Publisher();
  constexpr UnitKey kValve{99, 1};
  Hear(kFirst, kPump, "pump");
  Hear(kFirst, kValve, "valve");
  EXPECT_EQ(To(pumpState_), (std::vector<QByteArray>{"ON", "OFF"}));
  EXPECT_EQ(To(HaUnitStateTopic(kScanner, kValve)), std::vector<QByteArray>{"ON"});
}

// A restart removes nothing: the units are off until heard again, and an unchanged unit's config
// does not go out again.
TEST_F(HaDiscoveryPublisherTest, ARestartTurnsUnitsOffAndKeepsTheirConfigs) {
  HaDiscoveryPublisher& publisher = Publisher();
  Hear(kFirst, kPump, "pump");
  rig_.core->OnBnClickedRestart();
  // The fixture does not connect the core to the publisher, so the restart is reported by hand,
  // once the core has done it.
  publisher.OnRestarted();
  EXPECT_EQ(To(pumpState_), (std::vector<QByteArray>{"ON", "OFF"}));
  Hear(kFirst, kPump, "pump");
  EXPECT_EQ(To(pumpState_).back(), "ON");
  EXPECT_EQ(To(pumpConfig_).size(), 1u);
  // An empty payload would delete the retained message, so this shows that nothing was removed.
  for (const auto& [topic, payload] : sent_) EXPECT_FALSE(payload.isEmpty()) << topic.toStdString();
}

TEST_F(HaDiscoveryPublisherTest, HomeAssistantComingOnlineGetsEveryConfigAgain) {
  HaDiscoveryPublisher& publisher = Publisher();
  publisher.Flush();
  Hear(kFirst, kPump, "pump");
  Hear(kSecond, {55, 2}, "valve");
  const QByteArray scannerConfig = HaScannerConfigTopic(kScanner);
  ASSERT_EQ(To(scannerConfig).size(), 1u);
  const std::size_t before = sent_.size();
  publisher.OnMessage("homeassistant/status", "offline", false);
  publisher.OnMessage("kelo/status", "online", false);
  EXPECT_EQ(sent_.size(), before);
  publisher.OnMessage("homeassistant/status", "online", false);
  EXPECT_EQ(To(scannerConfig).size(), 2u);
  EXPECT_EQ(To(pumpConfig_).size(), 2u);
  EXPECT_EQ(To(HaUnitConfigTopic(kScanner, {55, 2})).size(), 2u);
  // The scanner's config and two unit configs; no state goes out again.
  EXPECT_EQ(sent_.size(), before + 3);
}

// What the connection cannot take waits, and a reconnection sends everything again.
TEST_F(HaDiscoveryPublisherTest, WhatWaitsForTheConnectionGoesOutOnceItIsUp) {
  HaDiscoveryPublisher& publisher = Publisher();
  up_ = false;
  Hear(kFirst, kPump, "pump");
  FallSilent();
  EXPECT_TRUE(sent_.empty());
  up_ = true;
  publisher.Flush();
  EXPECT_EQ(To(HaScannerConfigTopic(kScanner)).size(), 1u);
  EXPECT_EQ(To(pumpConfig_).size(), 1u);
  // The ON was made and replaced while the connection was down: what waits is the latest state,
  // not a queue of changes.
  EXPECT_EQ(To(pumpState_), std::vector<QByteArray>{"OFF"});
  publisher.OnConnected();
  EXPECT_EQ(To(pumpConfig_).size(), 2u);
  EXPECT_EQ(To(pumpState_), (std::vector<QByteArray>{"OFF", "OFF"}));
}

// At the start, the configs an earlier run left: a unit the inventory forgot loses its config (and
// its state), one it still knows is off until heard; what this run heard, what is not retained and
// what comes after the window are left alone.
TEST_F(HaDiscoveryPublisherTest, TheStartSweepRemovesForgottenUnitsAndTurnsTheRestOff) {
  constexpr UnitKey kForgotten{10, 1};
  constexpr UnitKey kKnown{11, 1};
  constexpr UnitKey kLate{12, 1};
  // 12/1 is unknown to the inventory as well, so its topics stay untouched because one message is
  // not retained and the other comes too late, not because the unit is known.
  HaDiscoveryPublisher& publisher = Publisher([](UnitKey key) {
    return key != UnitKey{10, 1} && key != UnitKey{12, 1};
  });
  publisher.Flush();
  Hear(kFirst, kPump, "pump");
  publisher.BeginSweep(3s);
  const QByteArray someConfig = HaUnitConfigPayload(kScanner, kForgotten, "old", kSecond);
  publisher.OnMessage(HaUnitConfigTopic(kScanner, kForgotten), someConfig, true);
  publisher.OnMessage(HaUnitConfigTopic(kScanner, kKnown), someConfig, true);
  publisher.OnMessage(pumpConfig_, someConfig, true);
  publisher.OnMessage(HaUnitConfigTopic(kScanner, kLate), someConfig, false);
  // Exactly the length of the window, which has therefore ended: its last moment is not part of
  // it.
  now_ += 3s;
  publisher.OnMessage(HaUnitConfigTopic(kScanner, kLate), someConfig, true);

  EXPECT_EQ(To(HaUnitConfigTopic(kScanner, kForgotten)), std::vector<QByteArray>{""});
  EXPECT_EQ(To(HaUnitStateTopic(kScanner, kForgotten)), std::vector<QByteArray>{""});
  EXPECT_TRUE(To(HaUnitConfigTopic(kScanner, kKnown)).empty());
  EXPECT_EQ(To(HaUnitStateTopic(kScanner, kKnown)), std::vector<QByteArray>{"OFF"});
  EXPECT_EQ(To(pumpConfig_).size(), 1u);
  EXPECT_EQ(To(pumpState_), std::vector<QByteArray>{"ON"});
  EXPECT_TRUE(To(HaUnitConfigTopic(kScanner, kLate)).empty());
  EXPECT_TRUE(To(HaUnitStateTopic(kScanner, kLate)).empty());

  // A unit turned off by the sweep keeps its retained config until heard.
  publisher.OnMessage("homeassistant/status", "online", false);
  EXPECT_TRUE(To(HaUnitConfigTopic(kScanner, kKnown)).empty());
}

// Without an inventory nothing tells a forgotten unit: none is removed.
TEST_F(HaDiscoveryPublisherTest, WithoutAnInventoryTheSweepRemovesNothing) {
  HaDiscoveryPublisher& publisher = Publisher();
  publisher.BeginSweep(3s);
  publisher.OnMessage(HaUnitConfigTopic(kScanner, {10, 1}), "{}", true);
  EXPECT_TRUE(To(HaUnitConfigTopic(kScanner, {10, 1})).empty());
  EXPECT_EQ(To(HaUnitStateTopic(kScanner, {10, 1})), std::vector<QByteArray>{"OFF"});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the publisher's flush timer needs one
  testing::InitGoogleTest(&argc, argv);
  // The application's event loop is not entered here, so a test that needs a flush calls Flush
  // itself.
  return RUN_ALL_TESTS();
}
