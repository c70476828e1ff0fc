#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>
#include <memory>

#include "adapter_marker.h"
#include "conflict_marker.h"
#include "fake_scan_engine.h"
#include "fake_scan_timers.h"
#include "list_commands.h"
#include "list_roles.h"
#include "private_settings.h"
#include "readable_colour.h"
#include "scanner_dlg.h"
#include "scanner_settings.h"
#include "standing_marker.h"
#include "template_layout.h"
#include "uniform_row_view.h"
#include "unit_opener.h"

namespace {

std::uint32_t NetworkOrder(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

// Records what the window asked to open, as "url URL" or "run PROGRAM|ARGUMENT|…", and opens nothing;
// with `fails`, nothing could open it.
struct FakeUnitOpener final : UnitOpener {
  bool OpenUrl(const QUrl& url) override {
    opened << QStringLiteral("url ") + url.toString();
    return !fails;
  }
  bool Start(const QString& program, const QStringList& arguments, QString* error) override {
    opened << QStringLiteral("run ") + QStringList(QStringList{program} + arguments).join(u'|');
    if (fails) *error = program + QStringLiteral(" was not found");
    return !fails;
  }

  QStringList opened;
  bool fails = false;
};

// The window over the real scan core, with a scripted engine and timers that tick on demand.
struct WindowRig {
  WindowRig() {
    engine.adapters = {{NetworkOrder("198.18.0.1"), "veth0", 1},
                       {NetworkOrder("198.18.1.1"), "veth1", 1},
                       {NetworkOrder("198.18.2.1"), "veth2", 5}};
  }

  void Tick(int id) {
    QVERIFY2(timers->IsActive(id), "the timer is not running");
    core.OnTimer(id);
  }
  template <typename T>
  T* Control(const char* name) {
    T* control = dialog.findChild<T*>(name);
    if (!control) qFatal("no control %s", name);
    return control;
  }
  QAbstractItemView* List(const char* name) { return Control<QAbstractItemView>(name); }
  UniformRowView* UnitList(const char* name) { return Control<UniformRowView>(name); }
  QTableView* AdapterList() { return Control<QTableView>(IDC_ADAPTER_LIST); }
  QString Cell(const char* list, int row, int column) {
    const QAbstractItemModel* model = List(list)->model();
    return model->data(model->index(row, column)).toString();
  }

  FakeScanEngine engine;
  FakeScanTimers* timers = new FakeScanTimers;
  CKeloScanCore core{engine, engine, nullptr, std::unique_ptr<ScanTimers>(timers)};
  FakeUnitOpener opener;
  CKeloScannerDlg dialog{core, nullptr, nullptr, &opener};
};

std::unique_ptr<WindowRig> ShownRig() {
  auto rig = std::make_unique<WindowRig>();
  rig->dialog.show();
  if (!QTest::qWaitForWindowExposed(&rig->dialog)) qFatal("the window was not shown");
  return rig;
}

// What the adapter list's context menu offered: whether each of its adapter commands was enabled.
struct AdapterMenu {
  bool shown = false;
  bool skipEnabled = false;
  bool everyEnabled = false;
};

// Opens the adapter list's context menu at `position` (viewport coordinates), as a right click does,
// and chooses the command `choice` once the menu shows; an empty or disabled choice closes it.
// `beforeChoice` runs while the menu is open, after it took the row's adapter.
AdapterMenu UseAdapterMenu(QTableView* list, QPoint position, const QString& choice,
                           const std::function<void()>& beforeChoice = {}) {
  AdapterMenu seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    poll.stop();
    seen.shown = true;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text() == QStringLiteral("Skip this adapter")) seen.skipEnabled = action->isEnabled();
      if (action->text() == QStringLiteral("Scan every adapter")) seen.everyEnabled = action->isEnabled();
      if (!choice.isEmpty() && action->text() == choice && action->isEnabled()) chosen = action;
    }
    if (chosen) {
      if (beforeChoice) beforeChoice();
      menu->setActiveAction(chosen);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      QTest::keyClick(menu, Qt::Key_Escape);
    }
  });
  poll.start(10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, position, list->viewport()->mapToGlobal(position));
  QApplication::sendEvent(list->viewport(), &event);
  return seen;
}

// The found-unit list's context menu command `text`, also one in a submenu; null when it has none.
QAction* FoundListCommand(QAbstractItemView* list, const QString& text) {
  for (QAction* action : list->actions()) {
    if (action->text() == text) return action;
    if (action->menu())
      for (QAction* item : action->menu()->actions())
        if (item->text() == text) return item;
  }
  return nullptr;
}

QStringList SkippedSetting() {
  return ScannerSettings().SkippedAdapters();
}

// What the silence threshold dialog showed when it opened.
struct SilenceDialogStart {
  bool shown = false;
  bool fixed = false;
  double seconds = 0;
  bool secondsEnabled = false;
};

// Chooses "Silence threshold…" in the found-unit list's context menu and, once its dialog shows, picks
// `choice`: "automatic", "fixed" (4.5 s) or "cancel" (after picking 9 s).
SilenceDialogStart UseSilenceDialog(QAbstractItemView* list, const QString& choice) {
  SilenceDialogStart seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    if (dialog->objectName() != QStringLiteral("SilenceThresholdDialog")) {
      dialog->close();  // some other dialog: the test fails instead of waiting on it
      return;
    }
    poll.stop();
    seen.shown = true;
    QRadioButton* automatic = nullptr;
    QRadioButton* fixed = nullptr;
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>())
      (button->text() == QStringLiteral("Fixed:") ? fixed : automatic) = button;
    auto* seconds = dialog->findChild<QDoubleSpinBox*>();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (!automatic || !fixed || !seconds || !buttons) qFatal("the silence threshold dialog lacks a control");
    seen.fixed = fixed->isChecked();
    seen.seconds = seconds->value();
    seen.secondsEnabled = seconds->isEnabled();
    if (choice == QStringLiteral("automatic")) {
      automatic->click();
    } else {
      fixed->click();
      seconds->setValue(choice == QStringLiteral("fixed") ? 4.5 : 9.0);
    }
    buttons->button(choice == QStringLiteral("cancel") ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)
        ->click();
  });
  poll.start(10);
  for (QAction* action : list->actions())
    if (action->text() == QStringLiteral("Silence threshold…")) action->trigger();
  return seen;
}

// A result of destructiveKeysAndActions: the window stays open.
constexpr int kStaysOpen = -1;

// Runs `act`, closing the message box it shows; returns the box's text, empty when none showed.
QString MessageShownBy(const std::function<void()>& act) {
  QString text;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    text = box->text();
    box->close();
  });
  poll.start(10);
  act();
  return text;
}

// A double-click on `cell`, as the window system delivers it: a click, then the double-click.
void DoubleClick(QAbstractItemView* list, const QModelIndex& cell) {
  const QPoint at = list->visualRect(cell).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

QAction* ListAction(QAbstractItemView* list, const QString& text) {
  for (QAction* action : list->actions())
    if (action->text() == text) return action;
  return nullptr;
}

QStringList ActionTexts(QAbstractItemView* list) {
  QStringList texts;
  for (QAction* action : list->actions())
    if (!action->isSeparator()) texts << action->text();
  return texts;
}

}  // namespace

class ScannerWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UsePrivateSettings(); }
  // Every window starts without kept choices, and without an inventory: the window's inventory has tests
  // of its own (tst_window_inventory). Its file would be in a temporary folder all the same.
  void init() { StartFromFirstSettings(m_dataDir.filePath(QStringLiteral("inventory.sqlite"))); }
  // The settings file is shared with the other window tests, which expect the original order.
  void titleAndFrame();
  void controlTexts_data();
  void controlTexts();
  void listsLookLikeReportViews();
  void geometryFollowsTemplate();
  void columnWidthsFromClientWidth_data();
  void columnWidthsFromClientWidth();
  void counterLabelColours();
  void automaticStartListsAdapters();
  void recordFifteenHasNoMarker();
  void announcementsNewestOnTop();
  void buttonsReachCore();
  void playSoundSwitch();
  void droppedAnnouncementsShowAsTooltip();
  void unitLifeShownInFoundList();
  void silenceSettingIsRemembered();
  void silenceThresholdAskedAndKept_data();
  void silenceThresholdAskedAndKept();
  void destructiveKeysAndActions_data();
  void destructiveKeysAndActions();
  void unitColumnsShowWholeFields_data();
  void unitColumnsShowWholeFields();
  void everyControlReachable();
  void placeKeptWhileRowsArrive_data();
  void placeKeptWhileRowsArrive();
  void newestBarCountsAndFollowsAgain_data();
  void newestBarCountsAndFollowsAgain();
  void openersActOnTheSelectedUnit_data();
  void openersActOnTheSelectedUnit();
  void openersEditedInTheirDialog();
  void filterNarrowsBothListsAndKeysLeaveIt_data();
  void filterNarrowsBothListsAndKeysLeaveIt();
  void markerTooltipNamesAdapter();
  void adapterChoiceKeepsTheLists_data();
  void adapterChoiceKeepsTheLists();
  void adapterMenuSkipsAndScansEveryAdapter();
  void notScannedLineFollowsTheHost();
  void addedAdapterNamedByUnitLists_data();
  void addedAdapterNamedByUnitLists();
  void unitAnnouncementsShownThroughTheFilter();
  void foundListSortKeptForTheNextWindow();

 private:
  QTemporaryDir m_dataDir;
};

