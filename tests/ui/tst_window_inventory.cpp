/*
 * Tests the scanner window together with its inventory file, using the real scan core over a
 * scripted engine and a clock that the test moves. A typical test prepares the inventory file or
 * the settings, builds a Rig, lets it hear announcements, and then reads the found list through
 * its model or triggers the list's actions. What should have reached the file is read back through
 * a separate store after the window is gone. Settings and file contents have to be in place before
 * the Rig is built. Modal dialogs are answered by timers set up before the action that opens them.
 */
#include <arpa/inet.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "adapter_marker.h"
#include "fake_scan_engine.h"
#include "fake_scan_timers.h"
#include "inventory_settings_dialog.h"
#include "inventory_store.h"
#include "iso_time.h"
#include "list_commands.h"
#include "list_roles.h"
#include "notification_sender.h"
#include "private_settings.h"
#include "quiet_rows.h"
#include "readable_colour.h"
#include "scanner_dlg.h"
#include "scanner_settings.h"
#include "standing_marker.h"
#include "unit_log_model.h"

namespace {

// Unit addresses are written with the first octet in the highest byte; the adapter addresses in
// Rig go through htonl() instead.
constexpr std::uint32_t kUnitA = 0xC0000214;     // 192.0.2.20
constexpr std::uint32_t kUnitB = 0xC0000215;     // 192.0.2.21
constexpr std::uint32_t kLastSeen = 0xC6336407;  // 198.51.100.7

// What the inventory kept of `key` from an earlier run: heard once, at `address`, in July 2023.
constexpr std::int64_t kEarlierMs = 1'690'000'000'000;
// Builds a tick to be written with InventoryStore::Apply() before a window exists. The unit and
// its address share one key and one time, so the inventory knows the unit without this run having
// heard it.
InventoryTick HeardTickFor(UnitKey key, std::uint32_t address) {
  constexpr std::int64_t kEarlier = kEarlierMs;
  InventoryTick tick;
  tick.timeMs = kEarlier;
  tick.units.push_back({key, kEarlier, 1, "Woohoo earlier:", address, true, 0});
  tick.addresses.push_back({key, address, kEarlier, kEarlier, 0xC6120001, "veth0"});
  return tick;
}

// Records the summaries in call order and drops the bodies.
struct RecordingSender : NotificationSender {
  void Notify(const QString& summary, const QString&) override { told << summary; }
  QStringList told;
};

// The window over the real scan core on the scripted engine and a clock the test moves, keeping its
// inventory where the test's settings say.
struct Rig {
  // A null sender is passed on to the window as it is. The caller keeps ownership of a sender and
  // must declare it before the Rig, so that it outlives the window.
  explicit Rig(NotificationSender* sender = nullptr) : dialog(core, nullptr, sender) {
    engine.adapters = {{htonl(0xC6120001), "veth0", 1}, {htonl(0xC6120101), "veth1", 1}};
    // The callbacks are set before core.Start(). The fake timers fire only when advanced and hand
    // the id back to the core, as a real timer would.
    timers->onTimer = [this](int id) { core.OnTimer(id); };
    // The engine takes its time from the same fake timers, so the engine's clock and the timer
    // deadlines cannot drift apart.
    engine.clock = [this] { return timers->Now(); };
    core.Start();
    timers->Advance(500);  // the automatic start
  }
  // Sends one announcement on the adapter with that index and moves the clock on by 500 ms. Two
  // calls in a row thus put one second between the first announcement and the end of the second
  // call.
  void Hear(int adapter, const char* text, std::uint32_t address, int serial, int id) {
    engine.Send(adapter, Announcement{text, address, serial, id, {}});
    timers->Advance(500);
  }
  QAbstractItemView* Found() { return dialog.findChild<QAbstractItemView*>(IDC_FOUND_LIST); }
  // Reads the model the view shows, so rows count in display order: the unit heard last is row 0,
  // and missing rows come after the heard ones.
  QVariant At(int row, int column, int role = Qt::DisplayRole) {
    const QAbstractItemModel* model = Found()->model();
    return model->data(model->index(row, column), role);
  }
  // The text has to match exactly, including the "…" character. A wrong text ends the test program
  // with a message that names it, so callers can use the result without a null check.
  QAction* Action(const QString& text) {
    for (QAction* action : Found()->actions())
      if (action->text() == text) return action;
    qFatal("no action %s", qPrintable(text));
  }
  // Replaces any earlier selection with the whole row; the tests call it before triggering an
  // action that works on a chosen unit.
  void Select(int row) {
    Found()->selectionModel()->select(Found()->model()->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  QString CounterTip() { return dialog.findChild<QLabel*>(IDC_FOUND_COUNT)->toolTip(); }

  // The declaration order matters: the core uses the engine and timers, and the window uses the
  // core. Members are destroyed in reverse, so the window goes first.
  FakeScanEngine engine;
  // The core's unique_ptr takes ownership below. This raw pointer is kept to move the clock and
  // must not be deleted here.
  FakeScanTimers* timers = new FakeScanTimers;
  CKeloScanCore core{engine, engine, nullptr, std::unique_ptr<ScanTimers>(timers)};
  CKeloScannerDlg dialog;
};

// The alpha channel alone: where a marker paints, whatever its colours.
QImage Shape(const QPixmap& marker) {
  // Going through ARGB32 gives markers of different pixel formats a common start. Two results then
  // compare equal when the sizes and every alpha value agree.
  return marker.toImage().convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Alpha8);
}

}  // namespace

class WindowInventoryTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once, before the first test, while init() runs again before each test
  // function and each data row.
  void initTestCase() { UsePrivateSettings(); }
  void init();
  void missingRowsFollowExpectedUnits();
  void missingRowsReadableInEveryPalette_data() { AddPaletteRows(); }
  void missingRowsReadableInEveryPalette();
  void unitsNewToTheInventoryAreMarked();
  void signsDifferInShape();
  void menuMarksNamesAndForgetsInTheFile();
  void notExpectedTakesAMissingRowAway();
  void menuNeedsAKeptInventory();
  void settingsDialogKeepsChoices();
  void savedListHasNamesAndMissingRows();
  void inventoryNotKeptIsSaid_data();
  void inventoryNotKeptIsSaid();
  void notificationsOnlyWhenTurnedOn_data();
  void notificationsOnlyWhenTurnedOn();
  void eventCommandsGetEveryEvent();

