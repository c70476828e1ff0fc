// The inventory of one scan: the store on its own thread under the tracker, on a real file in a
// temporary folder, over the scan core on the fake engine and clock.
#include "inventory_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "inventory_fixture.h"
#include "scan_state_rig.h"

namespace {

constexpr UnitKey kBoiler{12345, 7};
constexpr UnitKey kPump{44, 0};
constexpr std::uint32_t kA = 0xC0000214;  // 192.0.2.20

// Lets the event loop run until `done` holds or 10 s pass; whether it held.
template <typename Condition>
bool Eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A scan on one record (198.18.0.1, lab0) with the inventory at `path`.
class InventoriedScan {
 public:
  explicit InventoriedScan(const QString& path, int retentionDays = 0)
      : rig({{htonl(0xC6120001), "lab0 (veth)", 1}}) {
    rig.engine.clock = [this] { return rig.core->Now(); };
    session = std::make_unique<InventorySession>(*rig.core, InventoryChoice{true, path, retentionDays});
    QObject::connect(session.get(), &InventorySession::eventsReported,
                     [this](const std::vector<InventoryEvent>& batch) {
                       for (const InventoryEvent& event : batch) events.push_back(event.kind);
                     });
  }

  void Hear(long atMs, UnitKey key) {
    const std::string text = "Woohoo KELO:" + std::to_string(key.serialNumber) + ":";
    rig.engine.Send(0, Announcement{text, kA, key.serialNumber, key.unitId, {}});
    rig.TickAt(atMs);
  }

