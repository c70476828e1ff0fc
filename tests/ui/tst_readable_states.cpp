#include <arpa/inet.h>

#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "adapter_marker.h"
#include "fake_scan_timers.h"
#include "idle_adapter_marker.h"
#include "private_settings.h"
#include "quiet_rows.h"
#include "readable_colour.h"
#include "scanner_dlg.h"
#include "scanner_settings.h"
#include "standing_marker.h"
#include "wired_lists.h"

namespace {

QImage Image(const QVariant& decoration) {
  return decoration.value<QPixmap>().toImage();
}

// The alpha channel alone: where a marker paints, whatever its colours.
QImage Shape(const QPixmap& marker) {
  return marker.toImage().convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Alpha8);
}

// Checks that no cell of `row` has a colour or font of its own.
void VerifyPlainRow(const QAbstractItemModel& model, int row) {
  for (int column = 0; column < model.columnCount(); ++column) {
    QVERIFY(!model.index(row, column).data(Qt::ForegroundRole).isValid());
    QVERIFY(!model.index(row, column).data(Qt::FontRole).value<QFont>().italic());
  }
}

std::uint32_t NetworkOrder(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

// The window over the real scan core, with a scripted engine and a clock the test moves.
struct WindowRig {
  WindowRig() {
    engine.adapters = {{NetworkOrder("198.18.0.1"), "veth0", 1}};
    timers->onTimer = [this](int id) { core.OnTimer(id); };
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) qFatal("the window was not shown");
    timers->Advance(500);  // the automatic start
  }
  template <typename T>
  T* Control(const char* name) {
    T* control = dialog.findChild<T*>(name);
    if (!control) qFatal("no control %s", name);
    return control;
  }
  // The Stopped line as the user sees it: its text while it is shown, nothing while it is not.
  QString StoppedLine() {
    const auto* line = Control<QLabel>(IDC_STOPPED);
    return line->isVisible() ? line->text() : QString();
  }

  FakeScanEngine engine;
  FakeScanTimers* timers = new FakeScanTimers;
  CKeloScanCore core{engine, engine, nullptr, std::unique_ptr<ScanTimers>(timers)};
  CKeloScannerDlg dialog{core};
};

// The local time of the fake clock's UTC wall time `hhmmss` on its first day, as the Stopped line shows it.
QString LocalTimeOf(const char* hhmmss) {
  const QDateTime utc(QDate(2023, 11, 14), QTime::fromString(QString::fromLatin1(hhmmss)), Qt::UTC);
  return utc.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

class ReadableStatesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void contrastRatioKnownValues_data();
  void contrastRatioKnownValues();
  void silentRowsReadableInEveryPalette_data() { AddPaletteRows(); }
  void silentRowsReadableInEveryPalette();
  void idleAdapterRowsReadableInEveryPalette_data() { AddPaletteRows(); }
  void idleAdapterRowsReadableInEveryPalette();
  void adapterTooltip_data();
  void adapterTooltip();
  void stoppedLineFromStopToRestart();

 private:
  QTemporaryDir m_dataDir;
};

void ReadableStatesTest::initTestCase() {
  UsePrivateSettings();
}

void ReadableStatesTest::init() {
  StartFromFirstSettings(m_dataDir.filePath(QStringLiteral("inventory.sqlite")));
}

// Reference values of WCAG's contrast ratio: #767676 is the lightest grey readable on white.
void ReadableStatesTest::contrastRatioKnownValues_data() {
  QTest::addColumn<QColor>("a");
  QTest::addColumn<QColor>("b");
  QTest::addColumn<double>("ratio");
  QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
  QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
  QTest::newRow("#767676 on white") << QColor(0x767676) << QColor(Qt::white) << 4.54;
  QTest::newRow("#777777 on white") << QColor(0x777777) << QColor(Qt::white) << 4.48;
  QTest::newRow("grey 190 on white") << QColor(190, 190, 190) << QColor(Qt::white) << 1.86;
  QTest::newRow("pure red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.00;
  QTest::newRow("pure green on black") << QColor(Qt::green) << QColor(Qt::black) << 15.30;
  QTest::newRow("same colour") << QColor(0x336699) << QColor(0x336699) << 1.0;
}

void ReadableStatesTest::contrastRatioKnownValues() {
  QFETCH(QColor, a);
  QFETCH(QColor, b);
  QFETCH(double, ratio);
  QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.005, qPrintable(QString::number(ContrastRatio(a, b))));
}

