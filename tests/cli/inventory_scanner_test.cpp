// The real program's terminal mode with an inventory, on a test network: units remembered across runs,
// the expected ones missing, inventory events for --on-event, and inventory files that cannot be kept.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "announcement_bytes.h"
#include "child_process.h"
#include "lab.h"
#include "private_namespace.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::ChildProcess;
using kelo::netns::Lab;

constexpr std::uint32_t kUnitA = 0xC0000214;  // 192.0.2.20
constexpr std::string_view kTextA = "Woohoo KELO-3000:unit A:";

std::vector<QJsonObject> JsonLines(const std::string& output) {
  std::vector<QJsonObject> events;
  for (const QByteArray& line : QByteArray::fromStdString(output).split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    events.push_back(document.object());
  }
  return events;
}

std::vector<QJsonObject> Events(const std::vector<QJsonObject>& all, const char* name) {
  std::vector<QJsonObject> found;
  for (const QJsonObject& event : all)
    if (event.value("event") == name) found.push_back(event);
  return found;
}

// The output line of the only event named `name`, its line end included.
std::string LineOf(const std::string& output, const char* name) {
  const std::string key = std::string(R"("event":")") + name + '"';
  std::string found;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end + 1 - start);
    if (line.find(key) != std::string::npos) found += line;
  }
  return found;
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

class InventoryScannerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(dir_.isValid());
    lab_ = std::make_unique<Lab>();
    lab_->AddAdapter();
  }
  void TearDown() override { lab_.reset(); }

  // Starts `argv` (the program, maybe behind a wrapper) on the scanner host and waits until the program
  // listens on the adapter.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv) {
    auto program = std::make_unique<ChildProcess>(argv);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (lab_->CountScannerUdpSockets(kelo::netns::kAnnouncePort) < 1) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not start listening: " << program->ErrorOutput();
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return program;
  }

  // `keloscanner inventory ...` on the file at `path`, to its end; its exit status.
  int InventoryVerb(const std::vector<std::string>& words, const QString& path) {
    std::vector<std::string> argv = {KELOSCANNER_PATH, "inventory"};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.insert(argv.end(), {"--inventory", path.toStdString()});
    ChildProcess verb(argv);
    const std::optional<int> status = verb.Wait(10s);
    EXPECT_EQ(status, 0) << verb.ErrorOutput();
    return status.value_or(-1);
  }

  QTemporaryDir dir_;
  std::unique_ptr<Lab> lab_;
};

// A first run on a fresh file calls the unit heard new and tells an --on-event command so; the next run
// knows it, and waits for a unit marked expected in between: missing in an event and in the summary.
TEST_F(InventoryScannerTest, RemembersUnitsAcrossRunsAndNamesTheMissingExpectedOnes) {
  const QString inventory = dir_.filePath("inventory.sqlite");
  const QString script = dir_.filePath("on-event.sh");
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"(#!/bin/sh
cat > "$1.$KELO_EVENT.line"
printf '%s\n' "$KELO_EVENT" "$KELO_UNIT_ADDRESS" "$KELO_SERIAL" "$KELO_UNIT_ID" > "$1.$KELO_EVENT.environment"
)");
  file.close();
  ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString got = dir_.filePath("got");

  auto first = Start({KELOSCANNER_PATH, "--json", "--inventory", inventory.toStdString(), "--duration", "1.5",
                      "--on-event", ("'" + script + "' '" + got + "'").toStdString()});
  lab_->UnitSender(0).Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
  ASSERT_EQ(first->Wait(5s), 0) << first->ErrorOutput();
  EXPECT_EQ(first->ErrorOutput(), "");
  const std::vector<QJsonObject> firstEvents = JsonLines(first->Output());
  const std::vector<QJsonObject> news = Events(firstEvents, "unitNew");
  ASSERT_EQ(news.size(), 1u) << first->Output();
  EXPECT_EQ(news[0].value("serialNumber"), 100);
  EXPECT_EQ(news[0].value("unitId"), 1);
  EXPECT_EQ(news[0].value("unitAddress"), "192.0.2.20");
  ASSERT_FALSE(firstEvents.empty());
  EXPECT_EQ(firstEvents.back().value("missing"), QJsonArray()) << "an inventory with nothing expected";

  // The command got the very line standard output has, and the unit in its environment.
  EXPECT_EQ(FileBytes(got + ".unitNew.line").toStdString(), LineOf(first->Output(), "unitNew"));
  EXPECT_EQ(FileBytes(got + ".unitNew.environment"), "unitNew\n192.0.2.20\n100\n1\n");

  ASSERT_EQ(InventoryVerb({"expect", "300/5"}, inventory), 0);
  auto second = Start({KELOSCANNER_PATH, "--json", "--inventory", inventory.toStdString(), "--silence", "0.5",
                       "--duration", "1.5"});
  lab_->UnitSender(0).Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
  ASSERT_EQ(second->Wait(5s), 0) << second->ErrorOutput();
  EXPECT_EQ(second->ErrorOutput(), "");
  const std::vector<QJsonObject> secondEvents = JsonLines(second->Output());
  EXPECT_TRUE(Events(secondEvents, "unitNew").empty()) << second->Output();
  const std::vector<QJsonObject> missing = Events(secondEvents, "unitMissing");
  ASSERT_EQ(missing.size(), 1u) << second->Output();
  EXPECT_EQ(missing[0].value("serialNumber"), 300);
  EXPECT_EQ(missing[0].value("unitId"), 5);
  EXPECT_TRUE(missing[0].value("lastHeard").isNull());
  ASSERT_FALSE(secondEvents.empty());
  const QJsonObject summary = secondEvents.back();
  EXPECT_EQ(summary.value("event"), "summary");
  EXPECT_EQ(summary.value("missing"), (QJsonArray{QJsonObject{{"lastAddress", QJsonValue::Null},
                                                              {"lastHeard", QJsonValue::Null},
                                                              {"serialNumber", 300},
                                                              {"unitId", 5}}}));
}