 private:
  QString Path() const { return m_dir->filePath(QStringLiteral("inventory.sqlite")); }
  // Opens the test's inventory file apart from any window, for `use`.
  void WithStore(const std::function<void(InventoryStore&)>& use) {
    // The store is a local, so it is closed when this returns and a window built afterwards finds
    // the finished file. Store calls return an empty optional on success, which is why the tests
    // write QVERIFY(!store...). A failed check here leaves only this helper: the test is marked as
    // failed, but `use` does not run and the caller goes on.
    InventoryStore store;
    const StoreError error = store.Open(Path());
    QVERIFY2(!error, error ? qPrintable(*error) : "");
    use(store);
  }
  std::vector<KnownUnit> Units(UnitSelection::Kind kind) {
    std::vector<KnownUnit> units;
    WithStore([&](InventoryStore& store) { QVERIFY(!store.ListUnits({kind, 0}, units)); });
    return units;
  }

  std::unique_ptr<QTemporaryDir> m_dir;
};

void WindowInventoryTest::init() {
  // Replacing the directory deletes the previous one with its files, so no inventory is carried
  // from one test or data row to the next.
  m_dir = std::make_unique<QTemporaryDir>();
  StartFromFirstSettings(Path(), true);
  ScannerSettings().SetRetentionDays(0);
}