// A silent unit's row: italic, in a blend of text and base readable on the base, and its marker's pause
// sign. Where the palette's text stands out well, the blend is dimmer than the text, so the row still
// looks quiet. A unit heard lately keeps the palette's own text.
void ReadableStatesTest::silentRowsReadableInEveryPalette() {
  QFETCH(QPalette, palette);
  const ScopedPalette scoped(palette);
  WiredLists lists(LabRecords(2));
  ScanStateRig& rig = lists.rig;
  rig.engine.clock = [&rig] { return ReceiveTime{FakeScanTimers::kWallStartMs + rig.NowMs(), rig.NowMs()}; };
  rig.Hear(0, Announcement{"Woohoo Quiet:", 0xC0000214, 10, 1, {}});
  rig.AdvanceTo(30'000);
  rig.Hear(1, Announcement{"Woohoo Busy:", 0xC0000215, 20, 2, {}});  // the tick at 30 s
  QVERIFY(rig.State().Units().Unit(0).silent);

  const UnitLogModel& found = lists.found;
  QCOMPARE(found.index(1, UnitLogModel::TextColumn).data().toString(), QStringLiteral("Woohoo Quiet:"));
  VerifyQuietRow(found, 1, palette);
  QCOMPARE(Image(found.index(1, UnitLogModel::TextColumn).data(Qt::DecorationRole)),
           StandingMarker(0, {.silent = true}).toImage());
  const QColor quiet = found.index(1, UnitLogModel::SerialColumn).data(Qt::ForegroundRole).value<QColor>();
  const QColor base = palette.color(QPalette::Base);
  const QColor text = palette.color(QPalette::Text);
  if (ContrastRatio(text, base) > 5.0)
    QVERIFY2(ContrastRatio(quiet, base) < ContrastRatio(text, base) - 0.5,
             qPrintable(QStringLiteral("%1 is not dimmer than %2").arg(quiet.name(), text.name())));
  VerifyPlainRow(found, 0);
}

// Records that read nothing (down, gone, in any other state than up) show the no-entry sign on their
// marker and italic text in the disabled colour, blended toward the text where that is too faint.
void ReadableStatesTest::idleAdapterRowsReadableInEveryPalette() {
  QFETCH(QPalette, palette);
  const ScopedPalette scoped(palette);
  std::vector<FakeAdapter> records = LabRecords(4);
  records[1].operStatus = 2;  // down
  records[3].operStatus = 5;  // dormant
  WiredLists lists(records);
  lists.rig.engine.gone[2] = true;
  lists.rig.engine.changes = {{AdapterChange::Kind::Gone, 2}};
  lists.rig.Tick();

  const AdapterListModel& adapters = lists.adapters;
  const auto rowOf = [](int record) { return 3 - record; };  // the last record on top
  QCOMPARE(adapters.index(rowOf(1), AdapterListModel::StatusColumn).data().toString(),
           QStringLiteral("Down"));
  QCOMPARE(adapters.index(rowOf(2), AdapterListModel::StatusColumn).data().toString(),
           QStringLiteral("Gone"));
  QCOMPARE(adapters.index(rowOf(3), AdapterListModel::StatusColumn).data().toString(),
           QStringLiteral("St-5"));
  const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
  const bool disabledReadable = ContrastRatio(disabled, palette.color(QPalette::Base)) >= kReadableContrast;
  for (const int record : {1, 2, 3}) {
    VerifyQuietRow(adapters, rowOf(record), palette);
    const QModelIndex address = adapters.index(rowOf(record), AdapterListModel::AddressColumn);
    QCOMPARE(Image(address.data(Qt::DecorationRole)), IdleAdapterMarker(record).toImage());
    if (disabledReadable) QCOMPARE(address.data(Qt::ForegroundRole).value<QColor>(), disabled);
  }
  VerifyPlainRow(adapters, rowOf(0));
  QCOMPARE(adapters.index(rowOf(0), AdapterListModel::AddressColumn)
               .data(Qt::DecorationRole)
               .value<QIcon>()
               .cacheKey(),
           AdapterMarker(0).cacheKey());
  // The sign is a shape of its own, also on record 15, which has no marker.
  const qreal ratio = qApp->devicePixelRatio();
  QVERIFY(Shape(IdleAdapterMarker(1)) != Shape(AdapterMarkerPixmap(1, ratio)));
  QImage nothing = Shape(IdleAdapterMarker(15));
  nothing.fill(0);
  QVERIFY(Shape(IdleAdapterMarker(15)) != nothing);

  // Back up, the row is plain again.
  lists.rig.engine.gone[2] = false;
  lists.rig.engine.changes = {{AdapterChange::Kind::Back, 2}};
  lists.rig.Tick();
  VerifyPlainRow(adapters, rowOf(2));
}

void ReadableStatesTest::adapterTooltip_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<bool>("gone");
  QTest::addColumn<int>("dropped");
  QTest::addColumn<QString>("tooltip");
  QTest::newRow("up, nothing dropped") << 1 << false << 0
                                       << "Interface: eth0\nAddress: 198.18.0.1\nStatus: Up\n"
                                          "Announcements dropped: 0";
  QTest::newRow("up, drops") << 1 << false << 42
                             << "Interface: eth0\nAddress: 198.18.0.1\nStatus: Up\n"
                                "Announcements dropped: 42 (receive buffers full)";
  QTest::newRow("down") << 2 << false << 0
                        << "Interface: eth0\nAddress: 198.18.0.1\nStatus: Down\nAnnouncements dropped: 0";
  QTest::newRow("gone, after drops") << 1 << true << 7
                                     << "Interface: eth0\nAddress: 198.18.0.1\nStatus: Gone\n"
                                        "Announcements dropped: 7 (receive buffers full)";
  QTest::newRow("another state") << 7 << false << 0
                                 << "Interface: eth0\nAddress: 198.18.0.1\nStatus: St-7\n"
                                    "Announcements dropped: 0";
}

