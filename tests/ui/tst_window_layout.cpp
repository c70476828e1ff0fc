// The window's layout on the screen this run has: CMakeLists.txt registers the test once per screen and
// scale factor, each process with its own row of the table (a scale factor is fixed for a process).
#include <arpa/inet.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fake_scan_engine.h"
#include "fake_scan_timers.h"
#include "private_settings.h"
#include "scanner_dlg.h"
#include "scanner_settings.h"
#include "uniform_row_view.h"

namespace {

// A count as long as a day's scan makes it, which the filter's row must show whole.
const QString kLongCount = QStringLiteral("99999 of 100000 units, 499992 of 538987 messages");

// The window over the real scan core, with a scripted engine and timers that tick on demand.
struct WindowRig {
  WindowRig() {
    engine.adapters = {
        {htonl(0xC6120001), "veth0", 1}, {htonl(0xC6120101), "veth1", 1}, {htonl(0xC6120201), "veth2", 5}};
  }

  template <typename T>
  T* Control(const char* name) {
    T* control = dialog.findChild<T*>(name);
    if (!control) qFatal("no control %s", name);
    return control;
  }
  QWidget* Widget(const char* name) { return Control<QWidget>(name); }
  QScrollArea* Page() { return dialog.findChild<QScrollArea*>(); }
  QRect InDialog(const QWidget* control) { return {control->mapTo(&dialog, QPoint(0, 0)), control->size()}; }

  // Shows the window, lists the adapters and fills both unit lists with the widest fields there are.
  void ShowFilled() {
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) qFatal("the window was not shown");
    core.OnTimer(TIMER_AUTOSTART);
    for (std::uint32_t i = 0; i < 40; ++i)
      engine.Send(static_cast<int>(i % 2),
                  Announcement{"Woohoo KELO:Pump Station:", 0xFFFFFFFF - i, 65535, 255, {}});
    core.OnTimer(TIMER_POLL);
    QApplication::processEvents();
  }

  // Ctrl+F, something typed, and the count a long scan would show.
  void ShowLongFilterCount() {
    dialog.activateWindow();
    if (!QTest::qWaitForWindowActive(&dialog)) qFatal("the window did not become active");
    QTest::keyClick(&dialog, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(Control<QLineEdit>(IDC_FILTER), QStringLiteral("Woohoo"));
    Control<QLabel>(IDC_FILTER_COUNT)->setText(kLongCount);
    QApplication::processEvents();
  }

  FakeScanEngine engine;
  FakeScanTimers* timers = new FakeScanTimers;
  CKeloScanCore core{engine, engine, nullptr, std::unique_ptr<ScanTimers>(timers)};
  CKeloScannerDlg dialog{core};
};

// The controls with a place of their own in the window, which must neither leave the view nor overlap.
const char* const kPlacedControls[] = {IDOK_DONE,        IDC_RESTART,      IDC_STOP,       IDC_PLAY_SOUND,
                                       IDC_ADAPTER_LIST, IDC_MESSAGE_LIST, IDC_FOUND_LIST, IDC_FOUND_COUNT,
                                       IDC_FILTER,       IDC_FILTER_COUNT, IDC_STOPPED,    IDC_WEB_STATUS};

// Texts a control shows whole only when it is as wide as its text asks.
const char* const kTextControls[] = {IDOK_DONE,      IDC_RESTART,     IDC_STOP,
                                     IDC_PLAY_SOUND, IDC_FOUND_COUNT, IDC_FILTER_COUNT};

// The width `control` needs to show its text whole: a button's text and the style's margins (a style may
// ask more of a button's size, as room around short texts), any other control's least size.
int WidthForText(const QWidget* control) {
  if (const auto* button = qobject_cast<const QPushButton*>(control))
    return button->fontMetrics().horizontalAdvance(button->text()) +
           2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
  return control->minimumSizeHint().width();
}

// The whole of each adapter-list column header lies in the header's view, as wide as its text asks.
void VerifyHeadersWhole(QTableView* adapters) {
  const QHeaderView* header = adapters->horizontalHeader();
  for (int section = 0; section < header->count(); ++section) {
    const QString name = header->model()->headerData(section, Qt::Horizontal).toString();
    const int left = header->sectionViewportPosition(section);
    QVERIFY2(left >= 0 && left + header->sectionSize(section) <= header->viewport()->width(),
             qPrintable(name));
    QVERIFY2(header->sectionSize(section) >= header->sectionSizeHint(section), qPrintable(name));
  }
}

}  // namespace

class WindowLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UsePrivateSettings(); }
  void init() { StartFromFirstSettings(m_dataDir.filePath(QStringLiteral("inventory.sqlite"))); }
  void everythingInView_data();
  void everythingInView();
  void roomGoesToTheLists();
  void tabFollowsTheEye_data();
  void tabFollowsTheEye();
  void accessibleNames_data();
  void accessibleNames();
  void focusShown_data();
  void focusShown();

 private:
  QTemporaryDir m_dataDir;
};

void WindowLayoutTest::everythingInView_data() {
  QTest::addColumn<QSize>("screenPixels");
  QTest::addColumn<int>("scale");
  QTest::addColumn<bool>("maximised");
  QTest::addColumn<bool>("fits");  // false: the window is below its minimum and scrolls
  QTest::newRow("1920x1200") << QSize(1920, 1200) << 1 << false << true;
  QTest::newRow("1920x1200-maximised") << QSize(1920, 1200) << 1 << true << true;
  QTest::newRow("900x560") << QSize(900, 560) << 1 << false << true;
  QTest::newRow("1600x1000-scale2") << QSize(1600, 1000) << 2 << false << true;
  QTest::newRow("1366x768-scale2") << QSize(1366, 768) << 2 << false << false;
}

// The window opens on the screen (at its start size, or the screen's where that is smaller): every
// button, every column header and the whole filter count are in view and not cut, without scrolling, and
// no two controls overlap; below its minimum the window scrolls and each control can be brought into view.
void WindowLayoutTest::everythingInView() {
  QFETCH(QSize, screenPixels);
  QFETCH(int, scale);
  QFETCH(bool, maximised);
  QFETCH(bool, fits);
  const QScreen* screen = QGuiApplication::primaryScreen();
  QCOMPARE(screen->geometry().size() * scale, screenPixels);  // the row this process was registered for
  QCOMPARE(screen->devicePixelRatio(), double(scale));

  // The web line shows: a choice the window refuses to serve, so that nothing listens.
  WebChoice refused;
  refused.serve = true;
  refused.address = QStringLiteral("198.18.0.1:8080");
  ScannerSettings().SetWeb(refused);
  WindowRig rig;
  rig.ShowFilled();
  if (maximised) {
    rig.dialog.showMaximized();
    QTRY_VERIFY(rig.dialog.width() > screen->availableGeometry().width() - 10 &&
                rig.dialog.height() > screen->availableGeometry().height() - 10);
  }
  rig.Control<QPushButton>(IDC_STOP)->click();  // the Stopped line shows
  rig.ShowLongFilterCount();
  QVERIFY(rig.dialog.width() <= screen->availableGeometry().width());
  QVERIFY(rig.dialog.height() <= screen->availableGeometry().height());

  QScrollArea* page = rig.Page();
  const bool scrolls = page->horizontalScrollBar()->isVisible() || page->verticalScrollBar()->isVisible();
  QCOMPARE(scrolls, !fits);
  for (const char* name : kPlacedControls) {
    QWidget* control = rig.Widget(name);
    QVERIFY2(control->isVisible(), name);
    page->ensureWidgetVisible(control, 0, 0);
    QApplication::processEvents();
    const QRect view(page->viewport()->mapTo(&rig.dialog, QPoint(0, 0)), page->viewport()->size());
    const QRect shown = rig.InDialog(control);
    // A list larger than a scrolling window shows a good part of itself.
    const bool largeList = !fits && qobject_cast<QAbstractItemView*>(control);
    QVERIFY2(view.contains(shown) || (largeList && view.intersected(shown).height() > 40), name);
    for (const char* other : kPlacedControls) {
      if (other != name)
        QVERIFY2(!shown.intersects(rig.InDialog(rig.Widget(other))),
                 qPrintable(QStringLiteral("%1 overlaps %2").arg(name, other)));
    }
  }
  for (const char* name : kTextControls) {
    const QWidget* control = rig.Widget(name);
    QVERIFY2(control->width() >= WidthForText(control), name);
  }
  QCOMPARE(rig.Control<QLabel>(IDC_FILTER_COUNT)->text(), kLongCount);
  const auto* stopped = rig.Control<QLabel>(IDC_STOPPED);
  QVERIFY2(stopped->heightForWidth(stopped->width()) <= stopped->height(), "the Stopped line is cut");
  const auto* web = rig.Control<QLabel>(IDC_WEB_STATUS);
  QVERIFY2(web->height() >= web->fontMetrics().height(), "the web line is cut");
  QVERIFY(rig.Widget(IDC_FILTER)->width() >= rig.Widget(IDC_FILTER)->minimumSizeHint().width());
  VerifyHeadersWhole(rig.Control<QTableView>(IDC_ADAPTER_LIST));
  // The unit lists show every field whole without scrolling across.
  for (const char* name : {IDC_MESSAGE_LIST, IDC_FOUND_LIST}) {
    const UniformRowView* list = rig.Control<UniformRowView>(name);
    int columns = 0;
    for (int column = 0; column < list->model()->columnCount(); ++column)
      columns += list->columnWidth(column);
    QVERIFY2(columns <= list->viewport()->width() || !fits, name);
  }
}