// Expected units not heard in this run follow the heard ones as greyed "missing" rows, with their last
// address and name; one heard leaves them for a row of its own. The counter counts found units only.
void WindowInventoryTest::missingRowsFollowExpectedUnits() {
  // Prepares two kinds of expected unit: 500/1 with an earlier sighting and a name, and 42/3,
  // which was never heard and so has no address to show.
  WithStore([](InventoryStore& store) {
    QVERIFY(!store.Apply(HeardTickFor({500, 1}, kLastSeen)));
    const std::vector<UnitKey> keys{{42, 3}, {500, 1}};
    QVERIFY(!store.Expect(keys));
    std::vector<UnitKey> unknown;
    QVERIFY(!store.Name({500, 1}, "Pump 3", unknown));
  });
  Rig rig;
  // Nothing has been heard yet, so both rows are missing ones. Unit 42 comes before unit 500.
  QCOMPARE(rig.Found()->model()->rowCount(), 2);
  QCOMPARE(rig.At(0, UnitLogModel::TextColumn).toString(), QStringLiteral("Missing"));
  QCOMPARE(rig.At(0, UnitLogModel::AddressColumn).toString(), QStringLiteral("IP= -"));
  QCOMPARE(rig.At(0, UnitLogModel::SerialColumn).toString(), QStringLiteral("Serial No: 42"));
  QCOMPARE(rig.At(1, UnitLogModel::TextColumn).toString(), QStringLiteral("Missing: Pump 3"));
  // The address column separates the octets with colons, while the tooltip and the copied line use
  // dots.
  QCOMPARE(rig.At(1, UnitLogModel::AddressColumn).toString(), QStringLiteral("IP= 198:51:100:7"));
  QCOMPARE(rig.At(1, UnitLogModel::UnitIdColumn).toString(), QStringLiteral("ID: 1"));
  QCOMPARE(rig.At(1, UnitLogModel::AddressColumn, Qt::ForegroundRole).value<QColor>(),
           QuietText(QGuiApplication::palette()));
  // QPixmap has no comparison of its own, so the markers are compared as images.
  QCOMPARE(rig.At(0, UnitLogModel::TextColumn, Qt::DecorationRole).value<QPixmap>().toImage(),
           MissingMarker().toImage());
  QVERIFY(rig.At(0, UnitLogModel::TextColumn, Qt::ToolTipRole)
              .toString()
              .contains(QStringLiteral("\nNever heard")));
  const QString tip = rig.At(1, UnitLogModel::TextColumn, Qt::ToolTipRole).toString();
  QVERIFY2(tip.contains(QStringLiteral("\nName: Pump 3")), qPrintable(tip));
  // The check stops after the year, so it holds in whatever time zone the test runs.
  QVERIFY2(
      tip.contains(QStringLiteral(" at 198.51.100.7")) && tip.contains(QStringLiteral("\nLast heard 2023-")),
      qPrintable(tip));
  QCOMPARE(rig.At(1, 0, kCopyLineRole).toString(), QStringLiteral("Pump 3\t198.51.100.7\t500\t1"));
  QCOMPARE(rig.CounterTip(), QStringLiteral("0 found, 0 silent, 0 in conflict, 2 missing"));

  // 42/3 loses its missing row and gains a found one, so the row count stays at two while the
  // counter goes from 0 found, 2 missing to 1 and 1.
  rig.Hear(0, "Woohoo Pump 1:", kUnitA, 42, 3);
  QCOMPARE(rig.Found()->model()->rowCount(), 2);
  QCOMPARE(rig.At(0, UnitLogModel::TextColumn).toString(), QStringLiteral("Woohoo Pump 1:"));
  // An invalid foreground leaves the colour to the view, so the heard unit is no longer greyed.
  QVERIFY(!rig.At(0, UnitLogModel::TextColumn, Qt::ForegroundRole).isValid());
  QCOMPARE(rig.At(1, UnitLogModel::TextColumn).toString(), QStringLiteral("Missing: Pump 3"));
  QCOMPARE(rig.dialog.findChild<QLabel*>(IDC_FOUND_COUNT)->text(), QStringLiteral(" Found Units = 1"));
  QCOMPARE(rig.CounterTip(), QStringLiteral("1 found, 0 silent, 0 in conflict, 1 missing"));

  rig.Hear(1, "Woohoo Pump 3:", kUnitB, 500, 1);
  QCOMPARE(rig.Found()->model()->rowCount(), 2);
  // Pump 3 was heard last and takes row 0, which moves Pump 1 to row 1. No missing row is left
  // after them.
  QCOMPARE(rig.At(1, UnitLogModel::TextColumn).toString(), QStringLiteral("Woohoo Pump 1:"));
  QCOMPARE(rig.CounterTip(), QStringLiteral("2 found, 0 silent, 0 in conflict, 0 missing"));
}

// A missing row is italic, in a colour readable on the palette's base, whatever the palette.
void WindowInventoryTest::missingRowsReadableInEveryPalette() {
  QFETCH(QPalette, palette);
  // Declared before the window so that the palette is in place when the window is built and is
  // still in place when it is destroyed.
  const ScopedPalette scoped(palette);
  WithStore([](InventoryStore& store) { QVERIFY(!store.Expect(std::vector<UnitKey>{{42, 3}})); });
  Rig rig;
  QCOMPARE(rig.At(0, UnitLogModel::TextColumn).toString(), QStringLiteral("Missing"));
  VerifyQuietRow(*rig.Found()->model(), 0, palette);
}