void ScannerWindowTest::titleAndFrame() {
  WindowRig rig;
  QCOMPARE(rig.dialog.windowTitle(), QStringLiteral("KELO IP Scanner V1.1"));
  const Qt::WindowFlags flags = rig.dialog.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!rig.dialog.windowIcon().isNull());
  QVERIFY(!rig.dialog.windowIcon().pixmap(16, 16).isNull());
}

void ScannerWindowTest::controlTexts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::newRow("Done") << IDOK_DONE << "Done";
  QTest::newRow("Restart") << IDC_RESTART << "Restart";
  QTest::newRow("Stop") << IDC_STOP << "Stop";
  QTest::newRow("Play Sound") << IDC_PLAY_SOUND << "Play Sound";
  QTest::newRow("counter before any scan") << IDC_FOUND_COUNT << "Found Units = 0";
}

void ScannerWindowTest::controlTexts() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  WindowRig rig;
  QCOMPARE(rig.Control<QWidget>(qPrintable(name))->property("text").toString(), text);
}

void ScannerWindowTest::listsLookLikeReportViews() {
  WindowRig rig;
  QVERIFY(rig.Control<QPushButton>(IDOK_DONE)->isDefault());
  QStringList statics;
  for (const QLabel* label : rig.dialog.findChildren<QLabel*>()) statics << label->text();
  QVERIFY(statics.contains("Network Adaptor List"));
  QVERIFY(statics.contains("Messages"));

  const QTableView* adapters = rig.Control<QTableView>(IDC_ADAPTER_LIST);
  QVERIFY(!adapters->showGrid());
  QCOMPARE(adapters->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  QVERIFY(adapters->verticalHeader()->isHidden());
  QVERIFY(!adapters->horizontalHeader()->isHidden());
  // The unit lists have no headers, and rows of the adapter list's height. Their font is the window's,
  // also when the window's font changes, drawn without shaping where the script needs none.
  QFont larger = rig.dialog.font();
  larger.setPointSizeF(larger.pointSizeF() * 1.5);
  rig.dialog.setFont(larger);
  for (const char* name : {IDC_MESSAGE_LIST, IDC_FOUND_LIST}) {
    QCOMPARE(rig.UnitList(name)->rowHeight(), adapters->verticalHeader()->defaultSectionSize());
    const QFont font = rig.UnitList(name)->font();
    QCOMPARE(font.family(), larger.family());
    QCOMPARE(font.pointSizeF(), larger.pointSizeF());
    QVERIFY(font.styleStrategy() & QFont::PreferNoShaping);
  }
}

void ScannerWindowTest::geometryFollowsTemplate() {
  auto rig = ShownRig();
  const DialogUnits units(rig->dialog.fontMetrics());
  QCOMPARE(rig->dialog.size(), units.ToPixels(QSize(789, 351)));
  QCOMPARE(rig->List(IDC_MESSAGE_LIST)->geometry(), units.ToPixels(QRect(25, 23, 409, 129)));
  QCOMPARE(rig->List(IDC_ADAPTER_LIST)->geometry(), units.ToPixels(QRect(453, 23, 314, 207)));
  QCOMPARE(rig->List(IDC_FOUND_LIST)->geometry(), units.ToPixels(QRect(27, 179, 409, 140)));
  QCOMPARE(rig->Control<QWidget>(IDOK_DONE)->geometry(), units.ToPixels(QRect(691, 305, 50, 14)));

  const QRect messages = rig->List(IDC_MESSAGE_LIST)->geometry();
  const QRect adaptersBefore = rig->List(IDC_ADAPTER_LIST)->geometry();
  const QRect found = rig->List(IDC_FOUND_LIST)->geometry();
  rig->dialog.resize(rig->dialog.size() + QSize(300, 200));
  QTRY_VERIFY(rig->List(IDC_MESSAGE_LIST)->width() > messages.width());

  // The lists grow; the arrangement stays.
  const QRect messagesAfter = rig->List(IDC_MESSAGE_LIST)->geometry();
  const QRect adapters = rig->List(IDC_ADAPTER_LIST)->geometry();
  const QRect foundAfter = rig->List(IDC_FOUND_LIST)->geometry();
  QCOMPARE(messagesAfter.topLeft(), messages.topLeft());
  QVERIFY(messagesAfter.height() > messages.height());
  QVERIFY(foundAfter.width() > found.width() && foundAfter.height() > found.height());
  QVERIFY(adapters.width() > adaptersBefore.width() && adapters.height() > adaptersBefore.height());
  QVERIFY(messagesAfter.right() < adapters.left());
  QVERIFY(rig->Control<QWidget>(IDC_FOUND_COUNT)->geometry().top() > messagesAfter.bottom());
  QVERIFY(rig->Control<QWidget>(IDC_FOUND_COUNT)->geometry().bottom() < foundAfter.top());
  for (const char* button : {IDC_RESTART, IDC_STOP, IDOK_DONE, IDC_PLAY_SOUND}) {
    const QRect r = rig->Control<QWidget>(button)->geometry();
    QVERIFY2(r.top() > adapters.bottom() && r.left() >= adapters.left(), button);
    QVERIFY2(rig->dialog.rect().contains(r), button);
  }
}

void ScannerWindowTest::columnWidthsFromClientWidth_data() {
  QTest::addColumn<int>("messagesClient");
  QTest::addColumn<int>("foundClient");
  QTest::addColumn<QList<int>>("messageWidths");
  QTest::addColumn<QList<int>>("foundWidths");
  // The lists are wider than at the start size (614 pixels, a client width of 612, in the test's font):
  // the address, serial and id columns keep their widths there (their fiftieths, or their widest texts
  // where those need more: the serial number with a conflict's count after it) and the text column takes
  // the rest.
  QTest::newRow("found list wider: the message list's widths")
      << 1000 << 1200 << QList<int>{655, 136, 137, 72} << QList<int>{655, 136, 137, 72};
  QTest::newRow("found list narrower: its text column gives way")
      << 1000 << 900 << QList<int>{655, 136, 137, 72} << QList<int>{555, 136, 137, 72};
}

void ScannerWindowTest::columnWidthsFromClientWidth() {
  QFETCH(int, messagesClient);
  QFETCH(int, foundClient);
  QFETCH(QList<int>, messageWidths);
  QFETCH(QList<int>, foundWidths);
  auto rig = ShownRig();
  QTableView* adapters = rig->AdapterList();
  UniformRowView* messages = rig->UnitList(IDC_MESSAGE_LIST);
  UniformRowView* found = rig->UnitList(IDC_FOUND_LIST);
  // Sizes the list so that its client area is `clientWidth` wide.
  auto setClientWidth = [](QAbstractItemView* list, int clientWidth) {
    list->resize(list->width() - list->viewport()->width() + clientWidth, list->height());
    QCOMPARE(list->viewport()->width(), clientWidth);
  };
  auto widths = [](const auto* list) {
    QList<int> shown;
    for (int column = 0; column < list->model()->columnCount(); ++column) shown << list->columnWidth(column);
    return shown;
  };

  // 151 pixels wider than at the start size: the description column takes them.
  setClientWidth(adapters, 620);
  QCOMPARE(widths(adapters), (QList<int>{137, 419, 64}));

  setClientWidth(found, foundClient);
  setClientWidth(messages, messagesClient);
  QCOMPARE(widths(messages), messageWidths);
  QCOMPARE(widths(found), foundWidths);
}

void ScannerWindowTest::counterLabelColours() {
  auto rig = ShownRig();
  QLabel* label = rig->Control<QLabel>(IDC_FOUND_COUNT);
  QCOMPARE(label->alignment(), Qt::AlignCenter);
  QCOMPARE(label->frameShadow(), QFrame::Sunken);
  QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));

  const QImage drawn = label->grab().toImage();
  const QColor background = drawn.pixelColor(drawn.width() / 8, drawn.height() / 2);
  QCOMPARE(background, QColor(255, 255, 200));
  // Every other control keeps the dialog's colours.
  const QImage done = rig->Control<QWidget>(IDOK_DONE)->grab().toImage();
  QVERIFY(done.pixelColor(done.width() / 8, done.height() / 2) != QColor(255, 255, 200));
}

void ScannerWindowTest::automaticStartListsAdapters() {
  auto rig = ShownRig();
  QVERIFY(rig->timers->IsActive(TIMER_AUTOSTART));
  QCOMPARE(rig->engine.enumerateCalls, 0);
  rig->Tick(TIMER_AUTOSTART);

  QCOMPARE(rig->engine.enumerateCalls, 1);
  QVERIFY(rig->core.IsPolling());
  QCOMPARE(rig->List(IDC_ADAPTER_LIST)->model()->rowCount(), 3);
  // The last record shows first.
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 0, 0), QStringLiteral("198:18:2:1"));
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 0, 1), QStringLiteral("veth2"));
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 0, 2), QStringLiteral("St-5"));
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 2, 0), QStringLiteral("198:18:0:1"));
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 2, 2), QStringLiteral("Up"));
  QCOMPARE(rig->Control<QLabel>(IDC_FOUND_COUNT)->text(), QStringLiteral(" Found Units = 0"));
}

