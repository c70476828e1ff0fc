// The fleet pieces without a broker: URL parsing, topics, unit payloads, the publisher's rate limit and
// the fleet view's merging of untrusted messages.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

#include "broker_url.h"
#include "fleet_publisher.h"
#include "fleet_topics.h"
#include "fleet_unit.h"
#include "fleet_unit_feed.h"
#include "fleet_view.h"
#include "scan_state_rig.h"

namespace {

using namespace std::chrono_literals;

struct UrlCase {
  const char* text;
  const char* environmentPassword;  // null: not set
  bool valid;
  bool tls;
  const char* host;
  int port;
  const char* user;
  const char* password;  // null: none
  const char* prefix;
};

TEST(BrokerUrlTest, ParsesTheFormsAndRejectsTheRest) {
  const UrlCase cases[] = {
      {"mqtt://broker.example/kelo", nullptr, true, false, "broker.example", 1883, "", nullptr, "kelo"},
      {"mqtts://broker.example/kelo", nullptr, true, true, "broker.example", 8883, "", nullptr, "kelo"},
      {"mqtt://198.51.100.7:1999/plant/hall1", nullptr, true, false, "198.51.100.7", 1999, "", nullptr,
       "plant/hall1"},
      {"mqtt://tech:s%40cret@host/kelo", nullptr, true, false, "host", 1883, "tech", "s@cret", "kelo"},
      {"mqtt://tech@host/kelo", "fromenv", true, false, "host", 1883, "tech", "fromenv", "kelo"},
      {"mqtt://tech:inurl@host/kelo", "fromenv", true, false, "host", 1883, "tech", "inurl", "kelo"},
      {"mqtt://tech:@host/kelo", nullptr, true, false, "host", 1883, "tech", "", "kelo"},
      {"mqtt://host/kelo", "fromenv", true, false, "host", 1883, "", nullptr, "kelo"},  // anonymous
      {"mqtt://[2001:db8::1]:1884/kelo", nullptr, true, false, "2001:db8::1", 1884, "", nullptr, "kelo"},
      {"http://host/kelo", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host/", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt:///kelo", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host:0/kelo", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host:99999/kelo", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host:port/kelo", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host/kelo/+", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host/kelo/#", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host/kelo//x", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host/$SYS", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://host/kelo?x=1", nullptr, false, false, "", 0, "", nullptr, ""},
      {"mqtt://:secret@host/kelo", nullptr, false, false, "", 0, "", nullptr, ""},
      {"not a url", nullptr, false, false, "", 0, "", nullptr, ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<QString> environment;
    if (c.environmentPassword) environment = QString::fromUtf8(c.environmentPassword);
    const ParsedBrokerUrl parsed = ParseBrokerUrl(QString::fromUtf8(c.text), environment);
    ASSERT_EQ(parsed.url.has_value(), c.valid) << parsed.error.toStdString();
    if (!c.valid) {
      EXPECT_FALSE(parsed.error.isEmpty());
      EXPECT_FALSE(parsed.error.contains(QStringLiteral("secret")));
      continue;
    }
    const BrokerUrl& url = *parsed.url;
    EXPECT_EQ(url.tls, c.tls);
    EXPECT_EQ(url.host, QString::fromUtf8(c.host));
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.userName, QString::fromUtf8(c.user));
    EXPECT_EQ(url.password.has_value(), c.password != nullptr);
    if (c.password) {
      EXPECT_EQ(*url.password, QString::fromUtf8(c.password));
      if (*c.password) {
        EXPECT_FALSE(url.Display().contains(QString::fromUtf8(c.password)));
      }
    }
    EXPECT_EQ(url.prefix, QString::fromUtf8(c.prefix));
    EXPECT_EQ(url.SendsPasswordInClear(), !c.tls && c.password != nullptr);
  }
}

TEST(BrokerUrlTest, TopicSegmentsRefuseWhatWouldSteerATopic) {
  for (const char* good : {"scanner-1", "hall 3", "Halle_Süd", "a.b"})
    EXPECT_TRUE(IsSafeTopicSegment(QString::fromUtf8(good))) << good;
  for (const char* bad : {"", "a/b", "a+b", "a#", "$SYS", "a\x1b[2J", "a\nb", "a\x7f"})
    EXPECT_FALSE(IsSafeTopicSegment(QString::fromUtf8(bad))) << bad;
  EXPECT_FALSE(IsSafeTopicSegment(QString(129, QLatin1Char('x'))));
  EXPECT_FALSE(IsSafeTopicSegment(QString(QChar(0x9B))));  // C1 control sequence introducer
}

FleetUnit SampleUnit(std::uint32_t address = 0xC0000214) {
  FleetUnit unit;
  unit.unitAddress = address;
  unit.text = "Woohoo KELO-3000:unit \x1b[2J \"q\":";
  unit.serialNumber = 12345;
  unit.unitId = 7;
  unit.firstHeard = QDateTime::fromString(QStringLiteral("2026-12-15T20:21:12.769+00:00"), Qt::ISODateWithMs);
  unit.lastHeard = unit.firstHeard.addSecs(3);
  unit.announcements = 4;
  unit.adapters = {0, 2};
  unit.conflict = true;
  unit.units = {{12345, 7}};
  return unit;
}

QByteArray Payload(const FleetUnit& unit) {
  return UnitStatePayload(unit);
}

TEST(FleetUnitTest, PayloadRoundTripsAndMalformedOnesAreRefused) {
  const FleetUnit unit = SampleUnit();
  const auto back = FleetUnitFromJson(Payload(unit));
  ASSERT_TRUE(back);
  EXPECT_EQ(Payload(*back), Payload(unit));
  EXPECT_EQ(back->lastHeard, unit.lastHeard);
  EXPECT_EQ(back->announcements, 4);

  const auto with = [&](const char* field, const QJsonValue& value) {
    QJsonObject object = QJsonDocument::fromJson(Payload(unit)).object();
    if (value.isUndefined())
      object.remove(QLatin1String(field));
    else
      object.insert(QLatin1String(field), value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
  };
  const std::pair<const char*, QByteArray> malformed[] = {
      {"not json", "{unitAddress"},
      {"an array", "[1,2]"},
      {"address text", with("unitAddress", QStringLiteral("192.0.2"))},
      {"address octet", with("unitAddress", QStringLiteral("192.0.2.256"))},
      {"serial range", with("serialNumber", 65536)},
      {"serial fraction", with("serialNumber", 1.5)},
      {"id as text", with("unitId", QStringLiteral("7"))},
      {"time", with("lastHeard", QStringLiteral("yesterday"))},
      {"no text", with("text", QJsonValue(QJsonValue::Undefined))},
      {"adapter index", with("adapters", QJsonArray({0, 16}))},
      {"silent as number", with("silent", 1)},
      {"negative count", with("announcements", -1)},
  };
  for (const auto& [name, payload] : malformed) EXPECT_FALSE(FleetUnitFromJson(payload)) << name;
}

// `units` names every pair of the address. A state without it, from a scanner that did not publish it
// yet, has its latest pair; a list without that pair gets it added, so no state hides the latest unit.
TEST(FleetUnitTest, UnitsListEveryPairAndStatesWithoutThemHaveTheirLatestPair) {
  FleetUnit unit = SampleUnit();
  unit.units = {{44, 5}, {12345, 7}};
  const auto back = FleetUnitFromJson(Payload(unit));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->units, unit.units);

  const auto with = [&](const QJsonValue& units) {
    QJsonObject object = QJsonDocument::fromJson(Payload(unit)).object();
    if (units.isUndefined())
      object.remove(QStringLiteral("units"));
    else
      object.insert(QStringLiteral("units"), units);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
  };
  const auto pair = [](int serial, int id) {
    return QJsonObject{{QStringLiteral("serialNumber"), serial}, {QStringLiteral("unitId"), id}};
  };
  struct Case {
    const char* name;
    QByteArray payload;
    std::optional<std::vector<UnitKey>> units;  // nothing: malformed
  };
  QJsonArray tooMany;
  for (int i = 0; i <= static_cast<int>(kMaxUnitStatePairs); ++i) tooMany.append(pair(i, 1));
  const Case cases[] = {
      {"older scanner", with(QJsonValue::Undefined), std::vector<UnitKey>{{12345, 7}}},
      {"latest missing", with(QJsonArray{pair(44, 5)}), std::vector<UnitKey>{{44, 5}, {12345, 7}}},
      {"twice", with(QJsonArray{pair(12345, 7), pair(12345, 7)}), std::vector<UnitKey>{{12345, 7}}},
      {"not a list", with(QJsonObject{}), std::nullopt},
      {"serial range", with(QJsonArray{pair(65536, 7)}), std::nullopt},
      {"id as text",
       with(QJsonArray{QJsonObject{{QStringLiteral("serialNumber"), 1},
                                   {QStringLiteral("unitId"), QStringLiteral("7")}}}),
       std::nullopt},
      {"entry not an object", with(QJsonArray{12345}), std::nullopt},
      {"too many", with(tooMany), std::nullopt},
  };
  for (const Case& test : cases) {
    const auto parsed = FleetUnitFromJson(test.payload);
    ASSERT_EQ(parsed.has_value(), test.units.has_value()) << test.name;
    if (parsed) {
      EXPECT_EQ(parsed->units, *test.units) << test.name;
    }
  }
}

TEST(FleetTopicsTest, TopicsAreBuiltAndReadBack) {
  EXPECT_EQ(UnitTopic(QStringLiteral("plant/a"), QStringLiteral("seg1"), 0xC0000214),
            "plant/a/seg1/units/192.0.2.20");
  EXPECT_EQ(StatusTopic(QStringLiteral("kelo"), QStringLiteral("seg1")), "kelo/seg1/status");

  const auto unit = ParseFleetTopic(QStringLiteral("plant/a"), "plant/a/seg1/units/192.0.2.20");
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->kind, FleetTopic::Kind::Unit);
  EXPECT_EQ(unit->scanner, QStringLiteral("seg1"));
  EXPECT_EQ(unit->unitAddress, 0xC0000214u);
  for (const char* bad : {"plant/b/seg1/status", "plant/a/seg1", "plant/a/seg1/units/x", "plant/a/seg1/other",
                          "plant/a/$x/status", "plant/a/seg1/units/192.0.2.20/more", "plant/a/\x1b/status"})
    EXPECT_FALSE(ParseFleetTopic(QStringLiteral("plant/a"), bad)) << bad;
}

// The publisher against a connection that records what it takes, with a hand-driven clock, publishing a
// scan state filled by the scan core from a fake engine.
class FleetPublisherTest : public testing::Test {
 protected:
  FleetPublisher& Publisher(bool announcements = false) {
    publisher_ = std::make_unique<FleetPublisher>(
        rig_.State(), QStringLiteral("kelo"), QStringLiteral("seg1"), announcements,
        [this](const QByteArray& topic, const QByteArray& payload, bool retain) {
          if (!up_) return false;
          sent_.push_back({topic, payload, retain});
          return true;
        },
        [this] { return now_; });
    return *publisher_;
  }
  int SentTo(const QByteArray& topic) const {
    return static_cast<int>(
        std::count_if(sent_.begin(), sent_.end(), [&](const auto& m) { return m.topic == topic; }));
  }
  std::optional<FleetUnit> Last(const QByteArray& topic) const {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
      if (it->topic == topic) return FleetUnitFromJson(it->payload);
    return std::nullopt;
  }

