/*
 * Tests the message, found-unit and adapter list models through Qt's model interface, with
 * scripted announcements in place of a network. A test builds a WiredLists, which holds the three
 * models and a rig, then drives the rig with Hear, Tick or a restart and reads rows, roles and
 * signals back. New rows enter at the top, so record or arrival numbers and view rows run in
 * opposite directions, and many expected row numbers depend on that. The tests share no state,
 * because each builds its own lists.
 */
#include <arpa/inet.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "adapter_marker.h"
#include "list_roles.h"
#include "wired_lists.h"

namespace {

// The address is given in host order, so 0xC0000214 reads byte by byte as 192.0.2.20. Calls that
// pass only an address get the same serial, id and text, which makes repeated hearings of one
// address the same unit and not a conflict. The receive time is left value-initialised; a test
// that needs one sets it afterwards.
Announcement Unit(std::uint32_t unitAddress, int serial = 7, int unitId = 3,
                  std::string text = "Woohoo KELO:") {
  return Announcement{std::move(text), unitAddress, serial, unitId, {}};
}

// An invalid QVariant turns into an empty string here, so a missing cell or an unanswered role
// shows up as a failed text comparison and not as a crash.
QString Cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole) {
  return model.data(model.index(row, column), role).toString();
}

// Adapter records hold their address in network byte order, while announcements hold theirs in
// host order, so the result fits a FakeAdapter but not Unit. Text that inet_pton can't parse
// leaves the zero from the initialiser.
std::uint32_t NetworkOrder(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

}  // namespace

// Qt Test finds the tests by their place under private slots. A slot whose name ends in _data
// fills a table first, and the slot without that ending then runs once for each row of it, so the
// two names must stay in step.
class ListModelsTest : public QObject {
  Q_OBJECT

 private slots:
  void unitLogTexts();
  void hostileTextShownSafelyAndInFull();
  void messageRowsKeepReceiveTime();
  void newestRowOnTop_data();
  void newestRowOnTop();
  void markerPerAdapter_data();
  void markerPerAdapter();
  void oneInsertionPerTick();
  void modelContract();
  void adapterRows();
  void adapterStatusText_data();
  void adapterStatusText();
  void adapterDropsTooltip();
  void filter_data();
  void filter();
  void conflictRowMatchesAnyPair_data();
  void conflictRowMatchesAnyPair();
  void markerToolTipNamesAdapter();
  void adapterRowsFollowTheHost();
  void filterByAdapter_data();
  void filterByAdapter();
  void filterToOneUnit_data();
  void filterToOneUnit();
};