// A file that cannot be kept: the scan goes on and ends as always, the inventory's failure said once on
// standard error and once as an inventoryError line, and nothing stored is changed.
TEST_F(InventoryScannerTest, AnInventoryThatCannotBeKeptLeavesTheScanAlone) {
  struct FaultCase {
    const char* name;
    // Makes the file (or the folder's mount) at `folder`/inventory.sqlite unusable; empty when it cannot.
    std::function<void(const QString& path)> breakFile;
    // The program with its options, maybe behind a wrapper that takes the folder first.
    std::vector<std::string> wrapper;
    const char* reason;  // a part of the reason
    bool fileUnchanged;
  };
  // A private mount namespace in which the folder is a read-only bind of itself, or a tmpfs of one page.
  const std::vector<std::string> readOnly = {
      "unshare",
      "--mount",
      "--propagation",
      "private",
      "sh",
      "-c",
      R"(mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" || exit 99; exec "$@")"};
  const std::vector<std::string> fullDisk = {
      "unshare",
      "--mount",
      "--propagation",
      "private",
      "sh",
      "-c",
      R"(mount -t tmpfs -o size=4k kelo-full "$0" || exit 99; exec "$@")"};
  const FaultCase cases[] = {
      {"corrupt",
       [](const QString& path) {
         QFile junk(path);
         ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
         junk.write(QByteArray("no database here. ").repeated(400));
       },
       {},
       "not a database",
       true},
      // PRAGMA user_version is the big-endian number at offset 60 of the file's header.
      {"newer_schema",
       [this](const QString& path) {
         ASSERT_EQ(InventoryVerb({"expect", "1/1"}, path), 0);
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         ASSERT_TRUE(file.seek(60));
         ASSERT_EQ(file.write(QByteArray("\0\0\0\x63", 4)), 4);
       },
       {},
       "newer version",
       true},
      {"read_only_mount",
       [this](const QString& path) {
         ASSERT_EQ(InventoryVerb({"expect", "1/1"}, path), 0);
       },
       readOnly, "read-only", true},
      {"full_disk", [](const QString&) {}, fullDisk, "full", false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("inventory.sqlite");
    c.breakFile(path);
    const QByteArray before = FileBytes(path);

    std::vector<std::string> argv = c.wrapper;
    if (!argv.empty()) argv.push_back(folder.path().toStdString());
    argv.insert(argv.end(),
                {KELOSCANNER_PATH, "--json", "--inventory", path.toStdString(), "--duration", "1"});
    auto scanner = Start(argv);
    lab_->UnitSender(0).Send(AnnouncementBytes(kTextA, kUnitA, 100, 1));
    const std::optional<int> status = scanner->Wait(5s);
    if (status == 99) GTEST_SKIP() << "no mount namespace here: " << scanner->ErrorOutput();
    EXPECT_EQ(status, 0) << scanner->ErrorOutput();

    const std::vector<QJsonObject> events = JsonLines(scanner->Output());
    const std::vector<QJsonObject> heard = Events(events, "announcement");
    ASSERT_EQ(heard.size(), 1u) << scanner->Output();
    EXPECT_EQ(heard[0].value("unitAddress"), "192.0.2.20");
    EXPECT_TRUE(Events(events, "unitNew").empty()) << scanner->Output();
    const std::vector<QJsonObject> errors = Events(events, "inventoryError");
    ASSERT_EQ(errors.size(), 1u) << scanner->Output();
    EXPECT_EQ(errors[0].value("path"), path);
    const QString reason = errors[0].value("reason").toString();
    EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
    EXPECT_FALSE(errors[0].value("time").toString().isEmpty());
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events.back().contains("missing")) << "no inventory, no missing units";

    const std::string expected =
        "keloscanner: the inventory " + path.toStdString() + " is not kept: " + reason.toStdString() + "\n";
    EXPECT_EQ(scanner->ErrorOutput(), expected);
    if (c.fileUnchanged) {
      EXPECT_EQ(FileBytes(path), before);
    }
  }
}

}  // namespace
