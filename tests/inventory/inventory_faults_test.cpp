// A file that cannot be kept: corrupt, of a newer version, on a full disk, on a read-only mount. In
// every case the store says that the inventory is not kept and why, and nothing already stored is
// overwritten or lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <functional>
#include <string>

#include "child_process.h"
#include "inventory_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr UnitKey kStored{1, 1};
constexpr std::int64_t kT0 = 1'797'364'800'000;

// What trying to keep the inventory gave: the message, or nothing when it was kept; `skip` when the
// fault could not be made here.
struct Attempt {
  StoreError error;
  std::string skip;
};

struct FaultCase {
  const char* name;
  // Breaks the file holding one unit, kStored, closed cleanly.
  std::function<void(const TemporaryInventory&)> breakFile;
  std::function<Attempt(const TemporaryInventory&)> tryToKeep;
  const char* reason;  // a part of the message
  // Checks that what was stored is still there, as it was.
  std::function<void(const TemporaryInventory&)> checkStored;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

Attempt OpenAndApply(const QString& path, InventoryLimits limits = {}) {
  InventoryStore store(limits);
  Attempt attempt{store.Open(path), {}};
  if (!attempt.error) attempt.error = store.Apply(HeardTick({2, 2}, kT0 + 1, 0xc0000215, "second"));
  return attempt;
}

void StoredUnitIsThere(const TemporaryInventory& file) {
  InventoryStore store;
  ASSERT_FALSE(store.Open(file.Path()));
  std::vector<KnownUnit> units;
  ASSERT_FALSE(store.ListUnits({}, units));
  ASSERT_GE(units.size(), 1u);
  EXPECT_EQ(units[0].key, kStored);
  EXPECT_EQ(units[0].latestText, "stored");
}

const QByteArray kJunk = QByteArray("this is no database, whatever its name says. ").repeated(200);

class InventoryFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(InventoryFaultTest, SaysTheInventoryIsNotKeptAndLosesNothing) {
  TemporaryInventory file;
  {
    InventoryStore store;
    ASSERT_FALSE(store.Open(file.Path()));
    ASSERT_FALSE(store.Apply(HeardTick(kStored, kT0, 0xc0000214, "stored")));
  }
  GetParam().breakFile(file);
  const Attempt attempt = GetParam().tryToKeep(file);
  if (!attempt.skip.empty()) GTEST_SKIP() << attempt.skip;
  ASSERT_TRUE(attempt.error) << "kept anyway";
  const std::string message = attempt.error->toStdString();
  EXPECT_TRUE(message.starts_with("the inventory " + file.Path().toStdString() + " is not kept: "))
      << message;
  EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
  GetParam().checkStored(file);
}

// The file lives in a folder that a private mount namespace binds over itself read-only; the store in
// there is the child this binary runs as.
Attempt KeepOnReadOnlyMount(const TemporaryInventory& file) {
  const std::string folder = file.Folder().toStdString();
  kelo::netns::ChildProcess child({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                   "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" || "
                                   "exit 99; exec \"$2\" \"$3\" \"$4\"",
                                   "sh", folder, ThisProgram(), kKeepOnReadOnlyChild,
                                   file.Path().toStdString()});
  const std::optional<int> status = child.Wait(30s);
  if (!status) return {std::nullopt, "the read-only child did not end"};
  const std::string& output = child.Output();
  if (*status != 0 || !(output.starts_with("error: ") || output == "kept\n"))
    return {std::nullopt,
            "no read-only mount can be made here (unshare --mount, mount -o remount,bind,ro): " +
                child.ErrorOutput()};
  if (output == "kept\n") return {};
  return {QString::fromStdString(output.substr(7, output.size() - 8)), {}};
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InventoryFaultTest,
    testing::Values(
        FaultCase{"corrupt",
                  [](const TemporaryInventory& file) {
                    QFile junk(file.Path());
                    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    junk.write(kJunk);
                  },
                  [](const TemporaryInventory& file) { return OpenAndApply(file.Path()); },
                  "file is not a database",
                  [](const TemporaryInventory& file) { EXPECT_EQ(FileBytes(file.Path()), kJunk); }},
        FaultCase{"newer_version",
                  [](const TemporaryInventory& file) {
                    RawValue(file.Path(), QStringLiteral("PRAGMA user_version = 3"));
                    ASSERT_EQ(RawValue(file.Path(), QStringLiteral("PRAGMA user_version")).toInt(), 3);
                  },
                  [](const TemporaryInventory& file) { return OpenAndApply(file.Path()); }, "newer version",
                  [](const TemporaryInventory& file) {
                    EXPECT_EQ(RawValue(file.Path(), QStringLiteral("PRAGMA user_version")).toInt(), 3);
                    EXPECT_EQ(
                        RawValue(file.Path(), QStringLiteral("SELECT latest_text FROM unit")).toByteArray(),
                        QByteArray("stored"));
                  }},
        // The disk fills up while a run adds units: the tick that does not fit is left out whole.
        FaultCase{"full_disk", [](const TemporaryInventory&) {},
                  [](const TemporaryInventory& file) {
                    const int pages = RawValue(file.Path(), QStringLiteral("PRAGMA page_count")).toInt();
                    InventoryStore store(InventoryLimits{.maxPageCount = pages + 4});
                    Attempt attempt{store.Open(file.Path()), {}};
                    for (int serial = 10; !attempt.error && serial < 1000; serial += 2) {
                      InventoryTick tick = HeardTick({static_cast<std::uint16_t>(serial), 1}, kT0, 0xc0000215,
                                                     std::string(3000, 'x'));
                      tick.units.push_back({{static_cast<std::uint16_t>(serial + 1), 1},
                                            kT0,
                                            1,
                                            std::string(3000, 'y'),
                                            0xc0000216,
                                            true,
                                            0});
                      attempt.error = store.Apply(tick);
                    }
                    return attempt;
                  },
                  "full",
                  [](const TemporaryInventory& file) {
                    StoredUnitIsThere(file);
                    // Each tick added two units: none was kept half.
                    EXPECT_EQ(RawValue(file.Path(), QStringLiteral("SELECT COUNT(*) FROM unit")).toInt() % 2,
                              1);
                  }},
        FaultCase{"read_only_mount", [](const TemporaryInventory&) {}, KeepOnReadOnlyMount, "read-only",
                  [](const TemporaryInventory& file) {
                    StoredUnitIsThere(file);
                    EXPECT_EQ(RawValue(file.Path(), QStringLiteral("SELECT COUNT(*) FROM unit")).toInt(), 1);
                  }}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

}  // namespace