  // One announcement, `afterMs` after the rig's clock, heard in a tick of its own there.
  struct Heard {
    std::uint32_t address = 0xC0000214;  // 192.0.2.20
    long afterMs = 0;
    int serial = 12;
    int unitId = 3;
    int adapter = 0;
    std::string text = "Woohoo KELO-3000:pump:";
  };
  // Hears `heard` into the scan state the publisher reads; returns the unit's index there.
  int Hear(const Heard& heard) {
    const long ms = rig_.NowMs() + heard.afterMs;
    rig_.engine.Send(heard.adapter, Announcement{heard.text, heard.address, heard.serial, heard.unitId,
                                                 ReceiveTime{FakeScanTimers::kWallStartMs + ms, ms}});
    rig_.TickAt(ms);
    return rig_.State().Units().Find(heard.address);
  }
  // Unit `unit` as the scan state holds it now, and a unit payload, in one form to compare them.
  QByteArray Holds(int unit) const { return Payload(FleetUnitOf(rig_.State().Units(), unit)); }
  static QByteArray Said(const QByteArray& payload) {
    const std::optional<FleetUnit> unit = FleetUnitFromJson(payload);
    return unit ? Payload(*unit) : "not a unit: " + payload;
  }

  // Three records, so that a unit can be heard on more than one.
  static std::vector<FakeAdapter> Records() {
    return {{0x010012C6, "lab0", 1}, {0x010112C6, "lab1", 1}, {0x010212C6, "lab2", 1}};
  }
  // A restart of the scan that lists `adapters`: its units start afresh.
  void ListAdapters(std::vector<FakeAdapter> adapters) {
    rig_.engine.adapters = std::move(adapters);
    rig_.core->OnBnClickedRestart();
  }