void ScannerWindowTest::recordFifteenHasNoMarker() {
  auto rig = ShownRig();
  rig->engine.adapters.clear();
  for (int i = 0; i < kMaxAdapters; ++i) rig->engine.adapters.push_back({0, "veth", 1, -1});
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(15, Announcement{"Woohoo A:", 0xC0000201, 1, 1, {}});
  rig->engine.Send(14, Announcement{"Woohoo B:", 0xC0000202, 2, 2, {}});
  rig->Tick(TIMER_POLL);

  const QAbstractItemModel* adapters = rig->List(IDC_ADAPTER_LIST)->model();
  for (int row = 0; row < kMaxAdapters; ++row) {
    const int record = kMaxAdapters - 1 - row;
    const QVariant marker = adapters->index(row, 0).data(Qt::DecorationRole);
    QCOMPARE(marker.isValid(), record != 15);
    if (record != 15) QCOMPARE(marker.value<QIcon>().cacheKey(), AdapterMarker(record).cacheKey());
  }
  for (const char* list : {IDC_MESSAGE_LIST, IDC_FOUND_LIST}) {
    const QAbstractItemModel* log = rig->List(list)->model();
    // A tick reads the records in order, so record 15's announcement is the newest.
    QVERIFY(!log->index(0, 0).data(Qt::DecorationRole).isValid());
    QCOMPARE(log->index(1, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
             AdapterMarker(14).cacheKey());
  }
}

void ScannerWindowTest::announcementsNewestOnTop() {
  auto rig = ShownRig();
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo First:", 0xC0000214, 100, 1, {}});
  rig->engine.Send(1, Announcement{"Woohoo Second:", 0xC0000215, 200, 2, {}});
  rig->Tick(TIMER_POLL);
  rig->engine.Send(1, Announcement{"Woohoo First:", 0xC0000214, 100, 1, {}});
  rig->Tick(TIMER_POLL);

  QCOMPARE(rig->List(IDC_MESSAGE_LIST)->model()->rowCount(), 3);
  QCOMPARE(rig->Cell(IDC_MESSAGE_LIST, 0, 0), QStringLiteral("Woohoo First:"));
  QCOMPARE(rig->List(IDC_MESSAGE_LIST)->model()->index(0, 0).data(UnitLogModel::AdapterIndexRole).toInt(), 1);
  QCOMPARE(rig->Cell(IDC_MESSAGE_LIST, 1, 0), QStringLiteral("Woohoo Second:"));
  QCOMPARE(rig->Cell(IDC_MESSAGE_LIST, 1, 1), QStringLiteral("IP= 192:0:2:21"));
  QCOMPARE(rig->Cell(IDC_MESSAGE_LIST, 1, 2), QStringLiteral("Serial No: 200"));
  QCOMPARE(rig->Cell(IDC_MESSAGE_LIST, 1, 3), QStringLiteral("ID: 2"));
  QCOMPARE(rig->Cell(IDC_MESSAGE_LIST, 2, 0), QStringLiteral("Woohoo First:"));

  QCOMPARE(rig->List(IDC_FOUND_LIST)->model()->rowCount(), 2);
  QCOMPARE(rig->Cell(IDC_FOUND_LIST, 0, 1), QStringLiteral("IP= 192:0:2:21"));
  QCOMPARE(rig->Cell(IDC_FOUND_LIST, 1, 1), QStringLiteral("IP= 192:0:2:20"));
  QCOMPARE(rig->List(IDC_FOUND_LIST)->model()->index(1, 0).data(UnitLogModel::AdapterIndexRole).toInt(), 0);
  QCOMPARE(rig->Control<QLabel>(IDC_FOUND_COUNT)->text(), QStringLiteral(" Found Units = 2"));
}

void ScannerWindowTest::buttonsReachCore() {
  auto rig = ShownRig();
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo:", 0xC0000214, 1, 1, {}});
  rig->Tick(TIMER_POLL);

  QTest::mouseClick(rig->Control<QPushButton>(IDC_STOP), Qt::LeftButton);
  QVERIFY(!rig->core.IsPolling());
  QCOMPARE(rig->List(IDC_MESSAGE_LIST)->model()->rowCount(), 1);  // Stop keeps the lists

  QTest::mouseClick(rig->Control<QPushButton>(IDC_RESTART), Qt::LeftButton);
  QCOMPARE(rig->engine.enumerateCalls, 2);
  QVERIFY(rig->core.IsPolling());
  QCOMPARE(rig->List(IDC_MESSAGE_LIST)->model()->rowCount(), 0);
  QCOMPARE(rig->List(IDC_FOUND_LIST)->model()->rowCount(), 0);
  QCOMPARE(rig->List(IDC_ADAPTER_LIST)->model()->rowCount(), 3);
  QCOMPARE(rig->Control<QLabel>(IDC_FOUND_COUNT)->text(), QStringLiteral(" Found Units = 0"));

  // The restart's registry names another text by the same id: the lists show the new one.
  rig->engine.Send(0, Announcement{"Woohoo Again:", 0xC0000215, 2, 2, {}});
  rig->Tick(TIMER_POLL);
  QCOMPARE(rig->Cell(IDC_MESSAGE_LIST, 0, 0), QStringLiteral("Woohoo Again:"));
  QCOMPARE(rig->Cell(IDC_FOUND_LIST, 0, 0), QStringLiteral("Woohoo Again:"));
}

void ScannerWindowTest::playSoundSwitch() {
  auto rig = ShownRig();
  QCheckBox* playSound = rig->Control<QCheckBox>(IDC_PLAY_SOUND);
  QVERIFY(!playSound->isChecked());
  QVERIFY(!rig->core.m_bPlaySound);
  QTest::mouseClick(playSound, Qt::LeftButton, {}, QPoint(4, playSound->height() / 2));
  QVERIFY(rig->core.m_bPlaySound);
  QTest::mouseClick(playSound, Qt::LeftButton, {}, QPoint(4, playSound->height() / 2));
  QVERIFY(!rig->core.m_bPlaySound);
}

void ScannerWindowTest::droppedAnnouncementsShowAsTooltip() {
  auto rig = ShownRig();
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.dropped[1] = 9;
  rig->Tick(TIMER_POLL);
  const QAbstractItemModel* adapters = rig->List(IDC_ADAPTER_LIST)->model();
  QVERIFY(adapters->index(1, 1).data(Qt::ToolTipRole).toString().contains(QLatin1String("9")));  // record 1
  QVERIFY(adapters->index(2, 1).data(Qt::ToolTipRole).toString().endsWith(QLatin1String("dropped: 0")));
}

void ScannerWindowTest::destructiveKeysAndActions_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("list");   // the list focused, with its current row; empty: none
  QTest::addColumn<int>("row");        // its current row; -1: none
  QTest::addColumn<bool>("selected");  // the current row is selected
  QTest::addColumn<int>("result");     // -1: the window stays open
  QTest::addColumn<QString>("opened");
  QTest::addColumn<QString>("clipboard");  // what the clipboard holds afterwards
  const QString untouched = QStringLiteral("untouched");
  const int accepted = QDialog::Accepted;
  const int rejected = QDialog::Rejected;
  // The message list and the found-unit list each show Valve (192.0.2.21) on top and Pump (192.0.2.20)
  // below it.
  QTest::newRow("Done") << "done"
                        << "" << -1 << false << accepted << "" << untouched;
  QTest::newRow("Enter outside the lists") << "enter"
                                           << "" << -1 << false << accepted << "" << untouched;
  QTest::newRow("Enter on a found row")
      << "enter" << IDC_FOUND_LIST << 1 << false << kStaysOpen << "url http://192.0.2.20/" << untouched;
  QTest::newRow("keypad Enter on a selected found row")
      << "keypad enter" << IDC_FOUND_LIST << 0 << true << kStaysOpen << "url http://192.0.2.21/" << untouched;
  QTest::newRow("Enter on a message row")
      << "enter" << IDC_MESSAGE_LIST << 0 << false << kStaysOpen << "url http://192.0.2.21/" << untouched;
  QTest::newRow("Enter in the message list without a current row")
      << "enter" << IDC_MESSAGE_LIST << -1 << false << kStaysOpen << "" << untouched;
  QTest::newRow("Enter in the adapter list")
      << "enter" << IDC_ADAPTER_LIST << 0 << false << accepted << "" << untouched;
  QTest::newRow("double-click on a found row") << "double-click" << IDC_FOUND_LIST << 1 << false << kStaysOpen
                                               << "url http://192.0.2.20/" << untouched;
  QTest::newRow("double-click on a message row") << "double-click" << IDC_MESSAGE_LIST << 0 << false
                                                 << kStaysOpen << "url http://192.0.2.21/" << untouched;
  QTest::newRow("Escape with a selection in the message list")
      << "escape" << IDC_MESSAGE_LIST << 1 << true << kStaysOpen << "" << untouched;
  QTest::newRow("Escape with a selection in the adapter list")
      << "escape" << IDC_ADAPTER_LIST << 0 << true << kStaysOpen << "" << untouched;
  QTest::newRow("Escape in a list without a selection")
      << "escape" << IDC_FOUND_LIST << 0 << false << rejected << "" << untouched;
  QTest::newRow("Escape outside the lists") << "escape"
                                            << "" << -1 << false << rejected << "" << untouched;
  QTest::newRow("Ctrl+C without a selection")
      << "copy" << IDC_MESSAGE_LIST << 0 << false << kStaysOpen << "" << untouched;
  QTest::newRow("Ctrl+C with a selection") << "copy" << IDC_MESSAGE_LIST << 1 << true << kStaysOpen << ""
                                           << "Woohoo Pump:\t192.0.2.20\t100\t1\n";
  QTest::newRow("close box") << "close"
                             << "" << -1 << false << rejected << "" << untouched;
}