// A unit the inventory never saw gets the star on its marker, and says so in its tooltip; a known one
// does not.
void WindowInventoryTest::unitsNewToTheInventoryAreMarked() {
  // 7/7 is in the file before the window opens, so hearing it again is nothing new. 12/3 is left
  // out on purpose.
  WithStore([](InventoryStore& store) { QVERIFY(!store.Apply(HeardTickFor({7, 7}, kUnitB))); });
  Rig rig;
  rig.Hear(1, "Woohoo Old:", kUnitB, 7, 7);
  rig.Hear(0, "Woohoo New:", kUnitA, 12, 3);
  QCOMPARE(rig.At(0, UnitLogModel::TextColumn).toString(), QStringLiteral("Woohoo New:"));
  QCOMPARE(rig.At(0, UnitLogModel::TextColumn, Qt::DecorationRole).value<QPixmap>().toImage(),
           StandingMarker(0, {.newThisRun = true}).toImage());
  QVERIFY(rig.At(0, UnitLogModel::SerialColumn, Qt::ToolTipRole)
              .toString()
              .contains(QStringLiteral("\nNew to the inventory in this run")));
  // The known unit carries the plain adapter icon. Equal cache keys mean that it shares the same
  // icon data, with nothing drawn over it.
  QCOMPARE(rig.At(1, UnitLogModel::TextColumn, Qt::DecorationRole).value<QIcon>().cacheKey(),
           AdapterMarker(1).cacheKey());
  QVERIFY(
      !rig.At(1, UnitLogModel::SerialColumn, Qt::ToolTipRole).toString().contains(QStringLiteral("New to")));
}

// Silent, missing, in conflict and new in this run are told by where the marker paints, not by its
// colours alone: every state, and every pair of states, has a shape of its own.
void WindowInventoryTest::signsDifferInShape() {
  // The plain marker is made for the application's pixel ratio so that its size in device pixels
  // can match the others.
  const qreal ratio = qApp->devicePixelRatio();
  const std::vector<std::pair<const char*, QPixmap>> markers = {
      {"plain", AdapterMarkerPixmap(3, ratio)},
      {"silent", StandingMarker(3, {.silent = true})},
      {"conflict", StandingMarker(3, {.conflict = true})},
      {"new", StandingMarker(3, {.newThisRun = true})},
      {"silent and new", StandingMarker(3, {.silent = true, .newThisRun = true})},
      {"silent and in conflict", StandingMarker(3, {.silent = true, .conflict = true})},
      {"missing", MissingMarker()},
  };
  for (std::size_t i = 0; i < markers.size(); ++i) {
    // Images of different size compare unequal whatever they show, so equal sizes have to be
    // established before a difference in shape means anything.
    QCOMPARE(markers[i].second.size(), AdapterMarkerPixmap(3, ratio).size());
    // Starting at i + 1 compares each pair once and no marker with itself: seven markers give 21
    // comparisons.
    for (std::size_t j = i + 1; j < markers.size(); ++j)
      QVERIFY2(
          Shape(markers[i].second) != Shape(markers[j].second),
          qPrintable(
              QStringLiteral("%1 and %2 differ in colour alone").arg(markers[i].first, markers[j].first)));
  }
}

// The menu's commands reach the file: read back with a store of the test's own once the window closed.
void WindowInventoryTest::menuMarksNamesAndForgetsInTheFile() {
  {
    // The inner block ends the window before the file is read back below.
    Rig rig;
    rig.Hear(0, "Woohoo Boiler:", kUnitA, 12, 3);
    rig.Hear(1, "Woohoo Pump:", kUnitB, 20, 1);
    rig.Hear(1, "Woohoo Pump 2:", kUnitB, 44, 5);  // a second pair on the pump's address
    // View rows: 0 the pump's address (20/1 shown), 1 the boiler.
    rig.Select(1);
    QVERIFY(rig.Action(QStringLiteral("Mark as expected"))->isEnabled());
    rig.Action(QStringLiteral("Mark as expected"))->trigger();
    QVERIFY(rig.At(1, UnitLogModel::SerialColumn, Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("\nExpected")));

    // This marks 12/3, 20/1 and also 44/5, which shares the pump's row. "Not expected" on that row
    // then takes off only the shown pair 20/1, which leaves 12/3 and 44/5 for the check at the
    // end.
    rig.Action(QStringLiteral("Mark all found as expected"))->trigger();
    rig.Select(0);
    rig.Action(QStringLiteral("Not expected"))->trigger();

    rig.Select(1);
    // Queued before the trigger, because the name dialog runs its own event loop and trigger()
    // returns only once it is closed. The timer fires inside that loop and answers the dialog.
    QTimer::singleShot(0, [] {
      auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (!ask) qFatal("no name dialog");
      // The name holds a real escape character, to follow how a control character is stored and
      // shown.
      ask->setTextValue(QStringLiteral("Boiler \x1b[31m2"));
      ask->accept();
    });
    rig.Action(QStringLiteral("Name…"))->trigger();
    // The tooltip spells the control character out as the four characters \x1b; the stored name,
    // checked further down, keeps the byte itself.
    QVERIFY(rig.At(1, UnitLogModel::TextColumn, Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("\nName: Boiler \\x1b[31m2")));

    rig.Hear(0, "Woohoo Spare:", 0xC0000216, 99, 9);
    rig.Select(0);
    rig.Action(QStringLiteral("Forget unit"))->trigger();
  }
  std::vector<UnitKey> expected;
  for (const KnownUnit& unit : Units(UnitSelection::Kind::Expected)) expected.push_back(unit.key);
  QCOMPARE(expected, (std::vector<UnitKey>{{12, 3}, {44, 5}}));
  std::optional<UnitHistory> boiler;
  std::optional<UnitHistory> spare;
  // An unknown unit is no error for FindHistory(): the call succeeds and leaves the optional
  // empty, which is how the forgotten 99/9 is recognised.
  WithStore([&](InventoryStore& store) {
    QVERIFY(!store.FindHistory({12, 3}, boiler));
    QVERIFY(!store.FindHistory({99, 9}, spare));
  });
  QVERIFY(boiler);
  QCOMPARE(boiler->unit.note, std::string("Boiler \x1b[31m2"));
  QVERIFY(!spare);
}