  struct Message {
    QByteArray topic;
    QByteArray payload;
    bool retain;
  };
  std::vector<Message> sent_;
  bool up_ = true;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  ScanStateRig rig_{Records()};
  std::unique_ptr<FleetPublisher> publisher_;
};

TEST_F(FleetPublisherTest, LastHeardAloneGoesOutAtMostEveryFiveSecondsAndAsTheStateHoldsIt) {
  FleetPublisher& publisher = Publisher();
  const QByteArray topic = "kelo/seg1/units/192.0.2.20";
  const int unit = Hear({});
  publisher.PublishUnit(unit);
  EXPECT_EQ(SentTo(topic), 1);
  EXPECT_TRUE(sent_.back().retain);
  EXPECT_EQ(Said(sent_.back().payload), Holds(unit));

  for (int second = 1; second <= 12; ++second) {  // announcing once a second
    now_ += 1s;
    publisher.PublishUnit(Hear({.afterMs = 1000}));
    publisher.Flush();
  }
  EXPECT_EQ(SentTo(topic), 3);  // at 5 s and 10 s
  EXPECT_EQ(Last(topic)->announcements, 11);

  // The lastHeard change held back since (seconds 11 and 12) goes out once due, even when nothing else
  // follows, as the state holds it by then: with an announcement the publisher was not told of.
  Hear({.afterMs = 1000});
  now_ += 2s;
  publisher.Flush();
  EXPECT_EQ(SentTo(topic), 3);
  now_ += 1s;
  publisher.Flush();
  EXPECT_EQ(SentTo(topic), 4);
  EXPECT_EQ(Said(sent_.back().payload), Holds(unit));
  EXPECT_EQ(Last(topic)->announcements, 14);

  // Told of again with nothing new (a tick's announcements and its unit-life changes may both name
  // it), it is not sent again, not even once the interval has passed.
  publisher.PublishUnit(unit);
  now_ += 5s;
  publisher.Flush();
  EXPECT_EQ(SentTo(topic), 4);
}

// Every part of a unit's state besides lastHeard and the count goes out at once, however recently the
// unit was sent; the publisher's clock stands still here, so nothing is ever due by the 5 s rule.
TEST_F(FleetPublisherTest, ChangesBeyondLastHeardGoOutAtOnce) {
  struct Case {
    const char* name;
    std::vector<Heard> before;    // published before the change, after the unit's first announcement
    std::optional<Heard> change;  // none: the unit falls silent
    bool atOnce;
  };
  const Case cases[] = {
      {"lastHeard and count only", {}, Heard{.afterMs = 1000}, false},
      {"another text", {}, Heard{.afterMs = 1000, .text = "Woohoo KELO-3000:valve:"}, true},
      {"heard on another record", {}, Heard{.afterMs = 1000, .adapter = 2}, true},
      {"a second unit on its address", {}, Heard{.afterMs = 1000, .serial = 44}, true},
      {"back to its first serial number", {{.afterMs = 500, .serial = 44}}, Heard{.afterMs = 1000}, true},
      {"back to its first unit id", {{.afterMs = 500, .unitId = 4}}, Heard{.afterMs = 1000}, true},
      {"silent", {}, std::nullopt, true},
  };
  const QByteArray topic = "kelo/seg1/units/192.0.2.20";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListAdapters(Records());
    FleetPublisher& publisher = Publisher();
    sent_.clear();
    const int unit = Hear({});
    publisher.PublishUnit(unit);
    for (const Heard& heard : c.before) publisher.PublishUnit(Hear(heard));
    const int before = SentTo(topic);
    ASSERT_EQ(before, 1 + static_cast<int>(c.before.size()));
    if (c.change)
      Hear(*c.change);
    else
      rig_.TickAt(rig_.NowMs() + 11'000);  // beyond the least silence threshold
    publisher.PublishUnit(unit);
    EXPECT_EQ(SentTo(topic), before + (c.atOnce ? 1 : 0));
    if (c.atOnce) {
      EXPECT_EQ(Said(sent_.back().payload), Holds(unit));
    }
  }
}

TEST_F(FleetPublisherTest, WhatTheConnectionCannotTakeWaitsAndReconnectRepublishesEverything) {
  FleetPublisher& publisher = Publisher(true);
  up_ = false;
  ListAdapters({{0x010012C6, "lab0 (veth)", 1}});
  publisher.PublishAdapters();
  publisher.PublishUnit(Hear({.address = 0xC0000214}));
  publisher.PublishUnit(Hear({.address = 0xC0000215}));
  publisher.PublishAnnouncements({AcceptedAnnouncement{}, AcceptedAnnouncement{}},
                                 QDateTime::currentDateTime());
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(publisher.Dropped(), 2u);  // announcements are not kept

  up_ = true;
  publisher.OnConnected();
  EXPECT_EQ(SentTo("kelo/seg1/status"), 1);
  EXPECT_EQ(QJsonDocument::fromJson(sent_.front().payload).object().value("state"), "online");
  EXPECT_EQ(SentTo("kelo/seg1/adapters"), 1);
  EXPECT_EQ(SentTo("kelo/seg1/units/192.0.2.20"), 1);
  EXPECT_EQ(SentTo("kelo/seg1/units/192.0.2.21"), 1);

  sent_.clear();
  publisher.OnConnected();  // the broker came back empty: everything retained goes out afresh
  EXPECT_EQ(sent_.size(), 4u);
}

// A restart owes every unit topic of the run before it an empty retained message, however the
// connection fares meanwhile; a unit heard again in the new run keeps its new state, never the clear.
TEST_F(FleetPublisherTest, RestartClearsEveryUnitTopicEvenAcrossAnOutage) {
  struct Case {
    const char* name;
    bool upWhenHeardAgain;  // false: the unit is heard again during the outage
    bool reconnected;       // false: the connection took nothing for a while (its queue was full)
  };
  const Case cases[] = {
      {"heard again during an outage", false, true},
      {"heard again once a full queue drained", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListAdapters(Records());
    FleetPublisher& publisher = Publisher();
    up_ = true;
    publisher.PublishUnit(Hear({.address = 0xC0000214}));
    publisher.PublishUnit(Hear({.address = 0xC0000215}));
    up_ = false;
    ListAdapters(Records());
    publisher.OnRestarted();
    up_ = c.upWhenHeardAgain;
    const int again = Hear({.address = 0xC0000215, .serial = 77});
    publisher.PublishUnit(again);
    up_ = true;
    if (c.reconnected)
      publisher.OnConnected();
    else
      publisher.Flush();  // as its timer does
    std::map<QByteArray, QByteArray> last;
    for (const auto& message : sent_) last[message.topic] = message.payload;
    EXPECT_EQ(last.at("kelo/seg1/units/192.0.2.20"), QByteArray());  // cleared: an empty retained message
    EXPECT_EQ(Said(last.at("kelo/seg1/units/192.0.2.21")), Holds(again));
    publisher.PublishOffline();
    EXPECT_EQ(QJsonDocument::fromJson(sent_.back().payload).object().value("state"), "offline");
    EXPECT_TRUE(sent_.back().retain);
  }
}

// DEL and C1 controls as a unit's text carries them (bytes 0x7F and 0x81-0x9D of the code page), and
// a right-to-left override, which JSON carries as it stands.
const char kControlText[] = "Woohoo \x7f \xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d \xe2\x80\xae:";

bool HasRawDelOrC1(const QByteArray& json) {
  for (qsizetype i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    if (byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < json.size() && (static_cast<unsigned char>(json[i + 1]) & 0xE0) == 0x80)
      return true;
  }
  return false;
}

TEST_F(FleetPublisherTest, PayloadsCarryDelAndC1EscapedAndReadBackTheSame) {
  FleetPublisher& publisher = Publisher(true);
  ListAdapters({{0x010012C6, kControlText, 1}});
  publisher.PublishAdapters();
  const QList<AcceptedAnnouncement> batch = rig_.Hear(0, Announcement{kControlText, 0xC0000214, 12, 3, {}});
  ASSERT_EQ(batch.size(), 1);
  publisher.PublishUnit(batch.front().unit);
  publisher.PublishAnnouncements(batch, QDateTime::currentDateTime());

  const QString expected = QString::fromUtf8(kControlText);
  ASSERT_EQ(sent_.size(), 3u);
  for (const Message& message : sent_) {
    SCOPED_TRACE(message.topic.toStdString());
    EXPECT_FALSE(HasRawDelOrC1(message.payload)) << message.payload.toStdString();
    EXPECT_TRUE(message.payload.contains(R"(\u007f \u0081\u008d\u008f\u0090\u009d)"))
        << message.payload.toStdString();
  }
  const QJsonObject adapters = QJsonDocument::fromJson(sent_[0].payload).object();
  EXPECT_EQ(adapters.value("adapters").toArray().at(0).toObject().value("description"), expected);
  const auto back = FleetUnitFromJson(sent_[1].payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, kControlText);
  EXPECT_EQ(QJsonDocument::fromJson(sent_[2].payload).object().value("text"), expected);
}

TEST_F(FleetPublisherTest, AdapterRecordsFollowRestartsAndAdditionsUnderTheirOwnAddress) {
  FleetPublisher& publisher = Publisher(true);
  const auto lastAdapters = [&] {
    QStringList addresses;
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      if (it->topic != "kelo/seg1/adapters") continue;
      for (const QJsonValue& record :
           QJsonDocument::fromJson(it->payload).object().value("adapters").toArray())
        addresses.append(record.toObject().value("address").toString() + ' ' +
                         record.toObject().value("statusText").toString() +
                         (record.toObject().value("gone").toBool() ? " gone" : ""));
      break;
    }
    return addresses;
  };
  const auto lastAdapterAddress = [&] {
    publisher.PublishAnnouncements({AcceptedAnnouncement{}},
                                   QDateTime::currentDateTime());  // heard on record 0
    return QJsonDocument::fromJson(sent_.back().payload).object().value("adapterAddress");
  };
  // What following the host finds, as the scan reports it: the state changes, then the publisher is told.
  const auto follow = [&](std::vector<AdapterChange> changes) {
    rig_.engine.changes = std::move(changes);
    rig_.TickAt(0);
    publisher.PublishAdapters();
  };
  ListAdapters({{0x010012C6, "lab0", 1}});  // 198.18.0.1
  publisher.PublishAdapters();
  EXPECT_EQ(lastAdapterAddress(), "198.18.0.1");

  ListAdapters({});
  publisher.OnRestarted();  // it found no adapter: nothing is left of the previous run's
  EXPECT_EQ(lastAdapters(), QStringList());
  EXPECT_EQ(lastAdapterAddress(), QJsonValue());
  rig_.engine.adapters = {{0x010112C6, "lab1", 1}, {0x010212C6, "lab2", 1}};  // 198.18.1.1 takes record 0
  follow({{AdapterChange::Kind::Added, 0}, {AdapterChange::Kind::Added, 1}});
  EXPECT_EQ(lastAdapters(), (QStringList{"198.18.1.1 Up", "198.18.2.1 Up"}));
  EXPECT_EQ(lastAdapterAddress(), "198.18.1.1");
  rig_.engine.adapters[1].operStatus = 2;  // a record's status changes
  follow({{AdapterChange::Kind::Status, 1}});
  EXPECT_EQ(lastAdapters(), (QStringList{"198.18.1.1 Up", "198.18.2.1 Down"}));
  rig_.engine.gone[1] = true;  // its address left the host
  follow({{AdapterChange::Kind::Gone, 1}});
  EXPECT_EQ(lastAdapters(), (QStringList{"198.18.1.1 Up", "198.18.2.1 Gone gone"}));
  rig_.engine.gone[1] = false;  // and came back
  rig_.engine.adapters[1].operStatus = 1;
  follow({{AdapterChange::Kind::Back, 1}});
  EXPECT_EQ(lastAdapters(), (QStringList{"198.18.1.1 Up", "198.18.2.1 Up"}));
}

TEST_F(FleetPublisherTest, WhileSweepingOnlyRetainedUnitsThisRunHasNotHeardAreCleared) {
  const QByteArray stale = "kelo/seg1/units/192.0.2.20";
  const QByteArray heard = "kelo/seg1/units/192.0.2.21";
  const QByteArray otherOnline = R"({"state":"online","scanner":"seg1","instance":"other"})";
  struct Case {
    const char* name;
    QByteArray topic;
    QByteArray payload;
    bool retained;
    std::chrono::milliseconds after;  // since the subscription was granted
    bool anotherInstance;
    bool cleared;
  };
  const QByteArray state = Payload(SampleUnit(0xC0000214));
  const int heardUnit = Hear({.address = 0xC0000215});
  const Case cases[] = {
      {"left by an earlier run", stale, state, true, 0ms, false, true},
      {"late in the window", stale, state, true, 2900ms, false, true},
      {"after the window", stale, state, true, 3000ms, false, false},
      {"passed on live, not retained", stale, state, false, 0ms, false, false},
      {"heard in this run", heard, state, true, 0ms, false, false},
      {"already cleared", stale, QByteArray(), true, 0ms, false, false},
      {"another scanner's", "kelo/seg2/units/192.0.2.20", state, true, 0ms, false, false},
      {"another live instance's", stale, state, true, 0ms, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FleetPublisher& publisher = Publisher();
    publisher.PublishUnit(heardUnit);
    if (c.anotherInstance) publisher.OnOwnMessage("kelo/seg1/status", otherOnline, true);
    publisher.BeginSweep();
    now_ += c.after;
    sent_.clear();
    publisher.OnOwnMessage(c.topic, c.payload, c.retained);
    const bool cleared = std::any_of(sent_.begin(), sent_.end(), [&](const Message& m) {
      return m.topic == c.topic && m.payload.isEmpty() && m.retain;
    });
    EXPECT_EQ(cleared, c.cleared);
  }
  // Without a sweep nothing is cleared.
  FleetPublisher& publisher = Publisher();
  sent_.clear();
  publisher.OnOwnMessage(stale, state, true);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(FleetPublisherTest, AnotherInstanceIsReportedOnceAndItsGoodbyeIsAnsweredWithOurStatus) {
  FleetPublisher& publisher = Publisher();
  QStringList reported;
  QObject::connect(&publisher, &FleetPublisher::anotherInstance,
                   [&](const QString& instance) { reported.append(instance); });
  const QByteArray topic = "kelo/seg1/status";
  const auto status = [](const char* state, const QString& instance) {
    return QJsonDocument(QJsonObject{{"state", state}, {"scanner", "seg1"}, {"instance", instance}})
        .toJson(QJsonDocument::Compact);
  };
  publisher.OnOwnMessage(topic, status("online", publisher.Instance()), false);  // our own echo
  EXPECT_TRUE(reported.isEmpty());
  publisher.OnOwnMessage(topic, status("online", "b"), true);
  publisher.OnOwnMessage(topic, status("online", "b"), false);
  EXPECT_EQ(reported, QStringList{"b"});

  sent_.clear();
  publisher.OnOwnMessage(topic, status("offline", "b"), false);  // it ended and overwrote our status
  ASSERT_EQ(SentTo(topic), 1);
  const QJsonObject ours = QJsonDocument::fromJson(sent_.back().payload).object();
  EXPECT_EQ(ours.value("state"), "online");
  EXPECT_EQ(ours.value("instance"), publisher.Instance());
  EXPECT_TRUE(sent_.back().retain);

  publisher.PublishOffline();
  sent_.clear();
  publisher.OnOwnMessage(topic, status("offline", "c"), false);  // we have ended: no answer
  EXPECT_EQ(SentTo(topic), 0);
}

// Statuses on our own topic come from whoever may publish there: an id no process would make, or a
// flood of ids, is neither reported nor kept without bound.
TEST_F(FleetPublisherTest, InstanceIdsBeyondTheLimitsAreNotReported) {
  FleetPublisher& publisher = Publisher();
  QStringList reported;
  QObject::connect(&publisher, &FleetPublisher::anotherInstance,
                   [&](const QString& instance) { reported.append(instance); });
  const auto online = [&](const QString& instance) {
    publisher.OnOwnMessage(
        "kelo/seg1/status",
        QJsonDocument(QJsonObject{{"state", "online"}, {"scanner", "seg1"}, {"instance", instance}})
            .toJson(QJsonDocument::Compact),
        false);
  };
  online(QString(kMaxInstanceLength + 1, u'x'));
  EXPECT_TRUE(reported.isEmpty());
  online(QString(kMaxInstanceLength, u'x'));
  for (std::size_t i = 0; i < 2 * kMaxLiveInstances; ++i) online(QStringLiteral("flood-%1").arg(i));
  EXPECT_EQ(static_cast<std::size_t>(reported.size()), kMaxLiveInstances);
  EXPECT_EQ(reported.front(), QString(kMaxInstanceLength, u'x'));
}

// The scan core's unit changes fed to the publisher tick by tick, as the scanner wires them.
class FleetUnitFeedTest : public FleetPublisherTest {
 protected:
  FleetUnitFeed& Feed() {
    feed_ = std::make_unique<FleetUnitFeed>(Publisher());
    FleetUnitFeed* feed = feed_.get();
    QObject::connect(rig_.core.get(), &CKeloScanCore::announcementsAccepted, publisher_.get(),
                     [feed](const QList<AcceptedAnnouncement>& batch) { feed->Heard(batch); });
    QObject::connect(rig_.core.get(), &CKeloScanCore::unitEventsReported, publisher_.get(),
                     [feed](const QList<UnitEvent>& events) { feed->Changed(events); });
    return *feed_;
  }
  // Unit `address` announces on record `adapter`, its datagram read at `ms` (both clocks); the next
  // tick hears it.
  void Send(std::uint32_t address, std::int64_t ms, int serial = 12, int adapter = 0) {
    rig_.engine.Send(adapter,
                     Announcement{"Woohoo KELO-3000:pump:", address, serial, 3, ReceiveTime{kWall + ms, ms}});
  }
  // A tick at `ms` (both clocks), then the publisher's flush, as its timer does.
  void Tick(std::int64_t ms) {
    now_ = std::chrono::steady_clock::time_point(std::chrono::hours(1)) + std::chrono::milliseconds(ms);
    rig_.TickAt(ms);
    publisher_->Flush();
  }

  static constexpr std::int64_t kWall = FakeScanTimers::kWallStartMs;
  std::unique_ptr<FleetUnitFeed> feed_;
};

TEST_F(FleetUnitFeedTest, PublishesNewSilentHeardAgainAndConflictAtOnceAndLastHeardEveryFiveSeconds) {
  Feed();
  rig_.core->SetSilenceThreshold(3000ms);
  const std::uint32_t pumpAddress = 0xC0000214;
  const std::uint32_t valveAddress = 0xC0000215;
  const QByteArray pump = "kelo/seg1/units/192.0.2.20";
  const QByteArray valve = "kelo/seg1/units/192.0.2.21";

  // New: one message for a unit heard several times in its first tick, on two adapters.
  Send(pumpAddress, 0);
  Send(pumpAddress, 5, 12, 1);
  Send(valveAddress, 10);
  Send(pumpAddress, 400);
  Tick(500);
  EXPECT_EQ(SentTo(pump), 1);
  EXPECT_EQ(SentTo(valve), 1);
  auto state = Last(pump);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->announcements, 3);
  EXPECT_EQ(state->adapters, (std::vector<int>{0, 1}));
  EXPECT_EQ(state->firstHeard.toMSecsSinceEpoch(), kWall);
  EXPECT_EQ(state->lastHeard.toMSecsSinceEpoch(), kWall + 400);
  EXPECT_EQ(state->text, "Woohoo KELO-3000:pump:");
  EXPECT_FALSE(state->silent);

  // The pump announces every second, the valve stops: the pump goes out at most every 5 s, the
  // valve once, silent, when its threshold has passed.
  for (std::int64_t ms = 1000; ms <= 6000; ms += 500) {
    if (ms % 1000 == 0) Send(pumpAddress, ms);
    Tick(ms);
  }
  EXPECT_EQ(SentTo(pump), 2);  // its 5 s update
  EXPECT_EQ(Last(pump)->lastHeard.toMSecsSinceEpoch(), kWall + 5000);
  EXPECT_EQ(SentTo(valve), 2);
  EXPECT_TRUE(Last(valve)->silent);

  // Heard again: the tick's announcement and its heard-again event make one message.
  Send(valveAddress, 6200);
  Tick(6500);
  EXPECT_EQ(SentTo(valve), 3);
  EXPECT_FALSE(Last(valve)->silent);
  EXPECT_EQ(Last(valve)->announcements, 2);

  // A second unit on the pump's address: in conflict, at once.
  Send(pumpAddress, 6600, 44);
  Tick(7000);
  EXPECT_EQ(SentTo(pump), 3);
  EXPECT_TRUE(Last(pump)->conflict);
  EXPECT_EQ(Last(pump)->serialNumber, 44);  // the latest announcement's
  // Both units of the address are in its state, as published, in the order first heard.
  const auto pumpState =
      std::find_if(sent_.rbegin(), sent_.rend(), [&](const auto& m) { return m.topic == pump; });
  const QJsonArray units =
      QJsonDocument::fromJson(pumpState->payload).object().value(QStringLiteral("units")).toArray();
  ASSERT_EQ(units.size(), 2);
  EXPECT_EQ(units[0].toObject().value(QStringLiteral("serialNumber")).toInt(), 12);
  EXPECT_EQ(units[1].toObject().value(QStringLiteral("serialNumber")).toInt(), 44);
  EXPECT_EQ(units[1].toObject().value(QStringLiteral("unitId")).toInt(), 3);

  // Nothing new in a tick, nothing sent.
  const std::size_t before = sent_.size();
  Tick(7500);
  EXPECT_EQ(sent_.size(), before);
}

TEST(FleetViewTest, MergesScannersAndSkipsWhatIsMalformed) {
  FleetView view(QStringLiteral("kelo"));
  std::vector<FleetRow> changed;
  std::vector<std::pair<QString, bool>> status;
  QObject::connect(&view, &FleetView::unitChanged, [&](const FleetRow& row) { changed.push_back(row); });
  QObject::connect(&view, &FleetView::scannerOnline, [&](const QString& s) { status.emplace_back(s, true); });
  QObject::connect(&view, &FleetView::scannerOffline,
                   [&](const QString& s) { status.emplace_back(s, false); });

  view.OnMessage("kelo/segA/status", R"({"state":"online"})");
  view.OnMessage("kelo/segA/units/192.0.2.20", Payload(SampleUnit(0xC0000214)));
  view.OnMessage("kelo/segB/units/192.0.2.20", Payload(SampleUnit(0xC0000214)));
  view.OnMessage("kelo/segB/status", R"({"state":"offline"})");
  EXPECT_EQ(view.Units().size(), 2u);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1].scanner, QStringLiteral("segB"));
  EXPECT_EQ(status, (std::vector<std::pair<QString, bool>>{{"segA", true}, {"segB", false}}));

