#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "fake_scan_engine.h"
#include "fake_scan_timers.h"
#include "list_commands.h"
#include "wired_lists.h"

namespace {

constexpr std::int64_t kWallMs = FakeScanTimers::kWallStartMs;

Announcement Unit(std::uint32_t unitAddress, int serial, int unitId, std::string text,
                  std::int64_t receivedWallMs = kWallMs) {
  return Announcement{std::move(text), unitAddress, serial, unitId, {receivedWallMs, 0}};
}

// An ISO 8601 time with milliseconds and an offset, in ms since 1970; -1 for any other text.
std::int64_t IsoMs(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
  if (!form.match(text).hasMatch()) return -1;
  return QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Records of an RFC 4180 text: fields split at commas outside quotes, quotes undoubled, records ending in
// CRLF.
QList<QStringList> ParseCsv(const QString& text) {
  QList<QStringList> records;
  QStringList record;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        field += c;
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',') {
      record << field;
      field.clear();
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      record << field;
      records << record;
      record.clear();
      field.clear();
      ++i;
    } else {
      field += c;
    }
  }
  return records;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A message list of three rows over two adapters, in a view with its commands.
struct ListRig {
  ListRig() {
    // Receive times a second and a minute apart, one read before the row above it.
    lists.rig.Hear(0, Unit(0xC0000214, 10417, 1, "Woohoo Pump, \"north\":", kWallMs + 1250));
    lists.rig.Hear(1, Unit(0xC6336407, 20533, 2, "Woohoo Valve\r\nBank:", kWallMs + 999));
    lists.rig.Hear(0, Unit(0xC0000214, 65535, 255, "Woohoo caf\u00e9:", kWallMs + 61'007));
    view.setModel(&log);
    commands = new ListCommands(
        &view, true, LogKind::Messages, [this](LogExporter& e) { return log.Export(e); }, "messages");
  }
  WiredLists lists{{{htonl(0xC6120001), "eth0", 1}, {htonl(0xC6120101), "eth1", 1}}};
  UnitLogModel& log = lists.messages;
  QTableView view;
  ListCommands* commands;
};

}  // namespace

class ListCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void copySelectedRowsInViewOrder();
  void adapterRowsCopyTheStatusShown();
  void csvSaveParsesBack();
  void jsonLinesSaveParsesBack();
  void foundUnitsSaveTheirLife_data();
  void foundUnitsSaveTheirLife();
  void failingSaveLeavesNoFile_data();
  void failingSaveLeavesNoFile();
};

void ListCommandsTest::copySelectedRowsInViewOrder() {
  ListRig rig;
  rig.view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&rig.view));
  // Selected bottom first: the copy still follows the view's order.
  rig.view.selectionModel()->select(rig.log.index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  rig.view.selectionModel()->select(rig.log.index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  rig.view.setFocus();
  QTest::keyClick(&rig.view, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(),
           QString::fromUtf8("Woohoo caf\u00e9:\t192.0.2.20\t65535\t255\n"
                             "Woohoo Pump, \"north\":\t192.0.2.20\t10417\t1\n"));
  // The same unit twice: its address once.
  QCOMPARE(ListCommands::SelectedUnitAddresses(rig.view), QStringLiteral("192.0.2.20"));
  // A text's line break shows as an escape, so every row stays one line.
  QCOMPARE(ListCommands::AllLines(rig.view).count(QLatin1Char('\n')), 3);
}

// An adapter row copies as address, description and the status its row shows, "Gone" included.
void ListCommandsTest::adapterRowsCopyTheStatusShown() {
  WiredLists lists(
      {{htonl(0xC6120001), "eth0", 1}, {htonl(0xC6120101), "eth1", 2}, {htonl(0xC6120201), "eth2", 1}});
  lists.rig.engine.gone[2] = true;
  lists.rig.engine.changes = {{AdapterChange::Kind::Gone, 2}};
  lists.rig.Tick();
  QTableView view;
  view.setModel(&lists.adapters);
  new ListCommands(&view, false, LogKind::Messages, {}, {});
  QCOMPARE(ListCommands::AllLines(view), QStringLiteral("198.18.2.1\teth2\tGone\n"
                                                        "198.18.1.1\teth1\tDown\n"
                                                        "198.18.0.1\teth0\tUp\n"));
}

void ListCommandsTest::csvSaveParsesBack() {
  ListRig rig;
  QTemporaryDir dir;
  const QString path = dir.filePath("log.csv");
  QString error;
  QVERIFY2(rig.commands->SaveTo(path, &error), qPrintable(error));
  const QByteArray bytes = ReadAll(path);
  QVERIFY(bytes.endsWith("\r\n"));
  QList<QStringList> records = ParseCsv(QString::fromUtf8(bytes));
  QCOMPARE(records.size(), 4);
  QCOMPARE(records[0], (QStringList{"received", "adapter", "adapterAddress", "text", "unitAddress",
                                    "serialNumber", "unitId"}));
  QCOMPARE(IsoMs(records[1].takeFirst()), kWallMs + 61'007);
  QCOMPARE(records[1], (QStringList{"0", "198.18.0.1", QString::fromUtf8("Woohoo caf\u00e9:"), "192.0.2.20",
                                    "65535", "255"}));
  QCOMPARE(IsoMs(records[2].takeFirst()), kWallMs + 999);
  QCOMPARE(records[2],
           (QStringList{"1", "198.18.1.1", "Woohoo Valve\r\nBank:", "198.51.100.7", "20533", "2"}));
  QCOMPARE(IsoMs(records[3].takeFirst()), kWallMs + 1250);
  QCOMPARE(records[3],
           (QStringList{"0", "198.18.0.1", "Woohoo Pump, \"north\":", "192.0.2.20", "10417", "1"}));
}

void ListCommandsTest::jsonLinesSaveParsesBack() {
  ListRig rig;
  rig.log.SetFilter("valve");  // a filtered list saves the rows it shows
  QTemporaryDir dir;
  const QString path = dir.filePath("log.jsonl");
  QString error;
  QVERIFY2(rig.commands->SaveTo(path, &error), qPrintable(error));
  const QList<QByteArray> lines = ReadAll(path).split('\n');
  QCOMPARE(lines.size(), 2);
  QVERIFY(lines[1].isEmpty());
  QJsonParseError parse;
  QJsonObject row = QJsonDocument::fromJson(lines[0], &parse).object();
  QCOMPARE(parse.error, QJsonParseError::NoError);
  QCOMPARE(IsoMs(row.take("received").toString()), kWallMs + 999);
  QCOMPARE(row, (QJsonObject{{"event", "announcement"},
                             {"adapter", 1},
                             {"adapterAddress", "198.18.1.1"},
                             {"text", "Woohoo Valve\r\nBank:"},
                             {"unitAddress", "198.51.100.7"},
                             {"serialNumber", 20533},
                             {"unitId", 2}}));
}

// The found-unit list over the real scan core, a scripted engine and a hand-driven clock: a pump heard
// on both adapters with a second unit on its address (whose text is hostile), and a valve that went
// silent.
struct FoundRig {
  static constexpr const char* kHubText = "Woohoo Hub, \"west\"\r\n\x1b[2J\x7f caf\u00e9:";

  FoundRig() {
    engine.adapters = {{htonl(0xC6120001), "eth0", 1}, {htonl(0xC6120101), "eth1", 1}};
    engine.clock = [this] { return timers->Now(); };
    timers->onTimer = [this](int id) { core.OnTimer(id); };
    QObject::connect(&core, &CKeloScanCore::announcementsAccepted, &found, &UnitLogModel::Add);
    core.SetSilenceThreshold(std::chrono::seconds(2));
    core.OnBnClickedRestart();
    engine.Send(0, Announcement{"Woohoo Pump:", 0xC0000214, 12, 3, {}});
    engine.Send(1, Announcement{"Woohoo Valve, \"east\":", 0xC6336407, 20, 1, {}});
    timers->Advance(500);
    engine.Send(1, Announcement{"Woohoo Pump:", 0xC0000214, 12, 3, {}});
    engine.Send(0, Announcement{kHubText, 0xC0000214, 44, 5, {}});
    timers->Advance(2500);  // the valve, last heard at 500, is silent at the tick at 3000
    view.setModel(&found);
    commands = new ListCommands(
        &view, true, LogKind::FoundUnits, [this](LogExporter& e) { return found.Export(e); }, "found-units");
  }
  FakeScanEngine engine;
  FakeScanTimers* timers = new FakeScanTimers;
  CKeloScanCore core{engine, engine, nullptr, std::unique_ptr<ScanTimers>(timers)};
  UnitLogModel found{UnitLogModel::Kind::FoundUnits, core};
  QTableView view;
  ListCommands* commands;
};

void ListCommandsTest::foundUnitsSaveTheirLife_data() {
  QTest::addColumn<QString>("file");
  QTest::newRow("CSV") << "units.csv";
  QTest::newRow("JSON lines") << "units.jsonl";
}

// A saved value as text, as CSV gives it.
QString AsCsvText(const QJsonValue& value) {
  if (value.isDouble()) return QString::number(value.toInteger());
  if (value.isBool()) return value.toBool() ? "true" : "false";
  if (value.isArray()) {
    QStringList items;
    for (const QJsonValue& item : value.toArray()) items << AsCsvText(item);
    return items.join(' ');
  }
  return value.toString();
}

// Every unit saves its life; an address in conflict saves each pair heard on it with the pair's own
// hearings: a CSV record per pair, a `units` entry per pair in JSON lines.
void ListCommandsTest::foundUnitsSaveTheirLife() {
  QFETCH(QString, file);
  FoundRig rig;
  QCOMPARE(rig.core.State().Units().SilentCount(), 1);
  QTemporaryDir dir;
  const QString path = dir.filePath(file);
  QString error;
  QVERIFY2(rig.commands->SaveTo(path, &error), qPrintable(error));
  const QByteArray bytes = ReadAll(path);

  // Both formats read back as the same records, one per pair: a CSV record as it stands, a JSON line with
  // each of its `units` over its own fields. A JSON line keeps the unit's own fields as well.
  QList<QJsonObject> records;
  QList<QJsonObject> units;
  if (file.endsWith(".csv")) {
    const QList<QStringList> csv = ParseCsv(QString::fromUtf8(bytes));
    QCOMPARE(csv.size(), 4);
    QCOMPARE(csv[0],
             (QStringList{"adapter", "adapterAddress", "firstHeard", "text", "unitAddress", "serialNumber",
                          "unitId", "lastHeard", "announcements", "adapters", "silent", "conflict"}));
    for (const QStringList& fields : csv.mid(1)) {
      QJsonObject record{{"event", "unit"}};
      for (qsizetype i = 0; i < fields.size(); ++i) record.insert(csv[0][i], fields[i]);
      records << record;
    }
  } else {
    for (const QByteArray& line : bytes.split('\n')) {
      if (line.isEmpty()) continue;
      QJsonObject row = QJsonDocument::fromJson(line).object();
      // JSON keeps the values' types; as text they must read as CSV gives them.
      for (const char* number : {"adapter", "serialNumber", "unitId", "announcements"})
        QVERIFY2(row.value(number).isDouble(), number);
      QVERIFY(row.value("silent").isBool() && row.value("conflict").isBool());
      QVERIFY(row.value("adapters").isArray());
      const QJsonArray pairs = row.take("units").toArray();
      QVERIFY(!pairs.isEmpty());
      for (const QString& key : row.keys()) row.insert(key, AsCsvText(row.value(key)));
      units << row;
      for (const QJsonValue& pair : pairs) {
        QCOMPARE(pair.toObject().keys(),
                 (QStringList{"adapter", "adapterAddress", "announcements", "firstHeard", "lastHeard",
                              "serialNumber", "text", "unitId"}));
        QJsonObject record = row;
        for (const QString& key : pair.toObject().keys())
          record.insert(key, AsCsvText(pair.toObject().value(key)));
        records << record;
      }
    }
    QCOMPARE(units.size(), 2);
  }
  QCOMPARE(records.size(), 3);
  // Newest first: the valve, then the pump's address with the pump and then the hub.
  QCOMPARE(IsoMs(records[0].take("firstHeard").toString()), kWallMs + 500);
  QCOMPARE(IsoMs(records[0].take("lastHeard").toString()), kWallMs + 500);
  QCOMPARE(records[0], (QJsonObject{{"event", "unit"},
                                    {"adapter", "1"},
                                    {"adapterAddress", "198.18.1.1"},
                                    {"text", "Woohoo Valve, \"east\":"},
                                    {"unitAddress", "198.51.100.7"},
                                    {"serialNumber", "20"},
                                    {"unitId", "1"},
                                    {"announcements", "1"},
                                    {"adapters", "1"},
                                    {"silent", "true"},
                                    {"conflict", "false"}}));
  QCOMPARE(IsoMs(records[1].take("firstHeard").toString()), kWallMs + 500);
  QCOMPARE(IsoMs(records[1].take("lastHeard").toString()), kWallMs + 1000);
  QCOMPARE(records[1], (QJsonObject{{"event", "unit"},
                                    {"adapter", "0"},
                                    {"adapterAddress", "198.18.0.1"},
                                    {"text", "Woohoo Pump:"},
                                    {"unitAddress", "192.0.2.20"},
                                    {"serialNumber", "12"},
                                    {"unitId", "3"},
                                    {"announcements", "2"},
                                    {"adapters", "0 1"},
                                    {"silent", "false"},
                                    {"conflict", "true"}}));
  QCOMPARE(IsoMs(records[2].take("firstHeard").toString()), kWallMs + 1000);
  QCOMPARE(IsoMs(records[2].take("lastHeard").toString()), kWallMs + 1000);
  QCOMPARE(records[2], (QJsonObject{{"event", "unit"},
                                    {"adapter", "0"},
                                    {"adapterAddress", "198.18.0.1"},
                                    {"text", QString::fromUtf8(FoundRig::kHubText)},
                                    {"unitAddress", "192.0.2.20"},
                                    {"serialNumber", "44"},
                                    {"unitId", "5"},
                                    {"announcements", "1"},
                                    {"adapters", "0 1"},
                                    {"silent", "false"},
                                    {"conflict", "true"}}));
  if (units.isEmpty()) return;
  // The unit's own fields: its first pair's, with the unit's hearings.
  QCOMPARE(IsoMs(units[1].take("firstHeard").toString()), kWallMs + 500);
  QCOMPARE(IsoMs(units[1].take("lastHeard").toString()), kWallMs + 1000);
  QCOMPARE(units[1], (QJsonObject{{"event", "unit"},
                                  {"adapter", "0"},
                                  {"adapterAddress", "198.18.0.1"},
                                  {"text", "Woohoo Pump:"},
                                  {"unitAddress", "192.0.2.20"},
                                  {"serialNumber", "12"},
                                  {"unitId", "3"},
                                  {"announcements", "3"},
                                  {"adapters", "0 1"},
                                  {"silent", "false"},
                                  {"conflict", "true"}}));
}

void ListCommandsTest::failingSaveLeavesNoFile_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("no such folder") << "folder";
  QTest::newRow("write fails part-way (file size limit)") << "limit";
}

void ListCommandsTest::failingSaveLeavesNoFile() {
  QFETCH(QString, how);
  ListRig rig;
  std::vector<std::pair<int, Announcement>> many;
  for (int i = 0; i < 20000; ++i)
    many.emplace_back(0, Unit(0x0A000000u + static_cast<std::uint32_t>(i), i, 1, "Woohoo:"));
  rig.lists.rig.Hear(many);
  QTemporaryDir dir;
  const QString path = how == "folder" ? dir.filePath("missing/log.csv") : dir.filePath("log.csv");

  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  if (how == "limit") {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of ending the test
    rlimit small = saved;
    small.rlim_cur = 100 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  QString error;
  const bool saved_ok = rig.commands->SaveTo(path, &error);
  if (how == "limit") setrlimit(RLIMIT_FSIZE, &saved);

  QVERIFY(!saved_ok);
  QVERIFY2(!error.isEmpty(), "no reason given");
  QVERIFY(!QFile::exists(path));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());  // no temporary left
}

QTEST_MAIN(ListCommandsTest)
#include "tst_list_commands.moc"