// Taken off the expected units, a missing unit's row goes at once; the file no longer expects it.
void WindowInventoryTest::notExpectedTakesAMissingRowAway() {
  WithStore([](InventoryStore& store) {
    const std::vector<UnitKey> keys{{500, 1}, {501, 1}};
    QVERIFY(!store.Expect(keys));
  });
  {
    Rig rig;
    rig.Hear(0, "Woohoo Boiler:", kUnitA, 12, 3);
    // One found row, then the two missing ones. Row 1 is therefore 500/1 and row 2 is 501/1.
    QCOMPARE(rig.Found()->model()->rowCount(), 3);
    rig.Select(1);
    QCOMPARE(rig.At(1, UnitLogModel::SerialColumn).toString(), QStringLiteral("Serial No: 500"));
    rig.Action(QStringLiteral("Not expected"))->trigger();
    // Checked straight after the trigger, without running the event loop, so the row has to be
    // gone by the time the action returns.
    QCOMPARE(rig.Found()->model()->rowCount(), 2);
    QCOMPARE(rig.At(1, UnitLogModel::SerialColumn).toString(), QStringLiteral("Serial No: 501"));
    QCOMPARE(rig.CounterTip(), QStringLiteral("1 found, 0 silent, 0 in conflict, 1 missing"));
  }
  // Read after the window has closed, to show that the change is in the file and not just in the
  // list.
  std::vector<UnitKey> expected;
  for (const KnownUnit& unit : Units(UnitSelection::Kind::Expected)) expected.push_back(unit.key);
  QCOMPARE(expected, (std::vector<UnitKey>{{501, 1}}));
}

// Without an inventory the marking commands are there but disabled; the settings can still be reached.
void WindowInventoryTest::menuNeedsAKeptInventory() {
  // Set before the Rig is built, so the window starts without an inventory.
  ScannerSettings().SetInventoryEnabled(false);
  Rig rig;
  rig.Hear(0, "Woohoo Boiler:", kUnitA, 12, 3);
  rig.Select(0);
  for (const char* text :
       {"Mark as expected", "Mark all found as expected", "Not expected", "Forget unit", "Name…"})
    QVERIFY2(!rig.Action(QString::fromUtf8(text))->isEnabled(), text);
  QVERIFY(rig.Action(QStringLiteral("Inventory settings…"))->isEnabled());
  // With no inventory there are no expected units to compare with, so the counter leaves out the
  // missing part instead of showing 0.
  QCOMPARE(rig.CounterTip(), QStringLiteral("1 found, 0 silent, 0 in conflict"));
  // Turning the inventory off must not even create an empty file.
  QVERIFY(!QFile::exists(Path()));
}

