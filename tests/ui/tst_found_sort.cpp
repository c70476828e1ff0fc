// The found-unit list's sort: the order of each key in both directions, the selection kept, and the
// once-a-second re-sort of the "Sort by" menu, on timers the test moves.
#include <QAction>
#include <QBuffer>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>

#include "display_text.h"
#include "fake_scan_timers.h"
#include "found_list_sort.h"
#include "private_settings.h"
#include "scanner_settings.h"
#include "uniform_row_view.h"
#include "wired_lists.h"

Q_DECLARE_METATYPE(FoundSortKey)

namespace {

// Four units, each named by its address: what they announce and when they were last heard. Serial 300,
// id 2, the text "Pump 10" and the last heard time 500 are each shared by two units.
struct FixtureUnit {
  const char* name;
  std::uint32_t address;
  int serial;
  int unitId;
  const char* text;
};
constexpr FixtureUnit kUnits[] = {
    {"u0", 0xC0000214, 300, 2, "Woohoo Pump 10:"},  // 192.0.2.20
    {"u1", 0x0A000005, 100, 2, "Woohoo pump 9:"},   // 10.0.0.5
    {"u2", 0xC6336407, 300, 1, "Woohoo Valve:"},    // 198.51.100.7
    {"u3", 0xC0000203, 200, 3, "Woohoo Pump 10:"},  // 192.0.2.3
};

Announcement Heard(int unit, std::int64_t atMs) {
  const FixtureUnit& u = kUnits[unit];
  return Announcement{u.text, u.address, u.serial, u.unitId, {FakeScanTimers::kWallStartMs + atMs, atMs}};
}

// Found at 0, 100, 200 and 300 ms in that order, so the original order is u3, u2, u1, u0; then u1 is
// heard again at 400 and u0 and u2 at 500.
void HearFixture(ScanStateRig& rig) {
  for (int unit = 0; unit < 4; ++unit) rig.Hear(0, Heard(unit, 100 * unit));
  rig.Hear(0, Heard(1, 400));
  rig.Hear({{0, Heard(0, 500)}, {0, Heard(2, 500)}});
}

QString NameOf(const QString& addressCell) {
  for (const FixtureUnit& u : kUnits) {
    const QString shown = QStringLiteral("IP= %1:%2:%3:%4")
                              .arg(u.address >> 24)
                              .arg(u.address >> 16 & 0xFF)
                              .arg(u.address >> 8 & 0xFF)
                              .arg(u.address & 0xFF);
    if (shown == addressCell) return QString::fromLatin1(u.name);
  }
  return addressCell;
}

// The units the list shows, top down, by name.
QStringList Shown(const UnitLogModel& found) {
  QStringList names;
  for (int row = 0; row < found.rowCount(); ++row)
    names << NameOf(found.index(row, UnitLogModel::AddressColumn).data().toString());
  return names;
}

QAction* MenuAction(QAbstractItemView& view, const QString& text) {
  for (QAction* action : view.actions()) {
    if (!action->menu()) continue;
    for (QAction* item : action->menu()->actions())
      if (item->text() == text) return item;
  }
  qFatal("no sort command %s", qPrintable(text));
}

// The "Sort by" menu on a found-unit list, with the re-sort timer on a clock the test moves.
struct SortedList {
  explicit SortedList(WiredLists& lists) {
    view.setModel(&lists.found);
    sort = std::make_unique<FoundListSort>(&view, lists.found, [this](std::function<void(int)> onTimer) {
      auto made = std::make_unique<FakeScanTimers>();
      made->onTimer = std::move(onTimer);
      timers = made.get();
      return made;
    });
  }

  UniformRowView view;
  FakeScanTimers* timers = nullptr;
  std::unique_ptr<FoundListSort> sort;
};

}  // namespace

class FoundSortTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UsePrivateSettings(); }
  // The settings file is shared with the other window tests, which expect the original order.
  void init() { ScannerSettings().SetFoundListSort({}); }
  void orderOfEachKey_data();
  void orderOfEachKey();
  void selectionFollowsItsRow();
  void newUnitsWaitForTheNextResort();
  void choiceKept();
  void rowMatchingSinceAConflictJoinsOnce();
};