// Made larger, the window gives the room to the lists, and within them to the message text and the
// adapter's description; the buttons keep their places beside and below the adapter list.
void WindowLayoutTest::roomGoesToTheLists() {
  WindowRig rig;
  rig.ShowFilled();
  auto* messages = rig.Control<UniformRowView>(IDC_MESSAGE_LIST);
  auto* found = rig.Control<UniformRowView>(IDC_FOUND_LIST);
  auto* adapters = rig.Control<QTableView>(IDC_ADAPTER_LIST);
  auto columns = [](const auto* list) {
    QList<int> widths;
    for (int column = 0; column < list->model()->columnCount(); ++column) widths << list->columnWidth(column);
    return widths;
  };
  struct Seen {
    QRect messages, found, adapters;
    QList<int> messageColumns, foundColumns, adapterColumns;
    QPoint restart, stop, playSound, done, counter;
  };
  auto look = [&] {
    const QRect adapterRect = rig.InDialog(adapters);
    const QRect messageRect = rig.InDialog(messages);
    // The buttons' places relative to the adapter list's bottom corners, the counter's to the message
    // list's bottom left.
    return Seen{messageRect,
                rig.InDialog(found),
                adapterRect,
                columns(messages),
                columns(found),
                columns(adapters),
                rig.InDialog(rig.Widget(IDC_RESTART)).topLeft() - adapterRect.bottomLeft(),
                rig.InDialog(rig.Widget(IDC_STOP)).topRight() - adapterRect.bottomRight(),
                rig.InDialog(rig.Widget(IDC_PLAY_SOUND)).topLeft() - adapterRect.bottomLeft(),
                rig.InDialog(rig.Widget(IDOK_DONE)).topRight() - adapterRect.bottomRight(),
                rig.InDialog(rig.Widget(IDC_FOUND_COUNT)).topLeft() - messageRect.bottomLeft()};
  };
  const Seen start = look();
  rig.dialog.resize(rig.dialog.size() + QSize(400, 300));
  QTRY_VERIFY(messages->width() > start.messages.width());
  QApplication::processEvents();
  const Seen grown = look();

  QVERIFY(grown.messages.height() > start.messages.height());
  QVERIFY(grown.found.width() > start.found.width() && grown.found.height() > start.found.height());
  QVERIFY(grown.adapters.width() > start.adapters.width() &&
          grown.adapters.height() > start.adapters.height());
  QCOMPARE(grown.messages.width() - start.messages.width(),
           grown.messageColumns[0] - start.messageColumns[0]);
  QCOMPARE(grown.messageColumns.mid(1), start.messageColumns.mid(1));
  QCOMPARE(grown.found.width() - start.found.width(), grown.foundColumns[0] - start.foundColumns[0]);
  QCOMPARE(grown.foundColumns.mid(1), start.foundColumns.mid(1));
  QCOMPARE(grown.adapters.width() - start.adapters.width(),
           grown.adapterColumns[1] - start.adapterColumns[1]);
  QCOMPARE(grown.adapterColumns[0], start.adapterColumns[0]);
  QCOMPARE(grown.adapterColumns[2], start.adapterColumns[2]);
  QCOMPARE(grown.restart, start.restart);
  QCOMPARE(grown.stop, start.stop);
  QCOMPARE(grown.playSound, start.playSound);
  QCOMPARE(grown.done, start.done);
  QCOMPARE(grown.counter, start.counter);
}