// "Inventory settings…" starts from the kept choices, shows the default file where none is chosen, refuses
// a command a shell could not split, and keeps what was chosen.
void WindowInventoryTest::settingsDialogKeepsChoices() {
  // An empty path means that none is chosen; the dialog then shows the default one as placeholder
  // text.
  ScannerSettings().SetInventoryPath({});
  ScannerSettings().SetInventoryEnabled(false);  // no file is opened by this test's window
  ScannerSettings().SetRetentionDays(90);
  Rig rig;
  // Filled in while the dialog is open and checked after it has closed. A failed QVERIFY inside
  // the handler would leave only the handler, and the open dialog would keep the test waiting.
  // Most fields start at the opposite of what is expected, such as 0 for a retention of 90, so a
  // value that was never read cannot pass.
  struct Seen {
    bool shown = false;
    QString placeholder;
    int retention = 0;
    bool notifications = true;
    bool pathEnabled = true;
    bool stayedOpen = false;
    QString problem;
  } seen;
  QTimer poll;
  // trigger() below blocks until the dialog closes, so this handler does the work from inside the
  // dialog's event loop. It tries every 10 ms until the settings dialog is the active modal
  // window.
  connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<InventorySettingsDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Stopped before anything else, so the steps below run once even if events are processed in
    // between.
    poll.stop();
    seen.shown = true;
    auto* path = dialog->findChild<QLineEdit*>();
    auto* retention = dialog->findChild<QSpinBox*>();
    auto* commands = dialog->findChild<QPlainTextEdit*>();
    QCheckBox* keep = nullptr;
    QCheckBox* notify = nullptr;
    // The two boxes are told apart by a word in their text, so rewording them in the dialog has to
    // keep "notifications" and "inventory".
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
      if (box->text().contains(QStringLiteral("notifications"))) notify = box;
      if (box->text().contains(QStringLiteral("inventory"))) keep = box;
    }
    auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // The starting values are read before any of them is changed below; otherwise the test would
    // see its own input.
    seen.placeholder = path->placeholderText();
    seen.retention = retention->value();
    seen.notifications = notify->isChecked();
    seen.pathEnabled = path->isEnabled();

    keep->setChecked(true);
    path->setText(QStringLiteral("/srv/plant/inventory.sqlite"));
    retention->setValue(0);
    notify->setChecked(true);
    // The single quote in the first command is never closed, so OK has to be refused and the
    // dialog stays open.
    commands->setPlainText(QStringLiteral("logger -t 'kelo\n\nnotify-send \"unit\" $KELO_EVENT"));
    ok->click();
    seen.stayedOpen = dialog->isVisible();
    for (QLabel* label : dialog->findChildren<QLabel*>())
      if (label->text().contains(QStringLiteral("not closed"))) seen.problem = label->text();
    // The same commands with the quote closed. The empty line and the line end after the last
    // command are expected to vanish, which leaves two commands in the settings.
    commands->setPlainText(QStringLiteral("logger -t 'kelo scanner'\n\nnotify-send \"unit\" $KELO_EVENT\n"));
    // Now accepted: the dialog closes and the blocked trigger() returns.
    ok->click();
  });
  poll.start(10);
  rig.Action(QStringLiteral("Inventory settings…"))->trigger();

  QVERIFY(seen.shown);
  QCOMPARE(seen.placeholder, InventoryStore::DefaultPath());
  QCOMPARE(seen.retention, 90);
  QVERIFY(!seen.notifications);
  QVERIFY(!seen.pathEnabled);  // follows "keep an inventory"
  QVERIFY(seen.stayedOpen);
  QVERIFY2(seen.problem.contains(QStringLiteral("logger -t 'kelo")), qPrintable(seen.problem));
  // A new settings object reads back what was stored, independent of anything the dialog or window
  // still holds.
  const ScannerSettings kept;
  QVERIFY(kept.InventoryEnabled());
  QCOMPARE(kept.InventoryPath(), QStringLiteral("/srv/plant/inventory.sqlite"));
  QCOMPARE(kept.RetentionDays(), 0);
  QVERIFY(kept.DesktopNotifications());
  QCOMPARE(kept.EventCommands(), (QStringList{QStringLiteral("logger -t 'kelo scanner'"),
                                              QStringLiteral("notify-send \"unit\" $KELO_EVENT")}));
}