  view.OnMessage("kelo/segA/units/192.0.2.21", Payload(SampleUnit(0xC0000214)));  // topic and payload differ
  view.OnMessage("kelo/segA/units/192.0.2.22", "{garbage");
  view.OnMessage("kelo/segA/status", R"({"state":"dancing"})");
  view.OnMessage("kelo/segA/adapters", R"({"adapters":7})");
  view.OnMessage("kelo/a+b/status", R"({"state":"online"})");
  EXPECT_EQ(view.Malformed(), 5u);
  EXPECT_EQ(view.Units().size(), 2u);

  view.OnMessage("kelo/segA/units/192.0.2.20", QByteArray());  // cleared at the scanner's restart
  EXPECT_EQ(view.Units().size(), 1u);
  EXPECT_EQ(view.Units().begin()->first.first, QStringLiteral("segB"));
}

TEST(FleetViewTest, KeepsEachScannersPublishedAdaptersAndSkipsMalformedOnes) {
  FleetView view(QStringLiteral("kelo"));
  QStringList changed;
  QObject::connect(&view, &FleetView::adaptersChanged,
                   [&](const QString& scanner) { changed.append(scanner); });
  const ListedAdapter up{0, htonl(0xC6120001), "lab0 (veth)", 1, "lab0"};
  const ListedAdapter gone{3, htonl(0xC6120301), "lab3 (veth)", 2, "lab3", true};
  view.OnMessage("kelo/segA/adapters", AdaptersPayload({up, gone}));
  ASSERT_EQ(view.Adapters().at(QStringLiteral("segA")).size(), 2u);
  const FleetAdapter& second = view.Adapters().at(QStringLiteral("segA"))[1];
  EXPECT_EQ(second.index, 3);
  EXPECT_EQ(second.address, 0xC6120301u);
  EXPECT_EQ(second.description, "lab3 (veth)");
  EXPECT_EQ(second.operStatus, 2);
  EXPECT_TRUE(second.gone);

  for (const char* bad :
       {R"({"adapters":7})", R"({"adapters":[{"index":0}]})",
        R"({"adapters":[{"address":"198.18.0.1","description":"x","gone":false,"index":16,"status":1}]})",
        R"({"adapters":[{"address":"no","description":"x","gone":false,"index":0,"status":1}]})"})
    view.OnMessage("kelo/segA/adapters", bad);
  EXPECT_EQ(view.Malformed(), 4u);
  EXPECT_EQ(view.Adapters().at(QStringLiteral("segA")).size(), 2u);

  view.OnMessage("kelo/segA/adapters", QByteArray());  // the retained list removed
  EXPECT_TRUE(view.Adapters().empty());
  EXPECT_EQ(changed, (QStringList{"segA", "segA"}));
}

