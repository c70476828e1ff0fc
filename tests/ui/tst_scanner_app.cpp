#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "announcement_bytes.h"
#include "lab.h"
#include "private_namespace.h"
#include "scanner_app.h"
#include "scanner_dlg.h"

namespace {

using kelo::netns::Lab;

// Units send seven bytes after the block; the scanner ignores them.
constexpr std::size_t kTrailingBytes = 7;

CKeloScannerDlg* ScannerWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<CKeloScannerDlg*>(window); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

int RowCount(QAbstractItemView* list) {
  return list->model()->rowCount();
}

QString Cell(QAbstractItemView* list, int row, int column) {
  return list->model()->index(row, column).data().toString();
}

int MarkerOf(QAbstractItemView* list, int row) {
  return list->model()->index(row, 0).data(UnitLogModel::AdapterIndexRole).toInt();
}

// The adapter record whose row shows `address`, or -1.
int RecordShowing(QAbstractItemView* adapters, const QString& address) {
  for (int row = 0; row < RowCount(adapters); ++row) {
    if (Cell(adapters, row, 0) == address) return MarkerOf(adapters, row);
  }
  return -1;
}

}  // namespace

class ScannerAppTest : public QObject {
  Q_OBJECT

 private slots:
  void socketFailureShowsMessageWithoutWindow();
  void announcementsFromUnitHostsAreListed();

 private:
  void ScanTwoAdapters(Lab& lab, CKeloScannerDlg& window);
};

void ScannerAppTest::socketFailureShowsMessageWithoutWindow() {
  CKeloScannerApp app([] { return false; });
  QString text;
  bool windowSeen = false;
  QTimer boxWatch;
  connect(&boxWatch, &QTimer::timeout, this, [&] {
    windowSeen = windowSeen || ScannerWindow() != nullptr;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    text = box->text();
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    box->button(QMessageBox::Ok)->click();
  });
  boxWatch.start(10);

  QVERIFY(!app.InitInstance());
  QCOMPARE(text, QStringLiteral("Network sockets could not be initialised."));
  QVERIFY(!windowSeen);
}

void ScannerAppTest::announcementsFromUnitHostsAreListed() {
  if (!kelo::netns::InPrivateNamespace()) QSKIP(kelo::netns::SkipMessage().c_str());
  Lab lab;
  lab.AddAdapter();
  lab.AddAdapter();

  CKeloScannerApp app;
  bool scenarioRan = false;
  QTimer::singleShot(0, this, [&] {
    CKeloScannerDlg* window = ScannerWindow();
    if (!window) return;
    ScanTwoAdapters(lab, *window);
    scenarioRan = true;
    window->accept();
  });
  // A failed check leaves the scenario early; the window must close all the same.
  QTimer::singleShot(20000, this, [] {
    if (CKeloScannerDlg* window = ScannerWindow()) window->reject();
  });
  QVERIFY(app.InitInstance());
  QVERIFY(scenarioRan);
}

void ScannerAppTest::ScanTwoAdapters(Lab& lab, CKeloScannerDlg& window) {
  auto* adapters = window.findChild<QAbstractItemView*>(IDC_ADAPTER_LIST);
  auto* messages = window.findChild<QAbstractItemView*>(IDC_MESSAGE_LIST);
  auto* found = window.findChild<QAbstractItemView*>(IDC_FOUND_LIST);
  auto* counter = window.findChild<QLabel*>(IDC_FOUND_COUNT);

  // The automatic start lists the scanner host's adapters half a second after the window opens.
  QTRY_VERIFY_WITH_TIMEOUT(RowCount(adapters) >= 2, 5000);
  const int record0 = RecordShowing(adapters, QStringLiteral("198:18:0:1"));
  const int record1 = RecordShowing(adapters, QStringLiteral("198:18:1:1"));
  QVERIFY(record0 >= 0 && record1 >= 0 && record0 != record1);
  QCOMPARE(counter->text(), QStringLiteral(" Found Units = 0"));

  kelo::netns::Sender unit0 = lab.UnitSender(0);
  kelo::netns::Sender unit1 = lab.UnitSender(1);

  unit0.Send(AnnouncementBytes("Woohoo KELO:Unit A:", UnitAddress(20), 12345, 7, kTrailingBytes));
  QTRY_COMPARE_WITH_TIMEOUT(RowCount(messages), 1, 3000);
  unit1.Send(AnnouncementBytes("Woohoo KELO:Unit B:", UnitAddress(21), 2, 9, kTrailingBytes));
  QTRY_COMPARE_WITH_TIMEOUT(RowCount(messages), 2, 3000);
  // The first unit again, heard now through the other adapter: a new message row, no new unit.
  unit1.Send(AnnouncementBytes("Woohoo KELO:Unit A:", UnitAddress(20), 12345, 7, kTrailingBytes));
  QTRY_COMPARE_WITH_TIMEOUT(RowCount(messages), 3, 3000);

  QCOMPARE(Cell(messages, 0, 0), QStringLiteral("Woohoo KELO:Unit A:"));
  QCOMPARE(MarkerOf(messages, 0), record1);
  QCOMPARE(Cell(messages, 1, 1), QStringLiteral("IP= 192:0:2:21"));
  QCOMPARE(Cell(messages, 1, 2), QStringLiteral("Serial No: 2"));
  QCOMPARE(Cell(messages, 1, 3), QStringLiteral("ID: 9"));
  QCOMPARE(MarkerOf(messages, 1), record1);
  QCOMPARE(Cell(messages, 2, 1), QStringLiteral("IP= 192:0:2:20"));
  QCOMPARE(Cell(messages, 2, 2), QStringLiteral("Serial No: 12345"));
  QCOMPARE(MarkerOf(messages, 2), record0);

  QCOMPARE(RowCount(found), 2);
  QCOMPARE(Cell(found, 0, 1), QStringLiteral("IP= 192:0:2:21"));
  QCOMPARE(Cell(found, 1, 1), QStringLiteral("IP= 192:0:2:20"));
  QCOMPARE(MarkerOf(found, 1), record0);
  QCOMPARE(counter->text(), QStringLiteral(" Found Units = 2"));
}

int main(int argc, char** argv) {
  // Before anything else, while the process has one thread: every socket of this test, the window's
  // included, lives in a namespace of its own.
  if (!kelo::netns::EnterPrivateNamespace()) std::fprintf(stderr, "%s\n", kelo::netns::SkipMessage().c_str());
  // The window keeps its settings and its inventory under these: in a folder of the test's own, never
  // the user's.
  const QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  QApplication application(argc, argv);
  ScannerAppTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_scanner_app.moc"
