#include <arpa/inet.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "child_process.h"
#include "fake_scan_engine.h"
#include "fake_scan_timers.h"
#include "http_client.h"
#include "inventory_settings_dialog.h"
#include "private_namespace.h"
#include "private_settings.h"
#include "scanner_dlg.h"
#include "scanner_settings.h"

namespace {

constexpr std::uint32_t kUnitA = 0xC0000214;  // 192.0.2.20
constexpr quint16 kPort = 18080;

// The window over the real scan core on the scripted engine and a clock the test moves; its web server
// is real, on the loopback of the test process's own network namespace.
struct Rig {
  Rig() {
    engine.adapters = {{htonl(0xC6120001), "veth0", 1}};
    timers->onTimer = [this](int id) { core.OnTimer(id); };
    engine.clock = [this] { return timers->Now(); };
    core.Start();
    timers->Advance(500);  // the automatic start
  }
  void Hear(const char* text, std::uint32_t address, int serial, int id) {
    engine.Send(0, Announcement{text, address, serial, id, {}});
    timers->Advance(500);
  }
  int FoundRows() { return dialog.findChild<QAbstractItemView*>(IDC_FOUND_LIST)->model()->rowCount(); }
  QLabel* WebLine() { return dialog.findChild<QLabel*>(IDC_WEB_STATUS); }
  QAction* SettingsAction() {
    for (QAction* action : dialog.findChild<QAbstractItemView*>(IDC_FOUND_LIST)->actions())
      if (action->text() == QStringLiteral("Inventory settings…")) return action;
    qFatal("no settings action");
  }
  // Opens the settings dialog from the found-unit list's menu, lets `edit` change it and clicks OK.
  void ChangeSettings(const std::function<void(InventorySettingsDialog&)>& edit) {
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* settings = qobject_cast<InventorySettingsDialog*>(QApplication::activeModalWidget());
      if (!settings) return;
      poll.stop();
      shown = true;
      edit(*settings);
      settings->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      if (settings->isVisible()) settings->reject();
    });
    poll.start(10);
    SettingsAction()->trigger();
    QVERIFY(shown);
  }

  FakeScanEngine engine;
  FakeScanTimers* timers = new FakeScanTimers;
  CKeloScanCore core{engine, engine, nullptr, std::unique_ptr<ScanTimers>(timers)};
  CKeloScannerDlg dialog{core};
};

QByteArray Get(const QByteArray& path, quint16 port = kPort) {
  return Request("GET", path, "127.0.0.1:" + QByteArray::number(port));
}

// Whether anything accepts a connection on the loopback at `port`.
bool Listening(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(2000);
}

WebChoice Serving(quint16 port) {
  WebChoice choice;
  choice.serve = true;
  choice.address = QStringLiteral("127.0.0.1:%1").arg(port);
  return choice;
}

template <typename T>
T* Field(QDialog& dialog, const char* name) {
  auto* field = dialog.findChild<T*>(QLatin1String(name));
  if (!field) qFatal("no field %s", name);
  return field;
}

}  // namespace

class WindowWebTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UsePrivateSettings(); }
  void init();
  void settingsKeepTheWebChoice();
  void dialogRefusesWhatTheCommandLineRefuses_data();
  void dialogRefusesWhatTheCommandLineRefuses();
  void servingWindowAnswersTheApi();
  void portInUseIsSaidAndTheScanGoesOn();
  void turningServingOffClosesTheListener();

 private:
  QString TokenFile(const QByteArray& content) {
    const QString path = m_dir->filePath(QStringLiteral("token"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) qFatal("token file");
    return path;
  }

  std::unique_ptr<QTemporaryDir> m_dir;
};

void WindowWebTest::init() {
  m_dir = std::make_unique<QTemporaryDir>();
  StartFromFirstSettings(m_dir->filePath(QStringLiteral("inventory.sqlite")));
}