// A unit payload of exactly `bytes`, its text padded to reach that size.
QByteArray PayloadOfSize(qsizetype bytes) {
  FleetUnit unit = SampleUnit();
  unit.text.clear();
  const qsizetype bare = Payload(unit).size();
  unit.text.assign(static_cast<std::size_t>(bytes - bare), 'x');
  return Payload(unit);
}

TEST(FleetViewTest, OversizedMessagesAreMalformedAndWhatIsBeyondTheLimitsIsCountedAndToldOnce) {
  FleetView view(QStringLiteral("kelo"), FleetLimits{2, 3});
  int told = 0;
  QObject::connect(&view, &FleetView::limitReached, [&] { ++told; });

  const QByteArray largest = PayloadOfSize(FleetView::kMaxPayloadBytes);
  ASSERT_EQ(largest.size(), FleetView::kMaxPayloadBytes);
  view.OnMessage("kelo/segA/units/192.0.2.20", largest);
  EXPECT_EQ(view.Units().size(), 1u);
  view.OnMessage("kelo/segA/units/192.0.2.21", PayloadOfSize(FleetView::kMaxPayloadBytes + 1));
  view.OnMessage("kelo/segA/status", R"({"state":"online","pad":")" + QByteArray(600 * 1024, 'x') + "\"}");
  EXPECT_EQ(view.Malformed(), 2u);
  EXPECT_EQ(view.Units().size(), 1u);
  EXPECT_TRUE(view.Scanners().empty());

  // Two scanners at most: a third is dropped whichever message names it first.
  view.OnMessage("kelo/segB/status", R"({"state":"online"})");
  view.OnMessage("kelo/segC/status", R"({"state":"online"})");
  view.OnMessage("kelo/segC/units/192.0.2.20", Payload(SampleUnit(0xC0000214)));
  // Three units at most: a fourth is dropped, an update of a known one and a clear still go through.
  view.OnMessage("kelo/segB/units/192.0.2.20", Payload(SampleUnit(0xC0000214)));
  view.OnMessage("kelo/segB/units/192.0.2.21", Payload(SampleUnit(0xC0000215)));
  view.OnMessage("kelo/segB/units/192.0.2.22", Payload(SampleUnit(0xC0000216)));
  FleetUnit update = SampleUnit(0xC0000214);
  update.silent = true;
  view.OnMessage("kelo/segB/units/192.0.2.20", Payload(update));
  EXPECT_EQ(view.BeyondLimits(), 3u);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(view.Units().size(), 3u);
  EXPECT_EQ(view.Scanners().size(), 1u);
  EXPECT_FALSE(view.Scanners().contains(QStringLiteral("segC")));
  EXPECT_TRUE(view.Units().at({QStringLiteral("segB"), 0xC0000214}).silent);
  view.OnMessage("kelo/segB/units/192.0.2.21", QByteArray());
  view.OnMessage("kelo/segB/units/192.0.2.22", Payload(SampleUnit(0xC0000216)));
  EXPECT_EQ(view.Units().size(), 3u);
  EXPECT_EQ(view.BeyondLimits(), 3u);
}