  ScanStateRig rig;
  std::unique_ptr<InventorySession> session;
  std::vector<InventoryEvent::Kind> events;
};

qint64 Count(const QString& path, const QString& sql) {
  return RawValue(path, sql).toLongLong();
}

TEST(InventorySessionTest, EachReportReachesTheFileWhileTheScanGoesOn) {
  TemporaryInventory file;
  InventoriedScan scan(file.Path());
  ASSERT_EQ(scan.session->Error(), QString());
  scan.Hear(500, kBoiler);
  EXPECT_EQ(scan.events, std::vector{InventoryEvent::Kind::UnitNew});
  // Written on the store's thread, seen from another connection while the session still runs.
  EXPECT_TRUE(Eventually([&] {
    return Count(file.Path(), QStringLiteral("SELECT announcements FROM unit WHERE serial = 12345")) == 1;
  }));
  EXPECT_TRUE(
      Eventually([&] { return Count(file.Path(), QStringLiteral("SELECT COUNT(*) FROM event")) == 1; }));
  // The last report before the session ends is written when it ends.
  scan.Hear(1000, kBoiler);
  scan.session.reset();
  EXPECT_EQ(Count(file.Path(), QStringLiteral("SELECT announcements FROM unit WHERE serial = 12345")), 2);
}

// What the user marks in one run is there in the next, and the tracker follows it at once.
TEST(InventorySessionTest, MarksNotesAndForgettingSurviveReopening) {
  TemporaryInventory file;
  {
    InventoriedScan scan(file.Path());
    scan.Hear(500, kBoiler);
    scan.Hear(600, kPump);
    const std::array<UnitKey, 1> boiler{kBoiler};
    const std::array<UnitKey, 1> pump{kPump};
    QSignalSpy changed(scan.session.get(), &InventorySession::standingChanged);
    scan.session->SetExpected(boiler, true);
    scan.session->SetNote(kBoiler, QStringLiteral("boiler room"));
    scan.session->Forget(pump);
    EXPECT_EQ(changed.count(), 3);
    ASSERT_TRUE(scan.session->Standing(kBoiler));
    EXPECT_TRUE(scan.session->Standing(kBoiler)->expected);
    EXPECT_FALSE(scan.session->Standing(kPump));
  }
  InventoriedScan again(file.Path());
  ASSERT_EQ(again.session->Error(), QString());
  const std::optional<UnitStanding> boiler = again.session->Standing(kBoiler);
  ASSERT_TRUE(boiler);
  EXPECT_TRUE(boiler->expected);
  EXPECT_EQ(boiler->note, "boiler room");
  EXPECT_FALSE(boiler->newThisRun);
  EXPECT_FALSE(again.session->Standing(kPump));
  // Not heard in this run yet: the expected boiler is listed as missing.
  ASSERT_EQ(again.session->MissingUnits().size(), 1u);
  EXPECT_EQ(again.session->MissingUnits()[0].key, kBoiler);
  again.Hear(500, kPump);
  EXPECT_EQ(again.events, std::vector{InventoryEvent::Kind::UnitNew});
}

// A file that cannot be kept: one `failed` naming it, nothing stored overwritten, the scan goes on.
TEST(InventorySessionTest, AFileThatCannotBeOpenedFailsOnceAndTheScanGoesOn) {
  struct Case {
    const char* name;
    QByteArray junk;     // the file's bytes; empty: a newer version's inventory
    const char* reason;  // a part of the message
  };
  const Case cases[] = {{"corrupt", QByteArray("not a database at all. ").repeated(300), "not a database"},
                        {"newer version", {}, "newer version"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryInventory file;
    if (c.junk.isEmpty()) {
      { InventoriedScan scan(file.Path()); }
      RawValue(file.Path(), QStringLiteral("PRAGMA user_version = 99"));
    } else {
      QFile junk(file.Path());
      ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
      junk.write(c.junk);
    }
    const QByteArray before = [&] {
      QFile stored(file.Path());
      return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
    }();

    InventoriedScan scan(file.Path());
    QSignalSpy failed(scan.session.get(), &InventorySession::failed);
    const std::string error = scan.session->Error().toStdString();
    EXPECT_TRUE(error.starts_with("the inventory " + file.Path().toStdString() + " is not kept")) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(scan.session->Path(), file.Path());
    EXPECT_EQ(
        scan.session->Error(),
        QStringLiteral("the inventory %1 is not kept: %2").arg(file.Path(), scan.session->ErrorReason()));
    ASSERT_TRUE(Eventually([&] { return failed.count() >= 1; }));
    EXPECT_EQ(failed.at(0).at(0).toString().toStdString(), error);
    EXPECT_FALSE(scan.session->Standing(kBoiler));

    // The scan hears on, with nothing to compare with.
    const QList<AcceptedAnnouncement> heard =
        scan.rig.Hear(0, Announcement{"Woohoo", kA, kBoiler.serialNumber, kBoiler.unitId, {}});
    EXPECT_EQ(heard.size(), 1);
    EXPECT_TRUE(scan.events.empty());
    EXPECT_TRUE(scan.session->MissingUnits().empty());
    scan.session.reset();
    EXPECT_EQ(failed.count(), 1);
    QFile stored(file.Path());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before) << "the file is left as it was";
  }
}

// A write that fails mid-run (here the file refuses every new event, as a full disk would): one `failed`,
// nothing more written, and the tracker goes on telling the run's events.
TEST(InventorySessionTest, AWriteFailingMidRunFailsOnceAndStopsWriting) {
  TemporaryInventory file;
  InventoriedScan scan(file.Path());
  QSignalSpy failed(scan.session.get(), &InventorySession::failed);
  scan.Hear(500, kBoiler);
  ASSERT_TRUE(
      Eventually([&] { return Count(file.Path(), QStringLiteral("SELECT COUNT(*) FROM event")) == 1; }));
  RawValue(file.Path(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON event BEGIN "
                                       "SELECT RAISE(ABORT, 'database or disk is full'); END"));

  scan.Hear(1000, {1, 1});
  ASSERT_TRUE(Eventually([&] { return failed.count() >= 1; }));
  const std::string error = failed.at(0).at(0).toString().toStdString();
  EXPECT_TRUE(error.starts_with("the inventory " + file.Path().toStdString() + " is not kept")) << error;
  EXPECT_NE(error.find("full"), std::string::npos) << error;
  EXPECT_EQ(scan.session->Error().toStdString(), error);
  EXPECT_EQ(scan.session->ErrorReason(), QStringLiteral("database or disk is full"));

  // Heard again, and a new unit with no event to refuse: written no more.
  RawValue(file.Path(), QStringLiteral("DROP TRIGGER refuse"));
  scan.Hear(1500, kBoiler);
  scan.Hear(2000, {2, 2});
  const std::array<UnitKey, 1> boiler{kBoiler};
  scan.session->SetExpected(boiler, true);
  EXPECT_EQ(scan.events, (std::vector{InventoryEvent::Kind::UnitNew, InventoryEvent::Kind::UnitNew,
                                      InventoryEvent::Kind::UnitNew}));
  EXPECT_TRUE(scan.session->Standing(kBoiler)->expected);
  scan.session.reset();
  EXPECT_EQ(failed.count(), 1);
  EXPECT_EQ(Count(file.Path(), QStringLiteral("SELECT COUNT(*) FROM unit")), 1);
  EXPECT_EQ(Count(file.Path(), QStringLiteral("SELECT announcements FROM unit")), 1);
  EXPECT_EQ(Count(file.Path(), QStringLiteral("SELECT expected FROM unit")), 0);
}

}  // namespace