// Save as… writes what the inventory knows beside each found unit, and the missing rows after them.
void WindowInventoryTest::savedListHasNamesAndMissingRows() {
  WithStore([](InventoryStore& store) {
    // 500/1 has been heard before and will be the missing row. 12/3 is expected and named but gets
    // its first sighting from the Rig below.
    QVERIFY(!store.Apply(HeardTickFor({500, 1}, kLastSeen)));
    const std::vector<UnitKey> keys{{12, 3}, {500, 1}};
    QVERIFY(!store.Expect(keys));
    std::vector<UnitKey> unknown;
    QVERIFY(!store.Name({12, 3}, "Boiler \"east\"", unknown));
  });
  Rig rig;
  rig.Hear(0, "Woohoo Boiler:", kUnitA, 12, 3);
  auto* commands = rig.Found()->findChild<ListCommands*>();
  QVERIFY(commands);
  // SaveTo() gets nothing but the path, so the suffix picks the format: one JSON object per line
  // for .jsonl, a table for .csv.
  const QString jsonl = m_dir->filePath(QStringLiteral("found.jsonl"));
  const QString csv = m_dir->filePath(QStringLiteral("found.csv"));
  QString error;
  QVERIFY2(commands->SaveTo(jsonl, &error), qPrintable(error));
  QVERIFY2(commands->SaveTo(csv, &error), qPrintable(error));
  QFile json(jsonl);
  QVERIFY(json.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = json.readAll().split('\n');
  QCOMPARE(lines.size(), 3);  // two rows and the last line's end
  // Only parts of the found unit's line are compared, leaving the fields between them open. The
  // quotes in the name Boiler "east" have to come out escaped.
  QVERIFY2(lines[0].startsWith("{\"event\":\"unit\",\"adapter\":0,") &&
               lines[0].contains(",\"silent\":false,\"conflict\":false,\"expected\":true,\"missing\":false,"
                                 "\"note\":\"Boiler \\\"east\\\"\",\"units\":[{\"adapter\":0,") &&
               lines[0].endsWith(",\"serialNumber\":12,\"text\":\"Woohoo Boiler:\",\"unitId\":3}]}"),
           lines[0].constData());
  // The missing row is compared in full, as nothing in it comes from this run: adapter, first
  // heard and text are null, and no announcements are counted. The time goes through
  // IsoTimeWithOffset(), so the expected text follows the machine's own time zone.
  QCOMPARE(lines[1],
           QByteArray("{\"event\":\"unit\",\"adapter\":null,\"adapterAddress\":null,\"firstHeard\":null,"
                      "\"text\":null,\"unitAddress\":\"198.51.100.7\",\"serialNumber\":500,\"unitId\":1,"
                      "\"lastHeard\":\"" +
                      IsoTimeWithOffset(kEarlierMs).toUtf8() +
                      "\",\"announcements\":0,\"adapters\":[],"
                      "\"silent\":false,\"conflict\":false,\"expected\":true,\"missing\":true,\"note\":null,"
                      "\"units\":[]}"));
  QFile table(csv);
  QVERIFY(table.open(QIODevice::ReadOnly));
  // Checks the header line alone: the inventory's columns come last, in this order.
  QVERIFY(table.readLine().trimmed().endsWith("silent,conflict,expected,missing,note"));
}

void WindowInventoryTest::inventoryNotKeptIsSaid_data() {
  QTest::addColumn<QByteArray>("fileContent");  // written where the inventory's folder should be
  QTest::addColumn<bool>("asFolder");
  // The 31 characters repeated 200 times give 6200 bytes, so the file is neither empty nor tiny
  // when it is rejected for its content.
  QTest::newRow("not an inventory") << QByteArray("just some text, not a database\n").repeated(200) << false;
  // The configured path goes through a plain file as if it were a folder, so the inventory can be
  // neither opened nor created there.
  QTest::newRow("folder is a file") << QByteArray("a file") << true;
}

// An inventory that cannot be opened is named in one line under the lists; the scan goes on, the
// marking commands are disabled and nothing is written over the file.
void WindowInventoryTest::inventoryNotKeptIsSaid() {
  QFETCH(QByteArray, fileContent);
  QFETCH(bool, asFolder);
  // The one file this test writes: the inventory itself in the first row, the thing in its
  // folder's place in the second.
  const QString blocked = asFolder ? m_dir->filePath(QStringLiteral("folder")) : Path();
  if (asFolder) ScannerSettings().SetInventoryPath(blocked + QStringLiteral("/inventory.sqlite"));
  {
    // The block closes the file, so its content is fully written before the window tries to open
    // the inventory.
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fileContent);
  }
  Rig rig;
  QCoreApplication::processEvents();  // the session says it failed on the event loop's next turn
  auto* line = rig.dialog.findChild<QLabel*>(IDC_INVENTORY_PROBLEM);
  // isHidden() looks at the label's own state. isVisible() would also need the window to be on
  // screen, and the Rig does not show it.
  QVERIFY(!line->isHidden());
  const QString said = line->text();
  QVERIFY2(said.startsWith(QStringLiteral("The inventory ") + ScannerSettings().InventoryPath() +
                           QStringLiteral(" is not kept: ")),
           qPrintable(said));
  // Something has to follow the colon, so that the user is told a reason and not just the path.
  QVERIFY2(!said.endsWith(QStringLiteral("not kept: ")), qPrintable(said));

  rig.Hear(0, "Woohoo Boiler:", kUnitA, 12, 3);
  QCOMPARE(rig.At(0, UnitLogModel::TextColumn).toString(), QStringLiteral("Woohoo Boiler:"));
  rig.Select(0);
  QVERIFY(!rig.Action(QStringLiteral("Mark as expected"))->isEnabled());
  // The counter reads as it does with the inventory turned off: a failed inventory has no missing
  // part either.
  QCOMPARE(rig.CounterTip(), QStringLiteral("1 found, 0 silent, 0 in conflict"));

  QFile file(blocked);
  QVERIFY(file.open(QIODevice::ReadOnly));
  // Byte for byte the same, after a window has started and heard a unit.
  QCOMPARE(file.readAll(), fileContent);
}