void FoundSortTest::orderOfEachKey_data() {
  QTest::addColumn<FoundSortKey>("key");
  QTest::addColumn<bool>("descending");
  QTest::addColumn<QStringList>("order");
  using K = FoundSortKey;
  QTest::newRow("original: newest found on top")
      << K::Original << false << QStringList{"u3", "u2", "u1", "u0"};
  // 192.0.2.3 before 192.0.2.20: addresses are numbers, not texts.
  QTest::newRow("address") << K::Address << false << QStringList{"u1", "u3", "u0", "u2"};
  QTest::newRow("address, descending") << K::Address << true << QStringList{"u2", "u0", "u3", "u1"};
  // Equal fields keep the original order in both directions: u2 above u0.
  QTest::newRow("serial") << K::Serial << false << QStringList{"u1", "u3", "u2", "u0"};
  QTest::newRow("serial, descending") << K::Serial << true << QStringList{"u2", "u0", "u3", "u1"};
  QTest::newRow("unit id") << K::UnitId << false << QStringList{"u2", "u1", "u0", "u3"};
  QTest::newRow("unit id, descending") << K::UnitId << true << QStringList{"u3", "u1", "u0", "u2"};
  // Any case, and 9 before 10.
  QTest::newRow("text") << K::Text << false << QStringList{"u1", "u3", "u0", "u2"};
  QTest::newRow("text, descending") << K::Text << true << QStringList{"u2", "u3", "u0", "u1"};
  QTest::newRow("last heard") << K::LastHeard << false << QStringList{"u3", "u1", "u2", "u0"};
  QTest::newRow("last heard, descending") << K::LastHeard << true << QStringList{"u2", "u0", "u1", "u3"};
}

void FoundSortTest::orderOfEachKey() {
  QFETCH(FoundSortKey, key);
  QFETCH(bool, descending);
  QFETCH(QStringList, order);
  WiredLists lists(LabRecords(1));
  HearFixture(lists.rig);
  lists.found.SetSort({key, descending});
  QCOMPARE(Shown(lists.found), order);

  // The filter keeps the order among the rows it shows; so does a save.
  lists.found.SetFilter(QStringLiteral("pump"));
  QStringList pumps = order;
  pumps.removeAll(QStringLiteral("u2"));
  QCOMPARE(Shown(lists.found), pumps);
  QBuffer saved;
  saved.open(QIODevice::WriteOnly);
  LogExporter exporter(saved, TableFormat::Csv, LogKind::FoundUnits);
  QVERIFY(lists.found.Export(exporter));
  const QList<QByteArray> lines = saved.data().trimmed().split('\n');
  QCOMPARE(lines.size(), 1 + pumps.size());
  const qsizetype addressField = lines[0].trimmed().split(',').indexOf("unitAddress");
  QVERIFY(addressField >= 0);
  for (int row = 0; row < pumps.size(); ++row) {
    const std::uint32_t address = kUnits[pumps[row].mid(1).toInt()].address;
    QCOMPARE(lines[row + 1].trimmed().split(',').value(addressField),
             QByteArray::fromStdString(DottedAddress(address)));
  }
}