// What each key or action that may end the program, lose a selection or act on a unit does.
void ScannerWindowTest::destructiveKeysAndActions() {
  QFETCH(QString, how);
  QFETCH(QString, list);
  QFETCH(int, row);
  QFETCH(bool, selected);
  QFETCH(int, result);
  QFETCH(QString, opened);
  QFETCH(QString, clipboard);
  auto rig = ShownRig();
  rig->dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&rig->dialog));
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo Pump:", 0xC0000214, 100, 1, {}});
  rig->engine.Send(1, Announcement{"Woohoo Valve:", 0xC0000215, 200, 2, {}});
  rig->Tick(TIMER_POLL);
  QApplication::clipboard()->setText(QStringLiteral("untouched"));

  QAbstractItemView* view = list.isEmpty() ? nullptr : rig->List(qPrintable(list));
  QWidget* target = &rig->dialog;
  if (view) {
    view->setFocus();
    if (row < 0) view->selectionModel()->clearCurrentIndex();  // as in a list without rows
    if (row >= 0)
      view->selectionModel()->setCurrentIndex(
          view->model()->index(row, 0), selected
                                            ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                            : QItemSelectionModel::NoUpdate);
    QCOMPARE(view->selectionModel()->hasSelection(), selected);
    target = view;
  }
  if (how == "done") QTest::mouseClick(rig->Control<QPushButton>(IDOK_DONE), Qt::LeftButton);
  if (how == "enter") QTest::keyClick(target, Qt::Key_Return);
  if (how == "keypad enter") QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
  if (how == "escape") QTest::keyClick(target, Qt::Key_Escape);
  if (how == "copy") QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
  if (how == "double-click") DoubleClick(view, view->model()->index(row, 2));
  if (how == "close") rig->dialog.close();

  QCOMPARE(rig->dialog.isVisible(), result == kStaysOpen);
  if (result != kStaysOpen) QCOMPARE(rig->dialog.result(), result);
  QCOMPARE(rig->opener.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
  QCOMPARE(QApplication::clipboard()->text(), clipboard);
  if (how == "escape" && result == kStaysOpen) QVERIFY(!view->selectionModel()->hasSelection());
}

void ScannerWindowTest::unitColumnsShowWholeFields_data() {
  QTest::addColumn<QString>("family");
  QTest::addColumn<int>("pointSize");
  QTest::addColumn<QSize>("windowSize");  // empty: the start size
  QTest::addColumn<int>("rows");          // enough rows give the lists a vertical scroll bar
  for (const auto& [family, points] :
       {std::pair<QString, int>{QString(), 0}, {"DejaVu Sans", 16}, {"DejaVu Sans Mono", 11}}) {
    const QString font = family.isEmpty() ? QStringLiteral("default font") : family + QString::number(points);
    for (int rows : {1, 300}) {
      const QString bar = rows > 1 ? QStringLiteral(", scroll bar") : QString();
      QTest::newRow(qPrintable(font + ", start size" + bar)) << family << points << QSize() << rows;
      QTest::newRow(qPrintable(font + ", smallest" + bar)) << family << points << QSize(1, 1) << rows;
      QTest::newRow(qPrintable(font + ", wide" + bar)) << family << points << QSize(1900, 1100) << rows;
    }
  }
}

// The address, serial and id columns are never narrower than their widest possible text in the list's
// font, as the list's own delegate measures it; the text column takes what is left.
void ScannerWindowTest::unitColumnsShowWholeFields() {
  QFETCH(QString, family);
  QFETCH(int, pointSize);
  QFETCH(QSize, windowSize);
  QFETCH(int, rows);
  auto rig = ShownRig();
  if (!family.isEmpty()) rig->dialog.setFont(QFont(family, pointSize));
  if (windowSize.isValid()) rig->dialog.resize(windowSize);
  rig->Tick(TIMER_AUTOSTART);
  for (int i = 0; i < rows; ++i)
    rig->engine.Send(
        0, Announcement{"Woohoo Widest:", 0xFFFFFFFF - static_cast<std::uint32_t>(i), 65535, 255, {}});
  rig->Tick(TIMER_POLL);
  QApplication::processEvents();

  for (const char* name : {IDC_MESSAGE_LIST, IDC_FOUND_LIST}) {
    UniformRowView* list = rig->UnitList(name);
    QCOMPARE(list->verticalScrollBar()->isVisible(), rows > 1 && list->model()->rowCount() > 1);
    int others = 0;
    for (int column = 1; column < 4; ++column) {
      const QModelIndex widest = list->model()->index(list->model()->rowCount() - 1, column);
      QStyleOptionViewItem option;
      option.initFrom(list);
      option.font = list->font();
      option.widget = list;
      const int needed = list->itemDelegate()->sizeHint(option, widest).width();
      QVERIFY2(list->columnWidth(column) >= needed, qPrintable(QStringLiteral("%1 column %2: %3 < %4")
                                                                   .arg(name)
                                                                   .arg(column)
                                                                   .arg(list->columnWidth(column))
                                                                   .arg(needed)));
      others += list->columnWidth(column);
    }
    const int client = list->viewport()->width();
    if (list->columnWidth(0) + others > client)
      QVERIFY(list->columnWidth(0) < client / 4);  // text took what was left
  }
}

// On the screen it runs on (a scale factor of 2 on 1680 x 1000 among them) the window fits, may be
// made smaller than its start size, and every control can be scrolled into view.
void ScannerWindowTest::everyControlReachable() {
  auto rig = ShownRig();
  const QRect screen = rig->dialog.screen()->availableGeometry();
  QVERIFY(rig->dialog.width() <= screen.width() && rig->dialog.height() <= screen.height());
  const QSize start = rig->dialog.size();
  rig->dialog.resize(start / 2);
  QTRY_VERIFY(rig->dialog.width() < start.width() && rig->dialog.height() < start.height());
  QTRY_VERIFY(rig->List(IDC_MESSAGE_LIST)->height() < DialogUnits(rig->dialog.fontMetrics()).Y(129));

  auto* scroller = rig->dialog.findChild<QScrollArea*>();
  QVERIFY(scroller);
  for (const char* name : {IDOK_DONE, IDC_RESTART, IDC_STOP, IDC_PLAY_SOUND, IDC_ADAPTER_LIST,
                           IDC_MESSAGE_LIST, IDC_FOUND_LIST, IDC_FOUND_COUNT}) {
    QWidget* control = rig->Control<QWidget>(name);
    scroller->ensureWidgetVisible(control, 0, 0);
    QApplication::processEvents();
    const QRect shown(control->mapTo(&rig->dialog, QPoint(0, 0)), control->size());
    const QRect visible = rig->dialog.rect().intersected(shown);
    // A control wholly in view, or for a list larger than the window, a good part of it.
    QVERIFY2(visible == shown || (visible.width() > 40 && visible.height() > 40), name);
  }
}

void ScannerWindowTest::placeKeptWhileRowsArrive_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<bool>("follows");
  QTest::newRow("top in view, nothing selected: follows") << "top" << true;
  QTest::newRow("scrolled away") << "scrolled" << false;
  QTest::newRow("top in view, a row selected") << "selected" << false;
}

void ScannerWindowTest::placeKeptWhileRowsArrive() {
  QFETCH(QString, how);
  QFETCH(bool, follows);
  auto rig = ShownRig();
  rig->Tick(TIMER_AUTOSTART);
  auto sendTick = [&](int first, int count) {
    for (int i = first; i < first + count; ++i)
      rig->engine.Send(0,
                       Announcement{"Woohoo:", 0xC6336400u + static_cast<std::uint32_t>(i % 200), i, 1, {}});
    rig->Tick(TIMER_POLL);
    QApplication::processEvents();
  };
  sendTick(0, 300);
  UniformRowView* list = rig->UnitList(IDC_MESSAGE_LIST);
  if (how == "scrolled") list->verticalScrollBar()->setValue(120);
  if (how == "selected") list->selectRow(1);
  QApplication::processEvents();
  const QString firstShown = list->indexAt(QPoint(1, 1)).siblingAtColumn(2).data().toString();

  sendTick(300, 25);
  sendTick(325, 25);
  const QString nowShown = list->indexAt(QPoint(1, 1)).siblingAtColumn(2).data().toString();
  if (follows) {
    QCOMPARE(nowShown, QStringLiteral("Serial No: 349"));  // the newest row
  } else {
    QCOMPARE(nowShown, firstShown);
    // Back at the top with nothing selected, following resumes.
    list->clearSelection();
    list->verticalScrollBar()->setValue(0);
    sendTick(350, 5);
    QCOMPARE(list->indexAt(QPoint(1, 1)).siblingAtColumn(2).data().toString(),
             QStringLiteral("Serial No: 354"));
  }
}

void ScannerWindowTest::newestBarCountsAndFollowsAgain_data() {
  QTest::addColumn<QString>("how");       // how the list stopped following, if it did
  QTest::addColumn<QList<int>>("ticks");  // rows added by each tick after that
  QTest::addColumn<QString>("text");      // the bar's; empty: no bar
  QTest::addColumn<QString>("back");      // how the list follows again
  QTest::newRow("following: no bar") << "top" << QList<int>{25} << ""
                                     << "";
  QTest::newRow("scrolled away, one row") << "scrolled" << QList<int>{1} << "1 new announcement — show newest"
                                          << "click";
  QTest::newRow("scrolled away, two ticks")
      << "scrolled" << QList<int>{25, 25} << "50 new announcements — show newest"
      << "ctrl+end";
  QTest::newRow("a row selected at the top")
      << "selected" << QList<int>{7} << "7 new announcements — show newest"
      << "click";
  QTest::newRow("selected, Ctrl+End") << "selected" << QList<int>{3, 4} << "7 new announcements — show newest"
                                      << "ctrl+end";
  QTest::newRow("scrolled back to the top by hand")
      << "scrolled" << QList<int>{3} << "3 new announcements — show newest"
      << "scroll";
}