void WindowInventoryTest::notificationsOnlyWhenTurnedOn_data() {
  QTest::addColumn<bool>("turnedOn");
  QTest::addColumn<QStringList>("told");
  QTest::newRow("off, as by default") << false << QStringList{};
  QTest::newRow("on") << true << QStringList{QStringLiteral("New unit 12/3")};
}

void WindowInventoryTest::notificationsOnlyWhenTurnedOn() {
  QFETCH(bool, turnedOn);
  QFETCH(QStringList, told);
  // The setting is written only for the "on" row; the other row relies on the default being off.
  if (turnedOn) ScannerSettings().SetDesktopNotifications(true);
  RecordingSender sender;
  Rig rig(&sender);
  // The same unit is heard twice, yet the "on" row expects one summary: a unit is new only once in
  // a run.
  rig.Hear(0, "Woohoo Boiler:", kUnitA, 12, 3);
  rig.Hear(0, "Woohoo Boiler:", kUnitA, 12, 3);
  QCOMPARE(sender.told, told);
}

// The configured commands run for the inventory's events and the unit-life events alike, each with its
// JSON line on standard input and its name in KELO_EVENT.
void WindowInventoryTest::eventCommandsGetEveryEvent() {
  // Each run writes to a file named after its event: commands run side by side.
  const QString out = m_dir->filePath(QStringLiteral("event"));
  // After "sh -c" and its script, the next word becomes $0, so the path reaches the script without
  // being pasted into it. The script copies standard input to a file such as event.unitNew.12.3,
  // built from the path, the event's name, the serial and the unit id.
  ScannerSettings().SetEventCommands(
      {QStringLiteral("/bin/sh -c 'cat > \"$0.$KELO_EVENT.$KELO_SERIAL.$KELO_UNIT_ID\"' '%1'").arg(out)});
  // Hear() moves the clock by 500 ms, below this threshold, so the unit is not yet silent when it
  // returns. The 2000 ms advance afterwards takes it past the threshold.
  ScannerSettings().SetSilenceThreshold(std::chrono::seconds(1));
  Rig rig;
  rig.Hear(0, "Woohoo Boiler:", kUnitA, 12, 3);
  rig.timers->Advance(2000);  // the boiler falls silent
  // Gives an empty string while the file does not exist yet, so the wait below can simply call it
  // again.
  auto read = [&](const char* event) {
    QFile file(out + QStringLiteral(".%1.12.3").arg(QLatin1String(event)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  // The commands are real processes that the fake clock does not drive, so this waits up to five
  // seconds of real time. Waiting for the line end matters: the shell creates the file before cat
  // has filled it, and a half-written line must not be compared.
  QTRY_VERIFY_WITH_TIMEOUT(read("unitNew").endsWith(u'\n') && read("unitSilent").endsWith(u'\n'), 5000);
  QVERIFY2(read("unitNew").startsWith(QStringLiteral("{\"event\":\"unitNew\",\"serialNumber\":12,")),
           qPrintable(read("unitNew")));
  QVERIFY2(read("unitSilent").startsWith(QStringLiteral("{\"event\":\"unitSilent\",")),
           qPrintable(read("unitSilent")));
}

// Supplies the main() that creates the application object, which has to exist before any widget or
// pixmap is made.
QTEST_MAIN(WindowInventoryTest)
#include "tst_window_inventory.moc"