// Not serving until asked, on 127.0.0.1:8080 with per-unit metrics; every field comes back as kept.
void WindowWebTest::settingsKeepTheWebChoice() {
  const WebChoice first = ScannerSettings().Web();
  QVERIFY(!first.serve);
  QCOMPARE(first.address, QStringLiteral("127.0.0.1:8080"));
  QVERIFY(first.tokenFile.isEmpty());
  QVERIFY(!first.metricsOpen);
  QVERIFY(first.metricsUnits);

  const WebChoice chosen{.serve = true,
                         .address = QStringLiteral("[2001:db8::1]:9000"),
                         .tokenFile = QStringLiteral("/etc/keloscanner/token"),
                         .metricsOpen = true,
                         .metricsUnits = false};
  ScannerSettings().SetWeb(chosen);
  QVERIFY(ScannerSettings().Web() == chosen);
}

void WindowWebTest::dialogRefusesWhatTheCommandLineRefuses_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("token");  // "none", "empty", "missing" or "good"
  QTest::addColumn<QString>("said");   // empty: accepted

  QTest::newRow("loopback") << "127.0.0.1:8080"
                            << "none"
                            << "";
  QTest::newRow("port alone") << "9000"
                              << "none"
                              << "";
  QTest::newRow("beyond the loopback with a token") << "198.18.0.1:8080"
                                                    << "good"
                                                    << "";
  QTest::newRow("beyond the loopback without a token") << "198.18.0.1:8080"
                                                       << "none"
                                                       << "listens beyond the loopback";
  QTest::newRow("IPv6 without brackets") << "::1:8080"
                                         << "none"
                                         << "needs [ADDR:]PORT";
  QTest::newRow("port 0") << "127.0.0.1:0"
                          << "none"
                          << "needs [ADDR:]PORT";
  QTest::newRow("port too large") << "70000"
                                  << "none"
                                  << "needs [ADDR:]PORT";
  QTest::newRow("not an address") << "plant:8080"
                                  << "none"
                                  << "needs [ADDR:]PORT";
  QTest::newRow("empty token file") << "127.0.0.1:8080"
                                    << "empty"
                                    << "holds no token";
  QTest::newRow("missing token file") << "127.0.0.1:8080"
                                      << "missing"
                                      << "cannot read";
}

// The dialog checks the web choices as the terminal mode checks --http: a refused one is named in the
// dialog, which stays open and keeps nothing; an accepted one is kept whole.
void WindowWebTest::dialogRefusesWhatTheCommandLineRefuses() {
  QFETCH(QString, address);
  QFETCH(QString, token);
  QFETCH(QString, said);
  QString tokenFile;
  if (token == QStringLiteral("good")) tokenFile = TokenFile("  s3cret\n");
  if (token == QStringLiteral("empty")) tokenFile = TokenFile(" \n");
  if (token == QStringLiteral("missing")) tokenFile = m_dir->filePath(QStringLiteral("absent"));

  InventorySettingsDialog dialog;
  Field<QCheckBox>(dialog, kWebServeField)->setChecked(true);
  Field<QLineEdit>(dialog, kWebAddressField)->setText(address);
  Field<QLineEdit>(dialog, kWebTokenFileField)->setText(tokenFile);
  Field<QCheckBox>(dialog, kWebMetricsOpenField)->setChecked(true);
  dialog.accept();

  QString shown;
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (!label->isHidden() && label->text().contains(QStringLiteral("--http"))) shown = label->text();
  if (said.isEmpty()) {
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    const WebChoice kept = ScannerSettings().Web();
    QVERIFY(kept.serve && kept.metricsOpen);
    QCOMPARE(kept.address, address);
    QCOMPARE(kept.tokenFile, tokenFile);
  } else {
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY2(shown.contains(said), qPrintable(shown));
    QVERIFY(ScannerSettings().Web() == WebChoice{});
  }
}

// With serving on, the window listens from its start, says where, and /api/units lists what it heard.
void WindowWebTest::servingWindowAnswersTheApi() {
  if (!kelo::netns::InPrivateNamespace()) QSKIP(kelo::netns::SkipMessage().c_str());
  ScannerSettings().SetWeb(Serving(kPort));
  Rig rig;
  QVERIFY(!rig.WebLine()->isHidden());
  QCOMPARE(rig.WebLine()->text(), QStringLiteral("Serving on http://127.0.0.1:%1/").arg(kPort));

  rig.Hear("Woohoo Pump 1:", kUnitA, 42, 3);
  const HttpReply reply = Fetch(kPort, Get("/api/units"));
  QCOMPARE(reply.status, 200);
  const QJsonArray units = QJsonDocument::fromJson(reply.body)[QStringLiteral("units")].toArray();
  QCOMPARE(units.size(), 1);
  QCOMPARE(units[0][QStringLiteral("serialNumber")].toInt(), 42);
}