// While the message list does not follow, a bar over it counts the rows added since; the bar, Ctrl+End or
// going back to the top with nothing selected make it follow again, and the bar goes.
void ScannerWindowTest::newestBarCountsAndFollowsAgain() {
  QFETCH(QString, how);
  QFETCH(QList<int>, ticks);
  QFETCH(QString, text);
  QFETCH(QString, back);
  auto rig = ShownRig();
  rig->Tick(TIMER_AUTOSTART);
  int sent = 0;
  auto sendTick = [&](int count) {
    for (int end = sent + count; sent < end; ++sent)
      rig->engine.Send(
          0, Announcement{"Woohoo:", 0xC6336400u + static_cast<std::uint32_t>(sent % 200), sent, 1, {}});
    rig->Tick(TIMER_POLL);
    QApplication::processEvents();
  };
  auto topSerial = [&](UniformRowView* list) {
    return list->indexAt(QPoint(1, list->rowHeight() * 2)).siblingAtColumn(2).data().toString();
  };
  sendTick(300);
  UniformRowView* list = rig->UnitList(IDC_MESSAGE_LIST);
  auto* bar = rig->Control<QPushButton>(IDC_NEWEST_BAR);
  list->setFocus();
  if (how == "scrolled") list->verticalScrollBar()->setValue(120);
  if (how == "selected") list->selectRow(0);
  QApplication::processEvents();
  QVERIFY(!bar->isVisible());

  for (const int count : ticks) sendTick(count);
  QCOMPARE(bar->isVisible(), !text.isEmpty());
  if (text.isEmpty()) return;
  QCOMPARE(bar->text(), text);
  // Over the top of the list's rows, across their width.
  const QRect rows(list->viewport()->mapTo(list, QPoint(0, 0)), list->viewport()->size());
  QCOMPARE(bar->geometry().topLeft(), rows.topLeft());
  QCOMPARE(bar->width(), rows.width());
  QVERIFY(list->topRow() > 0);

  if (back == "click") QTest::mouseClick(bar, Qt::LeftButton);
  if (back == "ctrl+end") QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
  if (back == "scroll") list->verticalScrollBar()->setValue(0);
  QVERIFY(!bar->isVisible());
  QCOMPARE(list->topRow(), 0);
  QVERIFY(!list->selectionModel()->hasSelection());
  if (back != "scroll") QVERIFY(!list->currentIndex().isValid());
  sendTick(5);
  QVERIFY(!bar->isVisible());
  QCOMPARE(topSerial(list), QStringLiteral("Serial No: %1").arg(sent - 3));  // the newest rows in view
  list->verticalScrollBar()->setValue(10);
  sendTick(2);
  QCOMPARE(bar->text(), QStringLiteral("2 new announcements — show newest"));  // counting afresh
}

void ScannerWindowTest::openersActOnTheSelectedUnit_data() {
  QTest::addColumn<QString>("list");
  QTest::addColumn<QString>("address");  // the unit's
  QTest::addColumn<bool>("select");      // its row is selected (else only current)
  QTest::addColumn<QString>("item");     // the context menu's item chosen
  QTest::addColumn<bool>("fails");       // nothing can open it
  QTest::addColumn<QString>("reason");   // the item's tooltip while it is disabled; empty: enabled
  QTest::addColumn<QString>("opened");
  QTest::addColumn<QString>("message");  // the message box's text; empty: none
  const QString unit = QStringLiteral("192.0.2.20");
  QTest::newRow("web page") << IDC_FOUND_LIST << unit << true << "Open web page" << false << ""
                            << "url http://192.0.2.20/"
                            << "";
  QTest::newRow("SSH from the message list") << IDC_MESSAGE_LIST << unit << true << "SSH" << false << ""
                                             << "run x-terminal-emulator|-e|ssh|192.0.2.20"
                                             << "";
  QTest::newRow("Ping") << IDC_FOUND_LIST << unit << true << "Ping" << false << ""
                        << "run x-terminal-emulator|-e|ping|192.0.2.20"
                        << "";
  QTest::newRow("serial and id, in quoted words") << IDC_FOUND_LIST << unit << true << "Log it" << false << ""
                                                  << "run logger|-t|kelo unit|unit 4660/7 at 192.0.2.20"
                                                  << "";
  QTest::newRow("no web browser") << IDC_FOUND_LIST << unit << true << "Open web page" << true << ""
                                  << "url http://192.0.2.20/"
                                  << "No web browser was found to open http://192.0.2.20/.";
  QTest::newRow("no terminal emulator") << IDC_FOUND_LIST << unit << true << "SSH" << true << ""
                                        << "run x-terminal-emulator|-e|ssh|192.0.2.20"
                                        << "SSH could not be run: x-terminal-emulator was not found";
  QTest::newRow("nothing selected") << IDC_FOUND_LIST << unit << false << "Open web page" << false
                                    << "Select a unit first"
                                    << ""
                                    << "";
  for (const auto& [kind, address, reason] :
       {std::tuple{"unspecified", "0.0.0.0", "0.0.0.0 is no host's address"},
        {"loopback", "127.0.0.9", "127.0.0.9 is a loopback address"},
        {"multicast", "239.255.255.250", "239.255.255.250 is a multicast address"},
        {"broadcast", "255.255.255.255", "255.255.255.255 is the broadcast address"}}) {
    QTest::newRow(qPrintable(QStringLiteral("%1: no web page").arg(kind)))
        << IDC_MESSAGE_LIST << address << true << "Open web page" << false << reason << ""
        << "";
    QTest::newRow(qPrintable(QStringLiteral("%1: no opener").arg(kind)))
        << IDC_FOUND_LIST << address << true << "SSH" << false << reason << ""
        << "";
  }
}

// The unit lists' context menus open the selected unit's web page or run an opener for it, with the
// fake opener; a unit that is no plain unicast host gets neither, and neither does a double-click.
void ScannerWindowTest::openersActOnTheSelectedUnit() {
  QFETCH(QString, list);
  QFETCH(QString, address);
  QFETCH(bool, select);
  QFETCH(QString, item);
  QFETCH(bool, fails);
  QFETCH(QString, reason);
  QFETCH(QString, opened);
  QFETCH(QString, message);
  ScannerSettings().SetOpeners(
      DefaultOpenerCommands() +
      QList<OpenerCommand>{{"Log it", R"(logger -t 'kelo unit' "unit {serial}/{id} at {address}")"}});
  auto rig = ShownRig();
  rig->opener.fails = fails;
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo Unit:", ntohl(NetworkOrder(qPrintable(address))), 4660, 7, {}});
  rig->Tick(TIMER_POLL);
  QAbstractItemView* view = rig->List(qPrintable(list));
  view->selectionModel()->setCurrentIndex(
      view->model()->index(0, 0), select ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                         : QItemSelectionModel::NoUpdate);

  QAction* action = ListAction(view, item);
  QVERIFY(action);
  QCOMPARE(action->isEnabled(), reason.isEmpty());
  if (!reason.isEmpty()) {
    QCOMPARE(action->toolTip(), reason);
    QCOMPARE(action->statusTip(), reason);
    if (select) {  // the address itself is refused, whichever way the unit is opened
      DoubleClick(view, view->model()->index(0, 2));
      QVERIFY(rig->opener.opened.isEmpty());
    }
    return;
  }
  QCOMPARE(MessageShownBy([&] { action->trigger(); }), message);
  QCOMPARE(rig->opener.opened, QStringList{opened});
}

// "Openers…" edits the openers of both unit lists' menus, and keeps them; a command that cannot be split
// keeps the dialog open.
void ScannerWindowTest::openersEditedInTheirDialog() {
  auto rig = ShownRig();
  const QStringList before = ActionTexts(rig->List(IDC_FOUND_LIST));
  QVERIFY(before.contains(QStringLiteral("SSH")) && before.contains(QStringLiteral("Ping")));
  QStringList problems;
  QStringList startRows;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    if (dialog->objectName() != QStringLiteral("OpenersDialog")) {
      dialog->close();
      return;
    }
    auto* table = dialog->findChild<QTableWidget*>();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (!table || !buttons) qFatal("the openers dialog lacks a control");
    if (startRows.isEmpty())
      for (int row = 0; row < table->rowCount(); ++row)
        startRows << table->item(row, 0)->text() + QStringLiteral(" = ") + table->item(row, 1)->text();
    auto* problem = dialog->findChild<QLabel*>(QStringLiteral("OpenersProblem"));
    if (!problem) qFatal("the openers dialog has no line for its problems");
    if (problems.isEmpty()) {
      table->item(1, 0)->setText(QStringLiteral("Web 8080"));
      table->item(1, 1)->setText(QStringLiteral("xdg-open 'http://{address}:8080/"));
      buttons->button(QDialogButtonBox::Ok)->click();
      problems << (problem->isVisible() ? problem->text() : QString());
      return;
    }
    poll.stop();
    table->item(1, 1)->setText(QStringLiteral("xdg-open http://{address}:8080/"));
    buttons->button(QDialogButtonBox::Ok)->click();
  });
  poll.start(10);
  ListAction(rig->List(IDC_MESSAGE_LIST), QStringLiteral("Openers…"))->trigger();

  QCOMPARE(startRows, (QStringList{"SSH = x-terminal-emulator -e ssh {address}",
                                   "Ping = x-terminal-emulator -e ping {address}"}));
  QCOMPARE(problems,
           QStringList{"The command of Web 8080 is empty, has a quote that is not closed or ends in \\."});
  const QList<OpenerCommand> kept{{"SSH", "x-terminal-emulator -e ssh {address}"},
                                  {"Web 8080", "xdg-open http://{address}:8080/"}};
  QCOMPARE(ScannerSettings().Openers(), kept);
  for (const char* name : {IDC_MESSAGE_LIST, IDC_FOUND_LIST}) {
    const QStringList texts = ActionTexts(rig->List(name));
    QVERIFY2(texts.contains(QStringLiteral("Web 8080")) && !texts.contains(QStringLiteral("Ping")), name);
    QCOMPARE(texts.indexOf(QStringLiteral("Web 8080")), texts.indexOf(QStringLiteral("SSH")) + 1);
  }
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo Unit:", 0xC0000214, 1, 1, {}});
  rig->Tick(TIMER_POLL);
  rig->UnitList(IDC_FOUND_LIST)->selectRow(0);
  ListAction(rig->List(IDC_FOUND_LIST), QStringLiteral("Web 8080"))->trigger();
  QCOMPARE(rig->opener.opened, QStringList{"run xdg-open|http://192.0.2.20:8080/"});
}