void ListModelsTest::unitLogTexts() {
  WiredLists lists(LabRecords(1));
  const UnitLogModel& log = lists.messages;
  // The serial and the id are the largest values that fit in 16 and 8 bits, so a narrower or
  // signed field would change the text shown.
  lists.rig.Hear(0, Unit(0xC000'0214, 65535, 255, "Woohoo Unit 7:"));
  QCOMPARE(Cell(log, 0, UnitLogModel::TextColumn), QStringLiteral("Woohoo Unit 7:"));
  QCOMPARE(Cell(log, 0, UnitLogModel::AddressColumn), QStringLiteral("IP= 192:0:2:20"));
  QCOMPARE(Cell(log, 0, UnitLogModel::SerialColumn), QStringLiteral("Serial No: 65535"));
  QCOMPARE(Cell(log, 0, UnitLogModel::UnitIdColumn), QStringLiteral("ID: 255"));
  QCOMPARE(log.columnCount(), 4);
}

// A unit chooses its text freely: control characters (an escape sequence here) must show as visible
// escapes, and a long text must come out whole, also as the cell's tooltip.
void ListModelsTest::hostileTextShownSafelyAndInFull() {
  // The text is 3008 characters long: 7 for the opening word and space, 3000 for the filling and 1
  // for the colon.
  const std::string longText = "Woohoo " + std::string(3000, 'x') + ":";
  WiredLists lists(LabRecords(1));
  const UnitLogModel& log = lists.messages;
  // Both announcements arrive in one tick and the later one goes on top, so the text with control
  // characters is read from row 1 and the long one from row 0.
  lists.rig.Hear(
      {{0, Unit(1, 1, 1, "Woohoo \x1b[2J\r\n\x7f\u0085 \"q\" \\ caf\u00e9:")}, {0, Unit(2, 1, 1, longText)}});
  QCOMPARE(Cell(log, 1, UnitLogModel::TextColumn),
           QString::fromUtf8("Woohoo \\x1b[2J\\x0d\\x0a\\x7f\\u0085 \"q\" \\\\ caf\u00e9:"));
  QCOMPARE(Cell(log, 0, UnitLogModel::TextColumn), QString::fromStdString(longText));
  // The newline after the text is part of the check: a tooltip that cut the text short would not
  // have it at that place.
  QVERIFY(Cell(log, 0, UnitLogModel::TextColumn, Qt::ToolTipRole)
              .startsWith(QString::fromStdString(longText) + '\n'));
}

// Every message row keeps when it was read, to the millisecond, shown in its tooltip and saved: also rows
// read weeks or years after the first, or after the wall clock was set back.
void ListModelsTest::messageRowsKeepReceiveTime() {
  // The string names no time zone, so Qt reads it as local time. The expected tooltips are in
  // local time too, which keeps the test independent of the zone it runs in.
  const QDateTime first = QDateTime::fromString(QStringLiteral("2026-12-16T14:03:07.250"), Qt::ISODateWithMs);
  // The 64-bit type carries over into the products below. 40 days are 3,456,000,000 ms, more than
  // a signed 32-bit number holds, and 700 days are 60,480,000,000 ms, more than an unsigned one
  // holds.
  constexpr qint64 kDay = 24LL * 3600 * 1000;
  const struct {
    qint64 sinceFirst;
    const char* shown;
  } rows[] = {
      {0, "2026-12-16 14:03:07.250"},
      {1, "2026-12-16 14:03:07.251"},
      {20 * kDay + 9, "2027-01-05 14:03:07.259"},
      {40 * kDay + 9, "2027-01-25 14:03:07.259"},
      {-2 * kDay + 5, "2026-12-14 14:03:07.255"},  // the clock was set back
      {700 * kDay + 3, "2028-11-15 14:03:07.253"},
  };
  const int count = static_cast<int>(std::size(rows));
  WiredLists lists(LabRecords(1));
  const UnitLogModel& log = lists.messages;
  std::vector<std::pair<int, Announcement>> tick;
  for (const auto& row : rows) {
    tick.emplace_back(0, Unit(1));
    // Only the wall time differs between these announcements. The order of the rows must therefore
    // come from the order of arrival, also for the row whose time lies two days before the first.
    tick.back().second.received.wallMs = first.toMSecsSinceEpoch() + row.sinceFirst;
  }
  lists.rig.Hear(tick);
  // Pins the memory used per logged row: a new or wider field that makes the row grow fails here.
  QCOMPARE(sizeof(UnitLogRow), 16u);

  QBuffer saved;
  saved.open(QIODevice::WriteOnly);
  LogExporter exporter(saved, TableFormat::JsonLines, LogKind::Messages);
  QVERIFY(log.Export(exporter));
  // JSON Lines puts one object on each line. Trimming removes a newline at the end, which would
  // otherwise give split an extra empty entry and spoil the count.
  const QList<QByteArray> lines = saved.data().trimmed().split('\n');
  QCOMPARE(lines.size(), count);
  for (int viewRow = 0; viewRow < count; ++viewRow) {
    // With six entries, view row 0 stands for rows[5] and view row 5 for rows[0]. The exported
    // lines are read with the same view row, so the export must run from the top down as well.
    const auto& row = rows[count - 1 - viewRow];  // the newest on top
    for (int column = 0; column < UnitLogModel::ColumnCount; ++column) {
      const QString tooltip = Cell(log, viewRow, column, Qt::ToolTipRole);
      QCOMPARE(tooltip, Cell(log, viewRow, column) + QStringLiteral("\nReceived ") + row.shown);
    }
    const QString received = QJsonDocument::fromJson(lines[viewRow]).object().value("received").toString();
    // Comparing milliseconds since the epoch checks the moment itself, whatever zone the saved
    // text is written in.
    QCOMPARE(QDateTime::fromString(received, Qt::ISODateWithMs).toMSecsSinceEpoch(),
             first.toMSecsSinceEpoch() + row.sinceFirst);
  }
}

void ListModelsTest::newestRowOnTop_data() {
  QTest::addColumn<UnitLogModel::Kind>("kind");
  QTest::addColumn<QStringList>("addressesTopDown");
  // Two ticks: 198.51.100.1 (new), .2 (new), .1 again; then .3 (new), .2 again.
  QTest::newRow("messages: every announcement")
      << UnitLogModel::Kind::Messages
      << QStringList{"IP= 198:51:100:2", "IP= 198:51:100:3", "IP= 198:51:100:1", "IP= 198:51:100:2",
                     "IP= 198:51:100:1"};
  // Hearing a known unit again neither adds a row nor moves the old one: .2 is heard last but
  // stays below .3, which was first seen after it.
  QTest::newRow("found units: first sightings only")
      << UnitLogModel::Kind::FoundUnits
      << QStringList{"IP= 198:51:100:3", "IP= 198:51:100:2", "IP= 198:51:100:1"};
}

void ListModelsTest::newestRowOnTop() {
  QFETCH(UnitLogModel::Kind, kind);
  QFETCH(QStringList, addressesTopDown);

  WiredLists lists(LabRecords(5));
  const UnitLogModel& log = lists.Log(kind);
  // The third announcement repeats the first unit on another adapter. That makes a new message
  // row, but not a new found unit, since units are told apart without regard to the adapter.
  lists.rig.Hear({{0, Unit(0xC633'6401)}, {1, Unit(0xC633'6402)}, {2, Unit(0xC633'6401)}});
  lists.rig.Hear({{0, Unit(0xC633'6403)}, {1, Unit(0xC633'6402)}});

  QStringList seen;
  for (int row = 0; row < log.rowCount(); ++row) seen << Cell(log, row, UnitLogModel::AddressColumn);
  QCOMPARE(seen, addressesTopDown);

  // A restart starts the list afresh; the texts the registry then names by the same ids are new ones.
  lists.rig.core->OnBnClickedRestart();
  QCOMPARE(log.rowCount(), 0);
  // Address, text and adapter differ from what was heard before the restart, while serial and id
  // are the same, so a text kept from the earlier scan would be noticed.
  lists.rig.Hear(4, Unit(0xC633'6409, 7, 3, "Woohoo After:"));
  QCOMPARE(Cell(log, 0, UnitLogModel::AddressColumn), QStringLiteral("IP= 198:51:100:9"));
  QCOMPARE(Cell(log, 0, UnitLogModel::TextColumn), QStringLiteral("Woohoo After:"));
}

// The rows take the first, a middle and the last record that has a marker, then the first one past
// them.
void ListModelsTest::markerPerAdapter_data() {
  QTest::addColumn<int>("adapter");
  QTest::addColumn<bool>("marked");
  QTest::newRow("record 0") << 0 << true;
  QTest::newRow("record 7") << 7 << true;
  QTest::newRow("record 14") << 14 << true;
  QTest::newRow("record 15 shows none") << 15 << false;
}

void ListModelsTest::markerPerAdapter() {
  QFETCH(int, adapter);
  QFETCH(bool, marked);

  WiredLists lists(LabRecords(16));
  const UnitLogModel& log = lists.messages;
  lists.rig.Hear(adapter, Unit(0xC000'0201));
  // There are 16 records, so record 14 is on row 1 and record 15 on row 0.
  const QModelIndex adapterRow = lists.adapters.index(15 - adapter, 0);  // the last record on top

  // One loop checks both lists, so a message and the adapter it was heard on must show the same
  // marker. The adapter list must also answer the role number that the message list defines.
  for (const QModelIndex& cell : {log.index(0, UnitLogModel::TextColumn), adapterRow}) {
    const QVariant decoration = cell.data(Qt::DecorationRole);
    QCOMPARE(decoration.isValid(), marked);
    // Equal cache keys mean the same shared icon, not just an equal picture: AdapterMarker has to
    // hand out one icon per record and not draw a new one on each call.
    if (marked) QCOMPARE(decoration.value<QIcon>().cacheKey(), AdapterMarker(adapter).cacheKey());
    QCOMPARE(cell.data(UnitLogModel::AdapterIndexRole).toInt(), adapter);
  }
  // Only the first column carries the marker.
  QVERIFY(!log.index(0, UnitLogModel::AddressColumn).data(Qt::DecorationRole).isValid());
}

void ListModelsTest::oneInsertionPerTick() {
  WiredLists lists(LabRecords(1));
  const UnitLogModel& log = lists.messages;
  lists.rig.Hear(0, Unit(1));
  std::vector<std::pair<int, Announcement>> tick;
  for (int i = 0; i < 1000; ++i) tick.emplace_back(0, Unit(0x0A00'0000u + static_cast<std::uint32_t>(i), i));

  // The spy starts after the first announcement, so that row's own insertion is not counted.
  QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
  lists.rig.Hear(tick);
  QCOMPARE(inserted.count(), 1);
  // Arguments 1 and 2 of rowsInserted are the first and last new row. A thousand rows on top give
  // 0 and 999, and the older row moves down to 1000.
  QCOMPARE(inserted[0][1].toInt(), 0);
  QCOMPARE(inserted[0][2].toInt(), 999);
  QCOMPARE(log.rowCount(), 1001);
  QCOMPARE(Cell(log, 0, UnitLogModel::SerialColumn), QStringLiteral("Serial No: 999"));
  QCOMPARE(Cell(log, 1000, UnitLogModel::AddressColumn), QStringLiteral("IP= 0:0:0:1"));
}

void ListModelsTest::modelContract() {
  WiredLists lists(LabRecords(0));
  ScanStateRig& rig = lists.rig;
  UnitLogModel& messages = lists.messages;
  UnitLogModel& found = lists.found;
  AdapterListModel& adapters = lists.adapters;
  // The testers are attached while the lists are still empty, so they watch every later insertion,
  // change and reset. In QtTest mode a broken model rule fails this test at once.
  QAbstractItemModelTester messagesTester(&messages, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QAbstractItemModelTester foundTester(&found, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QAbstractItemModelTester adaptersTester(&adapters, QAbstractItemModelTester::FailureReportingMode::QtTest);

  // Fifteen records listed by a restart, a sixteenth added while following the host.
  rig.engine.adapters = LabRecords(16);
  // The sixteenth record is taken out before the restart and put back after it, so the restart
  // lists 15 and the last one arrives as a change with index 15.
  const FakeAdapter added = rig.engine.adapters.back();
  rig.engine.adapters.pop_back();
  rig.core->OnBnClickedRestart();
  rig.engine.adapters.push_back(added);
  rig.engine.changes = {{AdapterChange::Kind::Added, 15}};
  rig.Tick();

  // Three ticks of two announcements make six messages. They name units 100, 101 and 102, with 100
  // heard again in each tick on the adapter added late, so three found rows result. The single
  // announcement below brings the messages to seven.
  for (int tick = 0; tick < 3; ++tick)
    rig.Hear({{tick, Unit(100u + static_cast<std::uint32_t>(tick))}, {15, Unit(100)}});
  rig.Hear(0, Unit(100));  // nothing new for the found units: nothing inserted there
  // The status change and the drop count of the same record reach the adapter list in one tick.
  rig.engine.adapters[1].operStatus = 2;
  rig.engine.changes = {{AdapterChange::Kind::Status, 1}};
  rig.engine.dropped[1] = 5;
  rig.Tick();
  QCOMPARE(messages.rowCount(), 7);
  QCOMPARE(found.rowCount(), 3);
  QCOMPARE(adapters.rowCount(), 16);
  rig.engine.adapters.clear();
  rig.core->OnBnClickedRestart();
  // Row counts are not negative, so a sum of zero proves that all three lists are empty.
  QCOMPARE(messages.rowCount() + found.rowCount() + adapters.rowCount(), 0);
}

void ListModelsTest::adapterRows() {
  WiredLists lists({{NetworkOrder("192.168.1.20"), "eth0", 1}, {NetworkOrder("198.18.2.1"), "wlan0", 2}});
  const AdapterListModel& adapters = lists.adapters;
  QCOMPARE(adapters.rowCount(), 2);
  // Each record goes in on top: the last record shows first.
  QCOMPARE(Cell(adapters, 0, AdapterListModel::AddressColumn), QStringLiteral("198:18:2:1"));
  QCOMPARE(Cell(adapters, 0, AdapterListModel::DescriptionColumn), QStringLiteral("wlan0"));
  QCOMPARE(Cell(adapters, 1, AdapterListModel::AddressColumn), QStringLiteral("192:168:1:20"));
  QCOMPARE(adapters.index(1, 0).data(AdapterListModel::AdapterIndexRole).toInt(), 0);

  QStringList headers;
  for (int c = 0; c < adapters.columnCount(); ++c)
    headers << adapters.headerData(c, Qt::Horizontal).toString();
  // The extra parentheses keep the commas inside the braces from being read as further arguments
  // of the QCOMPARE macro.
  QCOMPARE(headers, (QStringList{"IP", "Type", "Status"}));
}

void ListModelsTest::adapterStatusText_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("text");
  // Only 1 and 2 have a word of their own here; the other states show "St-" and their number.
  QTest::newRow("up") << 1 << "Up";
  QTest::newRow("down") << 2 << "Down";
  QTest::newRow("testing") << 3 << "St-3";
  QTest::newRow("dormant") << 5 << "St-5";
  QTest::newRow("lower layer down") << 7 << "St-7";
}

void ListModelsTest::adapterStatusText() {
  QFETCH(int, status);
  QFETCH(QString, text);
  WiredLists lists({{0, "x", static_cast<std::uint8_t>(status)}});
  QCOMPARE(Cell(lists.adapters, 0, AdapterListModel::StatusColumn), text);
}

// A status change and "Gone" rewrite the record's own row in place; a new record goes in on top.
void ListModelsTest::adapterRowsFollowTheHost() {
  WiredLists lists(LabRecords(2));
  ScanStateRig& rig = lists.rig;
  const AdapterListModel& adapters = lists.adapters;
  QSignalSpy changed(&adapters, &QAbstractItemModel::dataChanged);
  // A host change takes two steps in the rig: set the engine's state, then queue a change that
  // names the record. The next Tick carries it to the list.
  rig.engine.adapters[0].operStatus = 2;
  rig.engine.changes = {{AdapterChange::Kind::Status, 0}};
  rig.Tick();
  QCOMPARE(changed.count(), 1);
  // With two records, record 0 is on row 1 and record 1 on row 0.
  QCOMPARE(changed[0][0].toModelIndex().row(), 1);
  QCOMPARE(Cell(adapters, 1, AdapterListModel::StatusColumn), QStringLiteral("Down"));
  rig.engine.gone[1] = true;
  rig.engine.changes = {{AdapterChange::Kind::Gone, 1}};
  rig.Tick();
  QCOMPARE(Cell(adapters, 0, AdapterListModel::StatusColumn), QStringLiteral("Gone"));
  // Being gone is kept apart from the operational status. Record 1's status was not touched, so
  // the row goes back to "Up" once the flag is cleared.
  rig.engine.gone[1] = false;
  rig.engine.changes = {{AdapterChange::Kind::Back, 1}};
  rig.Tick();
  QCOMPARE(Cell(adapters, 0, AdapterListModel::StatusColumn), QStringLiteral("Up"));

  QSignalSpy inserted(&adapters, &QAbstractItemModel::rowsInserted);
  rig.engine.adapters.push_back({NetworkOrder("198.18.2.1"), "lab2", 1});
  rig.engine.changes = {{AdapterChange::Kind::Added, 2}};
  rig.Tick();
  QCOMPARE(inserted.count(), 1);
  QCOMPARE(inserted[0][1].toInt(), 0);
  QCOMPARE(adapters.rowCount(), 3);
  QCOMPARE(Cell(adapters, 0, AdapterListModel::AddressColumn), QStringLiteral("198:18:2:1"));
  QCOMPARE(adapters.index(0, 0).data(AdapterListModel::AdapterIndexRole).toInt(), 2);
  // The new record pushed record 0 from row 1 to row 2, and its "Down" must have moved with it.
  QCOMPARE(Cell(adapters, 2, AdapterListModel::StatusColumn), QStringLiteral("Down"));
}

void ListModelsTest::adapterDropsTooltip() {
  WiredLists lists(LabRecords(2));
  const AdapterListModel& adapters = lists.adapters;
  QVERIFY(Cell(adapters, 1, 0, Qt::ToolTipRole).endsWith(QLatin1String("\nAnnouncements dropped: 0")));

  QSignalSpy changed(&adapters, &QAbstractItemModel::dataChanged);
  // No change is queued for the drop count: a tick alone must notice the new number and report
  // only the row it belongs to.
  lists.rig.engine.dropped[0] = 42;
  lists.rig.Tick();
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed[0][0].toModelIndex().row(), 1);  // record 0 is the bottom row
  for (int column = 0; column < adapters.columnCount(); ++column) {
    const QString tip = Cell(adapters, 1, column, Qt::ToolTipRole);
    QVERIFY2(tip.contains(QLatin1String("42")) && tip.contains(QLatin1String("dropped")), qPrintable(tip));
  }
  QVERIFY(Cell(adapters, 0, 0, Qt::ToolTipRole).endsWith(QLatin1String("\nAnnouncements dropped: 0")));
}

void ListModelsTest::filter_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("serialsTopDown");  // of the rows shown, before and after a later tick
  // Rows (serial): 10417 "Pump Station" 192.0.2.20 id 1; 20533 "Valve Bank" 198.51.100.7 id 2;
  // 31008 "Sensor Hub" 203.0.113.41 id 200; then a later tick adds 12345 "pump room" 192.0.2.99 id 3.
  QTest::newRow("text, any case") << "PUMP" << QStringList{"Serial No: 12345", "Serial No: 10417"};
  QTest::newRow("dotted address") << "192.0.2." << QStringList{"Serial No: 12345", "Serial No: 10417"};
  QTest::newRow("colon address") << "198:51:100:7" << QStringList{"Serial No: 20533"};
  // The cell shows this address with colons, yet the dotted piece finds it, because an address can
  // be searched in both forms.
  QTest::newRow("dotted does not match colon text") << "100.7" << QStringList{"Serial No: 20533"};
  QTest::newRow("serial") << "2053" << QStringList{"Serial No: 20533"};
  QTest::newRow("id") << "200" << QStringList{"Serial No: 31008"};
  QTest::newRow("digits in address, serial or id")
      << "41" << QStringList{"Serial No: 31008", "Serial No: 10417"};
  QTest::newRow("no match") << "zzz" << QStringList{};
  QTest::newRow("cleared: every row")
      << "" << QStringList{"Serial No: 12345", "Serial No: 31008", "Serial No: 20533", "Serial No: 10417"};
}

void ListModelsTest::filter() {
  QFETCH(QString, typed);
  QFETCH(QStringList, serialsTopDown);
  WiredLists lists(LabRecords(3));
  UnitLogModel& log = lists.messages;
  QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
  lists.rig.Hear({{0, Unit(0xC0000214, 10417, 1, "Woohoo KELO:Pump Station:")},
                  {1, Unit(0xC6336407, 20533, 2, "Woohoo KELO:Valve Bank:")},
                  {2, Unit(0xCB007129, 31008, 200, "Woohoo KELO:Sensor Hub:")}});
  // This filter matches no row, so the next one has to bring rows back and not merely hide some.
  log.SetFilter("something else first");
  log.SetFilter(typed);
  // Rows that arrive while the filter is set show when they match.
  lists.rig.Hear(0, Unit(0xC0000263, 12345, 3, "Woohoo KELO:pump room:"));

  QStringList seen;
  for (int row = 0; row < log.rowCount(); ++row) seen << Cell(log, row, UnitLogModel::SerialColumn);
  QCOMPARE(seen, serialsTopDown);
  // The total counts the rows behind the filter as well: three from the first tick and one from
  // the second.
  QCOMPARE(log.TotalRows(), 4);
}

void ListModelsTest::conflictRowMatchesAnyPair_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("serialsTopDown");  // of the found rows shown
  // Found rows: 192.0.2.20 first heard as 12/3 "Woohoo Pump:", later also as 4471/77 with a hostile text;
  // 192.0.2.153 as 500/9 "Woohoo Other:".
  const QStringList conflictRow{"Serial No: 12 +1"};
  QTest::newRow("second pair's serial") << "4471" << conflictRow;
  QTest::newRow("second pair's id") << "77" << conflictRow;
  QTest::newRow("second pair's text, any case") << "VALVE" << conflictRow;
  // The doubled backslash makes this the visible escape as a user would type it, not the control
  // character itself.
  QTest::newRow("second pair's control characters as shown") << "\\x1b[31m" << conflictRow;
  QTest::newRow("first pair's text") << "pump" << conflictRow;
  QTest::newRow("another unit") << "Other" << QStringList{"Serial No: 500"};
  QTest::newRow("no pair") << "zzz" << QStringList{};
}

// A found row in conflict stands for every pair heard on its address: the filter finds it by any of them,
// also when the second pair is heard while the filter is set.
void ListModelsTest::conflictRowMatchesAnyPair() {
  QFETCH(QString, typed);
  QFETCH(QStringList, serialsTopDown);
  WiredLists lists(LabRecords(2));
  UnitLogModel& found = lists.found;
  QAbstractItemModelTester tester(&found, QAbstractItemModelTester::FailureReportingMode::QtTest);
  lists.rig.Hear(0, Unit(0xC0000214, 12, 3, "Woohoo Pump:"));
  lists.rig.Hear(0, Unit(0xC0000299, 500, 9, "Woohoo Other:"));
  found.SetFilter(typed);
  lists.rig.Hear(1, Unit(0xC0000214, 4471, 77, "Woohoo \x1b[31mValve\r\n:"));
  // Hearing the first pair again must neither end the conflict nor raise the count above +1.
  lists.rig.Hear(0, Unit(0xC0000214, 12, 3, "Woohoo Pump:"));

  const auto shown = [&found] {
    QStringList serials;
    for (int row = 0; row < found.rowCount(); ++row) serials << Cell(found, row, UnitLogModel::SerialColumn);
    return serials;
  };
  QCOMPARE(shown(), serialsTopDown);
  found.SetFilter(typed);  // the same, tested afresh on every row
  QCOMPARE(shown(), serialsTopDown);
  QCOMPARE(found.TotalRows(), 2);
}

// The marker names the record's adapter, also one that took its record while the scan followed the host.
void ListModelsTest::markerToolTipNamesAdapter() {
  WiredLists lists({{NetworkOrder("198.18.0.1"), "eth0 (veth)", 1}});
  ScanStateRig& rig = lists.rig;
  const UnitLogModel& log = lists.messages;
  rig.Hear(0, Unit(0xC0000214));
  QCOMPARE(log.index(0, 0).data(kMarkerToolTipRole).toString(),
           QStringLiteral("Heard on adapter 198.18.0.1 (eth0 (veth))"));
  // This role gives the address with dots, unlike the address column, which shows it with colons.
  QCOMPARE(log.index(0, 0).data(kUnitAddressRole).toString(), QStringLiteral("192.0.2.20"));

  rig.engine.adapters.push_back({NetworkOrder("198.51.100.4"), "wlan0 (wifi)", 1});
  rig.engine.changes = {{AdapterChange::Kind::Added, 1}};
  rig.Tick();
  rig.Hear(1, Unit(0xC0000215));
  QCOMPARE(log.index(0, 0).data(kMarkerToolTipRole).toString(),
           QStringLiteral("Heard on adapter 198.51.100.4 (wlan0 (wifi))"));
  // The older message is now on row 1 and must still name the adapter that heard it.
  QCOMPARE(log.index(1, 0).data(kMarkerToolTipRole).toString(),
           QStringLiteral("Heard on adapter 198.18.0.1 (eth0 (veth))"));
}

void ListModelsTest::filterByAdapter_data() {
  QTest::addColumn<UnitLogModel::Kind>("kind");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("addressesTopDown");
  // Heard: 192.0.2.20 on lab0 and 198.51.100.7 on lab2, then 198.51.100.7 again on lab1; then, under
  // the filter, 203.0.113.41 on lab1. A message row was heard on its own adapter, a found row on each
  // that heard its unit.
  const QString a = QStringLiteral("IP= 192:0:2:20");
  const QString b = QStringLiteral("IP= 198:51:100:7");
  const QString c = QStringLiteral("IP= 203:0:113:41");
  const auto messages = UnitLogModel::Kind::Messages;
  const auto found = UnitLogModel::Kind::FoundUnits;
  QTest::newRow("messages: name") << messages << "lab2" << QStringList{b};
  QTest::newRow("found units: name") << found << "lab2" << QStringList{b};
  QTest::newRow("messages: name, any case") << messages << "LAB1" << QStringList{c, b};
  QTest::newRow("found units: any adapter that heard it") << found << "LAB1" << QStringList{c, b};
  QTest::newRow("messages: address") << messages << "198.18.2.1" << QStringList{b};
  QTest::newRow("found units: address") << found << "198.18.2.1" << QStringList{b};
  QTest::newRow("messages: part of an address") << messages << "198.18.1" << QStringList{c, b};
  QTest::newRow("found units: part of an address") << found << "198.18.1" << QStringList{c, b};
  QTest::newRow("messages: part of a name") << messages << "lab" << QStringList{c, b, b, a};
  QTest::newRow("found units: part of a name") << found << "lab" << QStringList{c, b, a};
  QTest::newRow("messages: no such adapter") << messages << "eth" << QStringList{};
}

// Both when the filter is set over rows and when rows arrive under it.
void ListModelsTest::filterByAdapter() {
  QFETCH(UnitLogModel::Kind, kind);
  QFETCH(QString, typed);
  QFETCH(QStringList, addressesTopDown);
  WiredLists lists(LabRecords(3));
  UnitLogModel& log = lists.Log(kind);
  QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
  const auto shown = [&] {
    QStringList addresses;
    for (int row = 0; row < log.rowCount(); ++row) addresses << Cell(log, row, UnitLogModel::AddressColumn);
    return addresses;
  };
  lists.rig.Hear({{0, Unit(0xC0000214)}, {2, Unit(0xC6336407)}});
  lists.rig.Hear(1, Unit(0xC6336407));
  log.SetFilter(typed);
  lists.rig.Hear(1, Unit(0xCB007129));
  QCOMPARE(shown(), addressesTopDown);
  // The last row arrived while the filter was set. Setting the filter anew tests all the rows
  // together, and the result must be the same both ways.
  log.SetFilter(QString());
  log.SetFilter(typed);
  QCOMPARE(shown(), addressesTopDown);
}

void ListModelsTest::filterToOneUnit_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("rows");
  // The unit 192.0.2.20 with serial 100 and id 1 was heard twice; besides it, the same address with
  // another pair, the same pair at 192.0.2.201, and serial 1000 id 10 at 192.0.2.20.
  QTest::newRow("the unit's own text") << "unit 192.0.2.20 serial 100 id 1" << 2;
  QTest::newRow("any case and spacing") << "  UNIT 192.0.2.20   Serial 100 ID 1 " << 2;
  QTest::newRow("another pair on the address") << "unit 192.0.2.20 serial 100 id 2" << 1;
  QTest::newRow("no such unit") << "unit 192.0.2.21 serial 100 id 1" << 0;
  QTest::newRow("an impossible address is searched as text") << "unit 192.0.2.256 serial 100 id 1" << 0;
}

void ListModelsTest::filterToOneUnit() {
  QFETCH(QString, typed);
  QFETCH(int, rows);
  WiredLists lists(LabRecords(1));
  UnitLogModel& log = lists.messages;
  lists.rig.Hear({{0, Unit(0xC0000214, 100, 1)},
                  {0, Unit(0xC0000214, 100, 2)},
                  {0, Unit(0xC00002C9, 100, 1)},
                  {0, Unit(0xC0000214, 1000, 10)},
                  {0, Unit(0xC0000214, 100, 1)}});
  log.SetFilter(typed);
  QCOMPARE(log.rowCount(), rows);
  // QCOMPARE leaves the test on a mismatch, so the loop stays within the rows that exist. With
  // zero rows it doesn't run, and the text with the impossible address is never compared as a
  // unit.
  for (int row = 0; row < rows; ++row) {
    QCOMPARE(log.HeardUnit(row), ParseOneUnitFilterText(typed));
    QCOMPARE(OneUnitFilterText(*log.HeardUnit(row)), typed.simplified().toLower());
  }
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it for the test to link.
QTEST_MAIN(ListModelsTest)
#include "tst_list_models.moc"