// A port another program holds is named under the buttons; the scan goes on. Freed, the port is taken
// when the settings dialog is next accepted.
void WindowWebTest::portInUseIsSaidAndTheScanGoesOn() {
  if (!kelo::netns::InPrivateNamespace()) QSKIP(kelo::netns::SkipMessage().c_str());
  ScannerSettings().SetWeb(Serving(kPort));
  auto holder = std::make_unique<QTcpServer>();
  QVERIFY(holder->listen(QHostAddress::LocalHost, kPort));
  Rig rig;
  const QString said = rig.WebLine()->text();
  QVERIFY(!rig.WebLine()->isHidden());
  QVERIFY2(
      said.startsWith(QStringLiteral("Not serving on the web: cannot listen on 127.0.0.1:%1: ").arg(kPort)),
      qPrintable(said));
  QCOMPARE(rig.WebLine()->toolTip(), said);

  rig.Hear("Woohoo Pump 1:", kUnitA, 42, 3);
  QCOMPARE(rig.FoundRows(), 1);

  holder.reset();
  rig.ChangeSettings([](InventorySettingsDialog&) {});
  QCOMPARE(rig.WebLine()->text(), QStringLiteral("Serving on http://127.0.0.1:%1/").arg(kPort));
  QCOMPARE(Fetch(kPort, Get("/api/units")).status, 200);
}

// Accepted again, the server starts afresh; moved, it listens at the new port only; turned off in the
// dialog, it stops listening and the line goes.
void WindowWebTest::turningServingOffClosesTheListener() {
  if (!kelo::netns::InPrivateNamespace()) QSKIP(kelo::netns::SkipMessage().c_str());
  ScannerSettings().SetWeb(Serving(kPort));
  Rig rig;
  QVERIFY(Listening(kPort));
  // Accepted unchanged, the server is started again on the same port.
  rig.ChangeSettings([](InventorySettingsDialog&) {});
  QCOMPARE(rig.WebLine()->text(), QStringLiteral("Serving on http://127.0.0.1:%1/").arg(kPort));
  QCOMPARE(Fetch(kPort, Get("/api/units")).status, 200);

  constexpr quint16 kOtherPort = kPort + 1;
  rig.ChangeSettings([](InventorySettingsDialog& settings) {
    Field<QLineEdit>(settings, kWebAddressField)->setText(QStringLiteral("127.0.0.1:%1").arg(kOtherPort));
  });
  QCOMPARE(rig.WebLine()->text(), QStringLiteral("Serving on http://127.0.0.1:%1/").arg(kOtherPort));
  QVERIFY(!Listening(kPort));
  QCOMPARE(Fetch(kOtherPort, Get("/api/units", kOtherPort)).status, 200);

  rig.ChangeSettings([](InventorySettingsDialog& settings) {
    Field<QCheckBox>(settings, kWebServeField)->setChecked(false);
  });
  QVERIFY(!ScannerSettings().Web().serve);
  QVERIFY(rig.WebLine()->isHidden());
  QVERIFY(!Listening(kOtherPort));
  QTcpServer again;
  QVERIFY(again.listen(QHostAddress::LocalHost, kOtherPort));
}

int main(int argc, char** argv) {
  // Before anything else, while the process has one thread: the window's server listens on the loopback
  // of a namespace of the test's own.
  if (kelo::netns::EnterPrivateNamespace())
    kelo::netns::RunCommand({"ip", "link", "set", "lo", "up"});
  else
    std::fprintf(stderr, "%s\n", kelo::netns::SkipMessage().c_str());
  QApplication application(argc, argv);
  WindowWebTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_window_web.moc"