void ScannerWindowTest::filterNarrowsBothListsAndKeysLeaveIt_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("count");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("filterStays");
  QTest::addColumn<int>("messageRows");    // after the key
  QTest::addColumn<QString>("goesToRow");  // the message list's current row, focused; empty: the focus stays
  QTest::newRow("Escape clears and hides it")
      << "valve"
      << "1 of 2 units, 1 of 2 messages" << int(Qt::Key_Escape) << false << 2 << "";
  QTest::newRow("Enter goes to the newest match")
      << "woohoo"
      << "2 of 2 units, 2 of 2 messages" << int(Qt::Key_Return) << true << 2 << "Woohoo Valve:";
  QTest::newRow("keypad Enter goes to the match")
      << "pump"
      << "1 of 2 units, 1 of 2 messages" << int(Qt::Key_Enter) << true << 1 << "Woohoo Pump:";
  QTest::newRow("Enter without a match stays in the field")
      << "zzz"
      << "0 of 2 units, 0 of 2 messages" << int(Qt::Key_Return) << true << 0 << "";
}

// Neither key in the filter field closes the window.
void ScannerWindowTest::filterNarrowsBothListsAndKeysLeaveIt() {
  QFETCH(QString, typed);
  QFETCH(QString, count);
  QFETCH(int, key);
  QFETCH(bool, filterStays);
  QFETCH(int, messageRows);
  QFETCH(QString, goesToRow);
  auto rig = ShownRig();
  rig->dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&rig->dialog));
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo Pump:", 0xC0000214, 100, 1, {}});
  rig->engine.Send(1, Announcement{"Woohoo Valve:", 0xC6336407, 200, 2, {}});
  rig->Tick(TIMER_POLL);

  auto* filter = rig->Control<QLineEdit>(IDC_FILTER);
  UniformRowView* messages = rig->UnitList(IDC_MESSAGE_LIST);
  QVERIFY(!filter->isVisible());
  QTest::keyClick(messages, Qt::Key_F, Qt::ControlModifier);
  QVERIFY(filter->isVisible());
  QVERIFY(filter->hasFocus());
  QTest::keyClicks(filter, typed);
  QCOMPARE(rig->Control<QLabel>(IDC_FILTER_COUNT)->text(), count);

  QTest::keyClick(filter, Qt::Key(key));
  QVERIFY(rig->dialog.isVisible());
  QCOMPARE(filter->isVisible(), filterStays);
  QCOMPARE(filter->text(), filterStays ? typed : QString());
  QCOMPARE(messages->model()->rowCount(), messageRows);
  if (!goesToRow.isEmpty()) {
    QVERIFY(messages->hasFocus());
    QCOMPARE(messages->currentIndex().row(), 0);
    QCOMPARE(messages->currentIndex().data().toString(), goesToRow);
  } else if (filterStays) {
    QVERIFY(filter->hasFocus());
  }
}

// Over the marker the tooltip names the adapter that heard the row; over the text it shows the text.
void ScannerWindowTest::markerTooltipNamesAdapter() {
  auto rig = ShownRig();
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(1, Announcement{"Woohoo Hub:", 0xC0000214, 5, 1, {}});
  rig->Tick(TIMER_POLL);
  QAbstractItemView* list = rig->List(IDC_MESSAGE_LIST);
  const QRect cell = list->visualRect(list->model()->index(0, 0));
  auto tipAt = [&](QPoint at) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::text();
  };
  const int markerX = cell.left() + 4 + kMarkerCellSize.width() / 2;
  QCOMPARE(tipAt(QPoint(markerX, cell.center().y())), QStringLiteral("Heard on adapter 198.18.1.1 (veth1)"));
  QVERIFY(tipAt(QPoint(cell.right() - 10, cell.center().y()))
              .startsWith(QStringLiteral("Woohoo Hub:\nReceived ")));
}