void WindowLayoutTest::tabFollowsTheEye_data() {
  QTest::addColumn<bool>("filterShown");
  QTest::addColumn<bool>("backwards");
  QTest::addColumn<QStringList>("order");  // from Done, which has the focus when the window opens
  const QStringList left{IDC_MESSAGE_LIST, IDC_FOUND_LIST};
  const QStringList right{IDC_ADAPTER_LIST, IDC_RESTART, IDC_STOP, IDC_PLAY_SOUND, IDOK_DONE};
  QTest::newRow("Tab") << false << false << left + right;
  QTest::newRow("Tab, the find field shown")
      << true << false << QStringList{IDC_MESSAGE_LIST, IDC_FILTER, IDC_FOUND_LIST} + right;
  QStringList back = left + right;
  std::reverse(back.begin(), back.end());
  back.removeFirst();
  back << IDOK_DONE;
  QTest::newRow("Shift+Tab") << false << true << back;
}

// Tab goes down the left column, then down the right one, and round again.
void WindowLayoutTest::tabFollowsTheEye() {
  QFETCH(bool, filterShown);
  QFETCH(bool, backwards);
  QFETCH(QStringList, order);
  WindowRig rig;
  rig.ShowFilled();
  rig.dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&rig.dialog));
  if (filterShown) {
    QTest::keyClick(&rig.dialog, Qt::Key_F, Qt::ControlModifier);
    rig.Widget(IDOK_DONE)->setFocus(Qt::OtherFocusReason);
  }
  QCOMPARE(QApplication::focusWidget(), rig.Widget(IDOK_DONE));
  QStringList visited;
  for (qsizetype i = 0; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    visited << QApplication::focusWidget()->objectName();
  }
  QCOMPARE(visited, order);
}

void WindowLayoutTest::accessibleNames_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("name");
  QTest::newRow("adapter list") << IDC_ADAPTER_LIST << "Network adapters";
  QTest::newRow("message list") << IDC_MESSAGE_LIST << "Messages";
  QTest::newRow("found-unit list") << IDC_FOUND_LIST << "Found units";
  QTest::newRow("counter") << IDC_FOUND_COUNT << "Found units: 40";
  QTest::newRow("find field") << IDC_FILTER << "Find in the message and found-unit lists";
}

// What assistive technology reads as each control's name; the counter's follows its count.
void WindowLayoutTest::accessibleNames() {
  QFETCH(QString, control);
  QFETCH(QString, name);
  WindowRig rig;
  rig.ShowFilled();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(rig.Widget(qPrintable(control)));
  QVERIFY(accessible);
  QCOMPARE(accessible->text(QAccessible::Name), name);
}

void WindowLayoutTest::focusShown_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<bool>("rows");
  for (const char* name : {IDC_MESSAGE_LIST, IDC_FOUND_LIST, IDC_ADAPTER_LIST}) {
    QTest::newRow(qPrintable(QStringLiteral("%1, empty").arg(name))) << name << false;
    QTest::newRow(qPrintable(QStringLiteral("%1, with rows").arg(name))) << name << true;
  }
  for (const char* name : {IDC_RESTART, IDC_STOP, IDC_PLAY_SOUND, IDOK_DONE})
    QTest::newRow(name) << name << true;
}

// Reached by Tab, every control looks different from how it looks without the focus, also a list with
// no row to mark.
void WindowLayoutTest::focusShown() {
  QFETCH(QString, control);
  QFETCH(bool, rows);
  WindowRig rig;
  if (rows) {
    rig.ShowFilled();
  } else {
    rig.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.dialog));
  }
  rig.dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&rig.dialog));
  QWidget* target = rig.Widget(qPrintable(control));
  // From here on the focus moves by the keyboard, which is when it must show.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  if (QApplication::focusWidget() == target) QTest::keyClick(target, Qt::Key_Tab);
  // The focus may be drawn around the control, not only on it.
  auto look = [target] {
    return target->parentWidget()->grab(target->geometry().marginsAdded(QMargins(4, 4, 4, 4))).toImage();
  };
  const QImage without = look();
  for (int i = 0; i < 10 && QApplication::focusWidget() != target; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), target);
  QApplication::processEvents();
  QVERIFY(look() != without);
}

QTEST_MAIN(WindowLayoutTest)
#include "tst_window_layout.moc"