QByteArray Status(const char* state, const char* instance, const char* runStarted = nullptr) {
  QJsonObject status{{"state", state}, {"scanner", "segA"}};
  if (instance) status.insert("instance", instance);
  if (runStarted) status.insert("runStarted", runStarted);
  return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

// Two processes under one name: the clash is told once, and the name stays online until the last of
// them has gone offline. Statuses without an instance (older scanners) work as before.
TEST(FleetViewTest, InstancesUnderOneNameClashAndTheNameStaysOnlineWhileOneIs) {
  struct Step {
    QByteArray status;
    bool online;
    bool clash;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<QString> expected;  // what the view told, in order
  };
  const Case cases[] = {
      {"second instance, then each leaves",
       {{Status("online", "A"), true, false},
        {Status("online", "B"), true, true},
        {Status("online", "A"), true, true},
        {Status("offline", "B"), true, false},
        {Status("offline", "A"), false, false}},
       {"online", "clash", "offline"}},
      {"the first leaves first",
       {{Status("online", "A"), true, false},
        {Status("online", "B"), true, true},
        {Status("offline", "A"), true, false},
        {Status("offline", "B"), false, false}},
       {"online", "clash", "offline"}},
      {"an unknown instance's offline",
       {{Status("online", "A"), true, false}, {Status("offline", "C"), true, false}},
       {"online"}},
      {"reconnects of one instance",
       {{Status("online", "A"), true, false},
        {Status("online", "A"), true, false},
        {Status("offline", "A"), false, false},
        {Status("online", "A"), true, false}},
       {"online", "offline", "online"}},
      {"no instance",
       {{Status("online", nullptr), true, false}, {Status("offline", nullptr), false, false}},
       {"online", "offline"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FleetView view(QStringLiteral("kelo"));
    std::vector<QString> told;
    QObject::connect(&view, &FleetView::scannerOnline, [&](const QString&) { told.push_back("online"); });
    QObject::connect(&view, &FleetView::scannerOffline, [&](const QString&) { told.push_back("offline"); });
    QObject::connect(&view, &FleetView::scannerClash, [&](const QString&) { told.push_back("clash"); });
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      view.OnMessage("kelo/segA/status", c.steps[i].status);
      const FleetScanner& scanner = view.Scanners().at(QStringLiteral("segA"));
      EXPECT_EQ(scanner.online, c.steps[i].online);
      EXPECT_EQ(scanner.Clash(), c.steps[i].clash);
    }
    EXPECT_EQ(told, c.expected);
    EXPECT_EQ(view.Malformed(), 0u);
  }
  FleetView view(QStringLiteral("kelo"));
  view.OnMessage("kelo/segA/status", R"({"state":"online","instance":7})");
  view.OnMessage("kelo/segA/status", R"({"state":"online","runStarted":"soon"})");
  view.OnMessage("kelo/segA/status", Status("online", std::string(129, 'i').c_str()));
  EXPECT_EQ(view.Malformed(), 3u);
  // A flood of instances under one name is one clash, held in bounded memory.
  for (int i = 0; i < 1000; ++i)
    view.OnMessage("kelo/segB/status", Status("online", std::to_string(i).c_str()));
  EXPECT_TRUE(view.Scanners().at(QStringLiteral("segB")).Clash());
  EXPECT_LE(view.Scanners().at(QStringLiteral("segB")).liveInstances.size(), kMaxLiveInstances);
}

// Units left retained by a scanner's earlier run are stale, whether they arrive before or after its
// status; a unit heard in the current run is not, and a restart makes what it has not heard again stale.
TEST(FleetViewTest, UnitsHeardBeforeTheScannersRunStartedAreStale) {
  FleetView view(QStringLiteral("kelo"));
  std::vector<std::pair<std::uint32_t, bool>> told;
  QObject::connect(&view, &FleetView::unitChanged,
                   [&](const FleetRow& row) { told.emplace_back(row.unit.unitAddress, row.stale); });
  FleetUnit earlier = SampleUnit(0xC0000214);  // last heard 20:21:15.769 UTC
  FleetUnit current = SampleUnit(0xC0000215);
  current.lastHeard =
      QDateTime::fromString(QStringLiteral("2026-12-15T21:00:00.000+00:00"), Qt::ISODateWithMs);

  view.OnMessage("kelo/segA/units/192.0.2.20", Payload(earlier));
  view.OnMessage("kelo/segA/status", Status("online", "A", "2026-12-15T21:30:00.000+01:00"));
  view.OnMessage("kelo/segA/units/192.0.2.21", Payload(current));
  view.OnMessage("kelo/segB/units/192.0.2.20", Payload(earlier));  // no status: nothing to compare with
  EXPECT_EQ(told, (std::vector<std::pair<std::uint32_t, bool>>{
                      {0xC0000214, false}, {0xC0000214, true}, {0xC0000215, false}, {0xC0000214, false}}));
  EXPECT_TRUE(view.IsStale(QStringLiteral("segA"), earlier));
  EXPECT_FALSE(view.IsStale(QStringLiteral("segA"), current));

  told.clear();
  view.OnMessage("kelo/segA/status", Status("online", "A", "2026-12-15T21:00:00.001+00:00"));  // restarted
  EXPECT_EQ(told, (std::vector<std::pair<std::uint32_t, bool>>{{0xC0000215, true}}));
  told.clear();
  view.OnMessage("kelo/segA/status", Status("offline", "A"));
  view.OnMessage("kelo/segA/status", Status("online", nullptr));  // an older scanner: no run start
  EXPECT_EQ(told, (std::vector<std::pair<std::uint32_t, bool>>{{0xC0000214, false}, {0xC0000215, false}}));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the publisher's flush timer needs one
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