// Unit A (192.0.2.20) keeps announcing and is claimed by a second unit; unit B (192.0.2.21) stops.
void ScannerWindowTest::unitLifeShownInFoundList() {
  auto rig = ShownRig();
  rig->timers->onTimer = [&rig](int id) { rig->core.OnTimer(id); };
  rig->engine.clock = [&rig] { return rig->timers->Now(); };
  rig->timers->Advance(500);  // the automatic start
  rig->engine.Send(0, Announcement{"Woohoo A:", 0xC0000214, 12, 3, {}});
  rig->engine.Send(1, Announcement{"Woohoo B:", 0xC0000215, 20, 1, {}});
  rig->timers->Advance(500);
  rig->engine.Send(1, Announcement{"Woohoo A2 %1\x1b:", 0xC0000214, 44, 5, {}});
  for (int i = 0; i < 22; ++i) {
    rig->engine.Send(0, Announcement{"Woohoo A:", 0xC0000214, 12, 3, {}});
    rig->timers->Advance(500);
  }

  const QAbstractItemModel* found = rig->List(IDC_FOUND_LIST)->model();
  auto at = [&](int row, int column, int role) { return found->data(found->index(row, column), role); };
  const QColor quiet = QuietText(QGuiApplication::palette());
  // View row 0 is B (newest), row 1 is A.
  QCOMPARE(at(0, UnitLogModel::TextColumn, Qt::ForegroundRole).value<QColor>(), quiet);
  QCOMPARE(at(0, UnitLogModel::AddressColumn, Qt::ForegroundRole).value<QColor>(), quiet);
  QVERIFY(!at(1, UnitLogModel::TextColumn, Qt::ForegroundRole).isValid());
  QCOMPARE(at(1, UnitLogModel::AddressColumn, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  const QImage aMarker = at(1, UnitLogModel::TextColumn, Qt::DecorationRole).value<QPixmap>().toImage();
  QCOMPARE(aMarker, ConflictMarker(0).toImage());
  QVERIFY(aMarker != AdapterMarkerPixmap(0, qApp->devicePixelRatio()).toImage());
  // A silent unit's marker carries a sign of its own, so that it is not told by its grey alone.
  QCOMPARE(at(0, UnitLogModel::TextColumn, Qt::DecorationRole).value<QPixmap>().toImage(),
           StandingMarker(1, {.silent = true}).toImage());

  // The row keeps its first unit's fields, with the number of the others after its serial number.
  QCOMPARE(at(1, UnitLogModel::TextColumn, Qt::DisplayRole).toString(), QStringLiteral("Woohoo A:"));
  QCOMPARE(at(1, UnitLogModel::SerialColumn, Qt::DisplayRole).toString(), QStringLiteral("Serial No: 12 +1"));
  QCOMPARE(at(1, UnitLogModel::UnitIdColumn, Qt::DisplayRole).toString(), QStringLiteral("ID: 3"));
  const QString tooltip = at(1, UnitLogModel::SerialColumn, Qt::ToolTipRole).toString();
  const QStringList lines = tooltip.split(u'\n');
  QCOMPARE(lines.size(), 10);
  QCOMPARE(lines[0], QStringLiteral("Serial No: 12 +1"));
  QVERIFY2(lines[1].startsWith(QStringLiteral("First heard ")) && lines[1].endsWith(QStringLiteral(".000")),
           qPrintable(lines[1]));
  QVERIFY2(
      lines[2].startsWith(QStringLiteral("Last heard ")) && lines[2].endsWith(QStringLiteral(" (0.0 s ago)")),
      qPrintable(lines[2]));
  QCOMPARE(lines[3], QStringLiteral("Announcements 24"));
  QCOMPARE(lines[4], QStringLiteral("Heard on 198.18.0.1 veth0, 198.18.1.1 veth1"));
  // Each pair with the text and adapter of its first announcement, its count and when it was heard.
  const auto wall = [](std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(FakeScanTimers::kWallStartMs + ms)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  };
  QCOMPARE(lines.mid(5),
           (QStringList{
               QStringLiteral("Address conflict, 2 units:"),
               QStringLiteral("Serial No: 12, ID: 3, Woohoo A:"),
               QStringLiteral("    on 198.18.0.1 veth0, announcements 23, first heard %1, last heard %2")
                   .arg(wall(1000), wall(12000)),
               QStringLiteral("Serial No: 44, ID: 5, Woohoo A2 %1\\x1b:"),
               QStringLiteral("    on 198.18.1.1 veth1, announcements 1, first heard %1, last heard %1")
                   .arg(wall(1500)),
           }));
  QVERIFY(at(0, UnitLogModel::TextColumn, Qt::ToolTipRole)
              .toString()
              .contains(QStringLiteral(" s ago), silent\n")));

  QLabel* counter = rig->Control<QLabel>(IDC_FOUND_COUNT);
  QCOMPARE(counter->text(), QStringLiteral(" Found Units = 2"));
  QCOMPARE(counter->toolTip(), QStringLiteral("2 found, 1 silent, 1 in conflict"));

  rig->engine.Send(1, Announcement{"Woohoo B:", 0xC0000215, 20, 1, {}});
  rig->timers->Advance(500);
  QVERIFY(!at(0, UnitLogModel::TextColumn, Qt::ForegroundRole).isValid());
  QCOMPARE(counter->toolTip(), QStringLiteral("2 found, 0 silent, 1 in conflict"));
}

void ScannerWindowTest::silenceSettingIsRemembered() {
  ScannerSettings().SetSilenceThreshold(std::chrono::milliseconds(2500));
  {
    WindowRig rig;
    QCOMPARE(rig.core.SilenceThreshold(), std::optional(std::chrono::milliseconds(2500)));
  }
  ScannerSettings().SetSilenceThreshold(std::nullopt);
  WindowRig rig;
  QVERIFY(!rig.core.SilenceThreshold());
}

void ScannerWindowTest::silenceThresholdAskedAndKept_data() {
  QTest::addColumn<int>("keptMs");  // 0: automatic
  QTest::addColumn<QString>("choice");
  QTest::addColumn<int>("chosenMs");  // in the core, the settings and a window opened later; 0: automatic
  QTest::newRow("automatic to fixed") << 0 << "fixed" << 4500;
  QTest::newRow("fixed to automatic") << 2500 << "automatic" << 0;
  QTest::newRow("cancel keeps the fixed one") << 2500 << "cancel" << 2500;
  QTest::newRow("cancel keeps the automatic one") << 0 << "cancel" << 0;
}

// The dialog starts from the threshold in use; what is chosen there is used at once and kept.
void ScannerWindowTest::silenceThresholdAskedAndKept() {
  QFETCH(int, keptMs);
  QFETCH(QString, choice);
  QFETCH(int, chosenMs);
  auto asThreshold = [](int ms) {
    return ms > 0 ? std::optional(std::chrono::milliseconds(ms)) : std::nullopt;
  };
  ScannerSettings().SetSilenceThreshold(asThreshold(keptMs));
  auto rig = ShownRig();

  const SilenceDialogStart start = UseSilenceDialog(rig->List(IDC_FOUND_LIST), choice);
  QVERIFY(start.shown);
  QCOMPARE(start.fixed, keptMs > 0);
  QCOMPARE(start.secondsEnabled, keptMs > 0);
  QCOMPARE(start.seconds, keptMs > 0 ? keptMs / 1000.0 : 10.0);

  QCOMPARE(rig->core.SilenceThreshold(), asThreshold(chosenMs));
  QCOMPARE(ScannerSettings().SilenceThreshold(), asThreshold(chosenMs));
  WindowRig later;
  QCOMPARE(later.core.SilenceThreshold(), asThreshold(chosenMs));
}

// "Skip this adapter" on a row remembers the row's interface name and makes the table afresh without
// it; a window opened later starts with the same choice; "Scan every adapter", offered once something
// is skipped, forgets the choice and makes the table afresh with every adapter.
void ScannerWindowTest::adapterChoiceKeepsTheLists_data() {
  QTest::addColumn<QStringList>("choices");        // commands chosen on veth1's row, one after another
  QTest::addColumn<QStringList>("statusTopDown");  // the adapter list's Status column then
  QTest::addColumn<QStringList>("kept");           // the interfaces skipped in the settings then
  QTest::newRow("Skip this adapter") << QStringList{"Skip this adapter"}
                                     << QStringList{"St-5", "Skipped", "Up"} << QStringList{"veth1"};
  QTest::newRow("Skip, then Scan every adapter") << QStringList{"Skip this adapter", "Scan every adapter"}
                                                 << QStringList{"St-5", "Up", "Up"} << QStringList{};
  QTest::newRow("menu closed without a choice")
      << QStringList{QString()} << QStringList{"St-5", "Up", "Up"} << QStringList{};
}

// The adapter choice takes effect at once: no restart, every list and the counter keep what they show, a
// skipped adapter says so and is no longer read, an adapter chosen again is read again at once.
void ScannerWindowTest::adapterChoiceKeepsTheLists() {
  QFETCH(QStringList, choices);
  QFETCH(QStringList, statusTopDown);
  QFETCH(QStringList, kept);
  auto rig = ShownRig();
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo A:", 0xC0000214, 12, 3, {}});
  rig->engine.Send(1, Announcement{"Woohoo B:", 0xC0000215, 20, 1, {}});
  rig->Tick(TIMER_POLL);
  QTableView* list = rig->AdapterList();
  const QPoint veth1Row = list->visualRect(list->model()->index(1, 1)).center();
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 1, 1), QStringLiteral("veth1"));

  for (const QString& choice : choices) QVERIFY(UseAdapterMenu(list, veth1Row, choice).shown);
  QCOMPARE(rig->engine.enumerateCalls, 1);
  QStringList statuses;
  for (int row = 0; row < list->model()->rowCount(); ++row) statuses << rig->Cell(IDC_ADAPTER_LIST, row, 2);
  QCOMPARE(statuses, statusTopDown);
  QCOMPARE(SkippedSetting(), kept);
  QCOMPARE(rig->List(IDC_MESSAGE_LIST)->model()->rowCount(), 2);
  QCOMPARE(rig->List(IDC_FOUND_LIST)->model()->rowCount(), 2);
  QCOMPARE(rig->Control<QLabel>(IDC_FOUND_COUNT)->text(), QStringLiteral(" Found Units = 2"));

  const bool skipped = !kept.isEmpty();
  QCOMPARE(rig->engine.Closes(1), choices.contains(QStringLiteral("Skip this adapter")) ? 1 : 0);
  const int receives = rig->engine.Receives(1);
  rig->engine.Send(0, Announcement{"Woohoo C:", 0xC0000216, 30, 1, {}});
  rig->engine.Send(1, Announcement{"Woohoo D:", 0xC0000217, 40, 1, {}});
  rig->Tick(TIMER_POLL);
  QCOMPARE(rig->engine.Receives(1) == receives, skipped);
  QCOMPARE(rig->List(IDC_FOUND_LIST)->model()->rowCount(), skipped ? 3 : 4);
}

// Skip this adapter leaves the interface out of the next Restart, which gives its record number to
// another address; Scan every adapter brings it back without a restart. The choice is kept for the next
// start.
void ScannerWindowTest::adapterMenuSkipsAndScansEveryAdapter() {
  auto rig = ShownRig();
  rig->Tick(TIMER_AUTOSTART);
  QTableView* list = rig->AdapterList();
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 1, 1), QStringLiteral("veth1"));
  const QPoint veth1Row = list->visualRect(list->model()->index(1, 1)).center();

  AdapterMenu seen = UseAdapterMenu(list, veth1Row, QStringLiteral("Skip this adapter"));
  QVERIFY(seen.shown);
  QVERIFY(seen.skipEnabled);
  QVERIFY(!seen.everyEnabled);
  QCOMPARE(SkippedSetting(), QStringList{QStringLiteral("veth1")});
  QVERIFY(!rig->engine.filter.Admits("veth1", NetworkOrder("198.18.1.1")));
  QVERIFY(rig->engine.filter.Admits("veth0", NetworkOrder("198.18.0.1")));
  QVERIFY(rig->engine.filter.Admits("veth10", NetworkOrder("198.18.10.1")));
  QCOMPARE(rig->engine.enumerateCalls, 1);
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 1, 2), QStringLiteral("Skipped"));
  // A skipped adapter cannot be skipped again.
  seen = UseAdapterMenu(list, veth1Row, QString());
  QVERIFY(!seen.skipEnabled);
  QVERIFY(seen.everyEnabled);

  // The next Restart makes the table afresh, as the engine makes it with veth1 left out.
  const std::vector<FakeAdapter> everyAdapter = rig->engine.adapters;
  rig->engine.adapters = {everyAdapter[0], everyAdapter[2]};
  rig->engine.skipped = {{NetworkOrder("198.18.1.1"), "veth1"}};
  rig->Control<QPushButton>(IDC_RESTART)->click();
  QCOMPARE(rig->engine.enumerateCalls, 2);
  QCOMPARE(list->model()->rowCount(), 2);
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 0, 1), QStringLiteral("veth2"));
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 1, 1), QStringLiteral("veth0"));
  auto* notScanned = rig->Control<QLabel>(IDC_NOT_SCANNED);
  QVERIFY(notScanned->isVisible());
  QCOMPARE(notScanned->text(), QStringLiteral("1 more adapter not scanned: 198.18.1.1 (veth1)"));

  {
    WindowRig later;
    QVERIFY(!later.engine.filter.Admits("veth1", NetworkOrder("198.18.1.1")));
    QVERIFY(later.engine.filter.Admits("veth0", NetworkOrder("198.18.0.1")));
  }

  // Below the rows there is no adapter to skip. Scan every adapter lets veth1 in at once: the engine
  // gives it the next free record.
  const QPoint belowRows(list->viewport()->width() / 2, list->viewport()->height() - 3);
  QVERIFY(!list->indexAt(belowRows).isValid());
  seen = UseAdapterMenu(list, belowRows, QStringLiteral("Scan every adapter"), [&] {
    rig->engine.adapters.push_back(everyAdapter[1]);
    rig->engine.changes = {{AdapterChange::Kind::Added, 2}};
    rig->engine.skipped.clear();
  });
  QVERIFY(seen.shown);
  QVERIFY(!seen.skipEnabled);
  QVERIFY(seen.everyEnabled);
  QVERIFY(SkippedSetting().isEmpty());
  QVERIFY(rig->engine.filter.skip.empty());
  QCOMPARE(rig->engine.enumerateCalls, 2);
  QCOMPARE(list->model()->rowCount(), 3);
  QCOMPARE(rig->Cell(IDC_ADAPTER_LIST, 0, 1), QStringLiteral("veth1"));
  QVERIFY(!notScanned->isVisible());

  // Closing the menu without a choice changes nothing.
  seen = UseAdapterMenu(list, veth1Row, QString());
  QVERIFY(seen.shown);
  QVERIFY(!seen.everyEnabled);
  QCOMPARE(rig->engine.enumerateCalls, 2);
  QVERIFY(SkippedSetting().isEmpty());
}