// Every cell of an adapter row shows the record's interface, address, status and drop count, whatever
// its state.
void ReadableStatesTest::adapterTooltip() {
  QFETCH(int, status);
  QFETCH(bool, gone);
  QFETCH(int, dropped);
  QFETCH(QString, tooltip);
  WiredLists lists({{NetworkOrder("198.18.0.1"), "eth0 (e1000e)", 1}});
  ScanStateRig& rig = lists.rig;
  rig.engine.dropped[0] = static_cast<std::uint64_t>(dropped);
  rig.Tick();
  rig.engine.adapters[0].operStatus = static_cast<std::uint8_t>(status);
  rig.engine.gone[0] = gone;
  rig.engine.changes = {{gone ? AdapterChange::Kind::Gone : AdapterChange::Kind::Status, 0}};
  rig.Tick();
  for (int column = 0; column < lists.adapters.columnCount(); ++column)
    QCOMPARE(lists.adapters.index(0, column).data(Qt::ToolTipRole).toString(), tooltip);
}

// Stop shows when the scan stopped, on the core's clock in local time, beside the buttons and without
// cutting the line; a second Stop keeps the first time; Restart takes the line away.
void ReadableStatesTest::stoppedLineFromStopToRestart() {
  WindowRig rig;
  QCOMPARE(rig.StoppedLine(), QString());
  auto* stop = rig.Control<QPushButton>(IDC_STOP);
  rig.timers->Advance(65'000 - 500);  // 22:14:25 UTC on the fake clock
  QTest::mouseClick(stop, Qt::LeftButton);
  const QString expected =
      QStringLiteral("Stopped at %1 \u2014 Restart to scan again").arg(LocalTimeOf("22:14:25"));
  QCOMPARE(rig.StoppedLine(), expected);
  auto* line = rig.Control<QLabel>(IDC_STOPPED);
  QVERIFY2(line->heightForWidth(line->width()) <= line->height(), "the line is cut");
  for (const char* name : {IDC_RESTART, IDC_STOP, IDC_PLAY_SOUND, IDOK_DONE})
    QVERIFY2(!line->geometry().intersects(rig.Control<QWidget>(name)->geometry()), name);

  rig.timers->Advance(10'000);
  QTest::mouseClick(stop, Qt::LeftButton);
  QCOMPARE(rig.StoppedLine(), expected);

  QTest::mouseClick(rig.Control<QPushButton>(IDC_RESTART), Qt::LeftButton);
  QCOMPARE(rig.StoppedLine(), QString());
  rig.timers->Advance(60'000);  // 22:15:35 UTC
  QTest::mouseClick(stop, Qt::LeftButton);
  QCOMPARE(rig.StoppedLine(),
           QStringLiteral("Stopped at %1 \u2014 Restart to scan again").arg(LocalTimeOf("22:15:35")));
}

QTEST_MAIN(ReadableStatesTest)
#include "tst_readable_states.moc"