// The selection and the current row stay on their units while the rows move, in and out of a sort.
void FoundSortTest::selectionFollowsItsRow() {
  WiredLists lists(LabRecords(1));
  HearFixture(lists.rig);
  QItemSelectionModel selection(&lists.found);
  const QModelIndex u1 = lists.found.index(2, 0);
  selection.setCurrentIndex(u1, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
  selection.select(lists.found.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);  // u3

  const auto selectedNames = [&] {
    QStringList names;
    for (const QModelIndex& row : selection.selectedRows(UnitLogModel::AddressColumn))
      names << NameOf(row.data().toString());
    names.sort();
    return names;
  };
  for (const FoundSort sort :
       {FoundSort{FoundSortKey::Address, false}, FoundSort{FoundSortKey::Text, true}, FoundSort{}}) {
    lists.found.SetSort(sort);
    QCOMPARE(selectedNames(), (QStringList{"u1", "u3"}));
    QCOMPARE(NameOf(selection.currentIndex().siblingAtColumn(UnitLogModel::AddressColumn).data().toString()),
             QStringLiteral("u1"));
  }
}

// While sorted, a unit found or heard again takes its place at the next re-sort, a second after the
// last: not at once. The original order shows new units at once again, and needs no re-sort.
void FoundSortTest::newUnitsWaitForTheNextResort() {
  WiredLists lists(LabRecords(1));
  SortedList list(lists);
  HearFixture(lists.rig);
  MenuAction(list.view, QStringLiteral("Last heard"))->trigger();
  QCOMPARE(Shown(lists.found), (QStringList{"u3", "u1", "u2", "u0"}));
  QVERIFY(list.timers->IsActive(1));

  lists.rig.Hear(0, Heard(3, 600));  // u3 heard last now
  list.timers->Advance(FoundListSort::kResortPeriodMs - 1);
  QCOMPARE(Shown(lists.found), (QStringList{"u3", "u1", "u2", "u0"}));
  list.timers->Advance(1);
  QCOMPARE(Shown(lists.found), (QStringList{"u1", "u2", "u0", "u3"}));

  const std::uint32_t newAddress = 0x0A000001;  // 10.0.0.1, heard at 700: first by address, last heard
  MenuAction(list.view, QStringLiteral("Address"))->trigger();
  lists.rig.Hear(0, Announcement{"Woohoo New:", newAddress, 5, 5, {FakeScanTimers::kWallStartMs + 700, 700}});
  QCOMPARE(lists.found.rowCount(), 4);
  list.timers->Advance(FoundListSort::kResortPeriodMs - 1);
  QCOMPARE(lists.found.rowCount(), 4);
  list.timers->Advance(1);
  QCOMPARE(lists.found.rowCount(), 5);
  QCOMPARE(lists.found.index(0, UnitLogModel::AddressColumn).data().toString(),
           QStringLiteral("IP= 10:0:0:1"));

  MenuAction(list.view, QStringLiteral("Original order"))->trigger();
  QVERIFY(!list.timers->IsActive(1));
  lists.rig.Hear(0, Announcement{"Woohoo Newer:", newAddress + 1, 6, 6, {}});
  QCOMPARE(lists.found.rowCount(), 6);
  QCOMPARE(lists.found.index(0, UnitLogModel::AddressColumn).data().toString(),
           QStringLiteral("IP= 10:0:0:2"));
}

// The choice is kept in the settings; a list made later starts with it, its menu showing it.
void FoundSortTest::choiceKept() {
  {
    WiredLists lists(LabRecords(1));
    SortedList list(lists);
    MenuAction(list.view, QStringLiteral("Serial number"))->trigger();
    MenuAction(list.view, QStringLiteral("Descending"))->trigger();
  }
  QCOMPARE(ScannerSettings().FoundListSort(), (FoundSort{FoundSortKey::Serial, true}));
  WiredLists lists(LabRecords(1));
  SortedList list(lists);
  QCOMPARE(lists.found.Sort(), (FoundSort{FoundSortKey::Serial, true}));
  QVERIFY(MenuAction(list.view, QStringLiteral("Serial number"))->isChecked());
  QVERIFY(MenuAction(list.view, QStringLiteral("Descending"))->isChecked());
  MenuAction(list.view, QStringLiteral("Original order"))->trigger();
  QCOMPARE(ScannerSettings().FoundListSort(), FoundSort{});
  QVERIFY(!MenuAction(list.view, QStringLiteral("Descending"))->isEnabled());
}

// A sorted, filtered list: an older unit whose address a second unit now announces with matching text
// joins at the next re-sort, once, beside the rows it already showed.
void FoundSortTest::rowMatchingSinceAConflictJoinsOnce() {
  WiredLists lists(LabRecords(1));
  lists.rig.Hear(0, Announcement{"Woohoo Pump:", 0xC0000201, 10, 1, {}});
  lists.rig.Hear(0, Announcement{"Woohoo Valve:", 0xC0000202, 20, 1, {}});
  lists.found.SetSort({FoundSortKey::Serial, false});
  lists.found.SetFilter(QStringLiteral("valve"));
  QCOMPARE(lists.found.rowCount(), 1);

  lists.rig.Hear(0, Announcement{"Woohoo Valve 2:", 0xC0000201, 30, 2, {}});  // a second unit there
  QCOMPARE(lists.found.rowCount(), 1);
  lists.found.Resort();
  QStringList addresses;
  for (int row = 0; row < lists.found.rowCount(); ++row)
    addresses << lists.found.index(row, UnitLogModel::AddressColumn).data().toString();
  QCOMPARE(addresses, (QStringList{"IP= 192:0:2:1", "IP= 192:0:2:2"}));
}

QTEST_MAIN(FoundSortTest)
#include "tst_found_sort.moc"