// The line under the adapter list names the addresses without a record, follows the host as that set
// changes, and goes when every address has a record.
void ScannerWindowTest::notScannedLineFollowsTheHost() {
  int watch[2];
  QVERIFY(socketpair(AF_UNIX, SOCK_DGRAM, 0, watch) == 0);
  auto rig = ShownRig();
  rig->engine.watchSocket = watch[0];
  rig->engine.skipped = {{NetworkOrder("198.18.16.1"), "lab16"}, {NetworkOrder("198.18.17.1"), "lab17"}};
  rig->Tick(TIMER_AUTOSTART);
  auto* notScanned = rig->Control<QLabel>(IDC_NOT_SCANNED);
  const QString both =
      QStringLiteral("2 more adapters not scanned: 198.18.16.1 (lab16), 198.18.17.1 (lab17)");
  QVERIFY(notScanned->isVisible());
  QCOMPARE(notScanned->text(), both);
  QCOMPARE(notScanned->toolTip(), both);
  // The line sits under the list, within its width.
  const QWidget* list = rig->List(IDC_ADAPTER_LIST);
  QVERIFY(notScanned->geometry().top() >= list->geometry().bottom());
  QVERIFY(notScanned->geometry().left() >= list->geometry().left());

  rig->engine.skipped = {{NetworkOrder("198.18.17.1"), "lab17"}};
  rig->core.FollowAdapters();
  QCOMPARE(notScanned->text(), QStringLiteral("1 more adapter not scanned: 198.18.17.1 (lab17)"));
  QVERIFY(notScanned->isVisible());

  rig->engine.skipped.clear();
  rig->core.FollowAdapters();
  QVERIFY(!notScanned->isVisible());
  close(watch[0]);
  close(watch[1]);
}

void ScannerWindowTest::addedAdapterNamedByUnitLists_data() {
  QTest::addColumn<bool>("restartFindsNone");
  QTest::newRow("added while scanning") << false;
  QTest::newRow("added after a restart that found none") << true;
}

// A row heard on an address that took a record while the scan followed the host names that address
// in its marker's tooltip and in the saved files, never an earlier run's address of the same record.
void ScannerWindowTest::addedAdapterNamedByUnitLists() {
  QFETCH(bool, restartFindsNone);
  int watch[2];
  QVERIFY(socketpair(AF_UNIX, SOCK_DGRAM, 0, watch) == 0);
  auto rig = ShownRig();
  rig->engine.watchSocket = watch[0];
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo Before:", 0xC0000214, 1, 1, {}});
  rig->Tick(TIMER_POLL);
  if (restartFindsNone) {
    rig->engine.adapters.clear();
    QTest::mouseClick(rig->Control<QPushButton>(IDC_RESTART), Qt::LeftButton);
    QCOMPARE(rig->List(IDC_ADAPTER_LIST)->model()->rowCount(), 0);
  }
  rig->engine.adapters.push_back({NetworkOrder("198.18.9.1"), "veth9", 1});
  const int added = static_cast<int>(rig->engine.adapters.size()) - 1;
  rig->engine.changes = {{AdapterChange::Kind::Added, added}};
  rig->core.FollowAdapters();
  rig->engine.Send(added, Announcement{"Woohoo Added:", 0xC0000215, 2, 2, {}});
  rig->Tick(TIMER_POLL);

  QTemporaryDir dir;
  for (const char* name : {IDC_MESSAGE_LIST, IDC_FOUND_LIST}) {
    QAbstractItemView* list = rig->List(name);
    QCOMPARE(list->model()->index(0, 1).data().toString(), QStringLiteral("IP= 192:0:2:21"));
    QCOMPARE(list->model()->index(0, 0).data(kMarkerToolTipRole).toString(),
             QStringLiteral("Heard on adapter 198.18.9.1 (veth9)"));
    const QString file = dir.filePath(QStringLiteral("%1.jsonl").arg(name));
    QString error;
    QVERIFY2(list->findChild<ListCommands*>()->SaveTo(file, &error), qPrintable(error));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject top = QJsonDocument::fromJson(saved.readLine()).object();
    QCOMPARE(top.value("unitAddress").toString(), QStringLiteral("192.0.2.21"));
    QCOMPARE(top.value("adapterAddress").toString(), QStringLiteral("198.18.9.1"));
  }
  close(watch[0]);
  close(watch[1]);
}

// "Show this unit's announcements" on a found row narrows the message list to the announcements of
// that row's address and pair, through the filter field, which shows it; clearing the field ends it.
void ScannerWindowTest::unitAnnouncementsShownThroughTheFilter() {
  auto rig = ShownRig();
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo Pump:", 0xC0000214, 100, 1, {}});
  rig->engine.Send(1, Announcement{"Woohoo Pump:", 0xC0000214, 200, 2, {}});   // a second unit there
  rig->engine.Send(0, Announcement{"Woohoo Valve:", 0xC6336407, 100, 1, {}});  // the same pair elsewhere
  rig->engine.Send(1, Announcement{"Woohoo Pump:", 0xC0000214, 100, 1, {}});
  rig->Tick(TIMER_POLL);

  UniformRowView* found = rig->UnitList(IDC_FOUND_LIST);
  QAction* show = FoundListCommand(found, QStringLiteral("Show this unit's announcements"));
  QVERIFY(show);
  QVERIFY(!show->isEnabled());
  found->selectRow(1);  // 192.0.2.20, found first
  QVERIFY(show->isEnabled());
  show->trigger();

  auto* filter = rig->Control<QLineEdit>(IDC_FILTER);
  QVERIFY(filter->isVisible());
  QCOMPARE(filter->text(), QStringLiteral("unit 192.0.2.20 serial 100 id 1"));
  QCOMPARE(rig->Control<QLabel>(IDC_FILTER_COUNT)->text(), QStringLiteral("1 of 2 units, 2 of 4 messages"));
  const QAbstractItemModel* messages = rig->List(IDC_MESSAGE_LIST)->model();
  QCOMPARE(messages->rowCount(), 2);
  for (int row = 0; row < messages->rowCount(); ++row) {
    QCOMPARE(rig->Cell(IDC_MESSAGE_LIST, row, UnitLogModel::AddressColumn), QStringLiteral("IP= 192:0:2:20"));
    QCOMPARE(rig->Cell(IDC_MESSAGE_LIST, row, UnitLogModel::SerialColumn), QStringLiteral("Serial No: 100"));
  }

  filter->setFocus();
  QTest::keyClick(filter, Qt::Key_Escape);
  QVERIFY(!filter->isVisible());
  QCOMPARE(messages->rowCount(), 4);
}

// The order chosen in one window's "Sort by" is the next window's: its menu shows it, and the units it
// hears take their places in it (at its next re-sort, within a second).
void ScannerWindowTest::foundListSortKeptForTheNextWindow() {
  {
    WindowRig rig;
    QAbstractItemView* found = rig.List(IDC_FOUND_LIST);
    for (const QString& command : {QStringLiteral("Serial number"), QStringLiteral("Descending")}) {
      QAction* action = FoundListCommand(found, command);
      QVERIFY2(action, qPrintable(command));
      action->trigger();
    }
  }
  auto rig = ShownRig();
  QAbstractItemView* found = rig->List(IDC_FOUND_LIST);
  for (const QString& command : {QStringLiteral("Serial number"), QStringLiteral("Descending")}) {
    QAction* action = FoundListCommand(found, command);
    QVERIFY2(action && action->isChecked(), qPrintable(command));
  }
  rig->Tick(TIMER_AUTOSTART);
  rig->engine.Send(0, Announcement{"Woohoo A:", 0xC0000201, 5, 1, {}});
  rig->engine.Send(0, Announcement{"Woohoo B:", 0xC0000202, 700, 1, {}});
  rig->engine.Send(0, Announcement{"Woohoo C:", 0xC0000203, 30, 1, {}});
  rig->Tick(TIMER_POLL);
  const auto serials = [&] {
    QStringList shown;
    for (int row = 0; row < found->model()->rowCount(); ++row)
      shown << rig->Cell(IDC_FOUND_LIST, row, UnitLogModel::SerialColumn);
    return shown;
  };
  QTRY_COMPARE(serials(), (QStringList{"Serial No: 700", "Serial No: 30", "Serial No: 5"}));
}

QTEST_MAIN(ScannerWindowTest)
#include "tst_scanner_window.moc"
