#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "list_commands.h"
#include "unit_log_model.h"

namespace {

AcceptedAnnouncement Accepted(int adapter, std::uint32_t unitAddress, int serial, int unitId,
                              const std::string& text) {
  return AcceptedAnnouncement{adapter, Announcement{text, unitAddress, serial, unitId, {}}, true, 0};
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
    log.SetAdapters(
        {ListedAdapter{0, htonl(0xC6120001), "eth0", 1}, ListedAdapter{1, htonl(0xC6120101), "eth1", 1}});
    log.Add({Accepted(0, 0xC0000214, 10417, 1, "Woohoo Pump, \"north\":"),
             Accepted(1, 0xC6336407, 20533, 2, "Woohoo Valve\r\nBank:"),
             Accepted(0, 0xC0000214, 65535, 255, "Woohoo caf\u00e9:")});
    view.setModel(&log);
    commands = new ListCommands(
        &view, true, LogKind::Messages, [this](LogExporter& e) { return log.Export(e); }, "messages");
  }
  UnitLogModel log{UnitLogModel::Kind::Messages};
  QTableView view;
  ListCommands* commands;
};

}  // namespace

class ListCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void copySelectedRowsInViewOrder();
  void csvSaveParsesBack();
  void jsonLinesSaveParsesBack();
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

void ListCommandsTest::csvSaveParsesBack() {
  ListRig rig;
  QTemporaryDir dir;
  const QString path = dir.filePath("log.csv");
  QString error;
  QVERIFY2(rig.commands->SaveTo(path, &error), qPrintable(error));
  const QByteArray bytes = ReadAll(path);
  QVERIFY(bytes.endsWith("\r\n"));
  const QList<QStringList> records = ParseCsv(QString::fromUtf8(bytes));
  QCOMPARE(records.size(), 4);
  QCOMPARE(records[0],
           (QStringList{"adapter", "adapterAddress", "text", "unitAddress", "serialNumber", "unitId"}));
  QCOMPARE(records[1], (QStringList{"0", "198.18.0.1", QString::fromUtf8("Woohoo caf\u00e9:"), "192.0.2.20",
                                    "65535", "255"}));
  QCOMPARE(records[2],
           (QStringList{"1", "198.18.1.1", "Woohoo Valve\r\nBank:", "198.51.100.7", "20533", "2"}));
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
  const QJsonObject row = QJsonDocument::fromJson(lines[0], &parse).object();
  QCOMPARE(parse.error, QJsonParseError::NoError);
  QCOMPARE(row, (QJsonObject{{"event", "announcement"},
                             {"adapter", 1},
                             {"adapterAddress", "198.18.1.1"},
                             {"text", "Woohoo Valve\r\nBank:"},
                             {"unitAddress", "198.51.100.7"},
                             {"serialNumber", 20533},
                             {"unitId", 2}}));
}

void ListCommandsTest::failingSaveLeavesNoFile_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("no such folder") << "folder";
  QTest::newRow("write fails part-way (file size limit)") << "limit";
}

void ListCommandsTest::failingSaveLeavesNoFile() {
  QFETCH(QString, how);
  ListRig rig;
  QList<AcceptedAnnouncement> many;
  for (int i = 0; i < 20000; ++i)
    many << Accepted(0, 0x0A000000u + static_cast<std::uint32_t>(i), i, 1, "Woohoo:");
  rig.log.Add(many);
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
