#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "filter_bar.h"
#include "uniform_row_view.h"
#include "unit_log_model.h"

namespace {

// `text` must outlive the rows made from it.
AcceptedAnnouncement Accepted(std::uint32_t unitAddress, bool isNew, int serial, std::string_view text) {
  return AcceptedAnnouncement{0, unitAddress, serial, 1, {}, text, 0, 0, isNew, 0};
}

// The bar over two unit logs, in a window of its own between the message list and the found-unit
// list, as in the scanner window; the logs hold a pump and a valve.
struct BarRig {
  BarRig() {
    messageList->setModel(&messages);
    foundList->setModel(&found);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(messageList);
    layout->addWidget(bar.Field());
    layout->addWidget(bar.Count());
    layout->addWidget(foundList);
    QWidget::setTabOrder(bar.Field(), foundList);
    Add({Accepted(0xC0000214, true, 100, "Woohoo Pump:"), Accepted(0xC6336407, true, 200, "Woohoo Valve:")});
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) qFatal("the window was not activated");
  }
  void Add(const QList<AcceptedAnnouncement>& batch) {
    messages.Add(batch);
    found.Add(batch);
    bar.RowsAdded();
  }
  void PressFind() { QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier); }

  QDialog window;  // Escape there would close it
  UnitLogModel messages{UnitLogModel::Kind::Messages};
  UnitLogModel found{UnitLogModel::Kind::FoundUnits};
  UniformRowView* messageList = new UniformRowView(&window);
  UniformRowView* foundList = new UniformRowView(&window);
  FilterBar bar{&window, messages, found, messageList};
};

}  // namespace

class FilterBarTest : public QObject {
  Q_OBJECT

 private slots:
  void countFollowsTextAndArrivingRows_data();
  void countFollowsTextAndArrivingRows();
  void findAgainTypesOverAndEscapeGivesBackTheList();
};

void FilterBarTest::countFollowsTextAndArrivingRows_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("count");
  QTest::addColumn<QString>("countAfterArrival");  // after the pump announced again and a new pump appeared
  QTest::addColumn<int>("messagesShown");          // after the arrival
  QTest::newRow("text in any case") << "PUMP"
                                    << "1 of 2 units, 1 of 2 messages"
                                    << "2 of 3 units, 3 of 4 messages" << 3;
  QTest::newRow("serial number") << "200"
                                 << "1 of 2 units, 1 of 2 messages"
                                 << "1 of 3 units, 1 of 4 messages" << 1;
  QTest::newRow("dotted address") << "198.51.100"
                                  << "1 of 2 units, 1 of 2 messages"
                                  << "1 of 3 units, 1 of 4 messages" << 1;
  QTest::newRow("no match") << "zzz"
                            << "0 of 2 units, 0 of 2 messages"
                            << "0 of 3 units, 0 of 4 messages" << 0;
  QTest::newRow("blank: every row, no count") << "   "
                                              << ""
                                              << "" << 4;
}

void FilterBarTest::countFollowsTextAndArrivingRows() {
  QFETCH(QString, typed);
  QFETCH(QString, count);
  QFETCH(QString, countAfterArrival);
  QFETCH(int, messagesShown);
  BarRig rig;
  QVERIFY(!rig.bar.Field()->isVisible());
  rig.PressFind();
  QVERIFY(rig.bar.Field()->isVisible());
  QVERIFY(rig.bar.Count()->isVisible());
  QTest::keyClicks(rig.bar.Field(), typed);
  QCOMPARE(rig.bar.Count()->text(), count);

  rig.Add({Accepted(0xC0000214, false, 100, "Woohoo Pump:"),
           Accepted(0xC0000263, true, 300, "Woohoo pump room:")});
  QCOMPARE(rig.bar.Count()->text(), countAfterArrival);
  QCOMPARE(rig.messages.rowCount(), messagesShown);
}

// Ctrl+F in the field selects its text, so that what is typed next replaces it; Escape clears the
// filter, hides the field and gives the focus back to the message list, not to the next control.
void FilterBarTest::findAgainTypesOverAndEscapeGivesBackTheList() {
  BarRig rig;
  rig.PressFind();
  QTest::keyClicks(rig.bar.Field(), QStringLiteral("pump"));
  QVERIFY(rig.bar.Field()->selectedText().isEmpty());

  rig.PressFind();
  QVERIFY(rig.bar.Field()->hasFocus());
  QCOMPARE(rig.bar.Field()->selectedText(), QStringLiteral("pump"));
  QTest::keyClicks(rig.bar.Field(), QStringLiteral("valve"));
  QCOMPARE(rig.bar.Field()->text(), QStringLiteral("valve"));
  QCOMPARE(rig.bar.Count()->text(), QStringLiteral("1 of 2 units, 1 of 2 messages"));
  QCOMPARE(rig.messages.index(0, 0).data().toString(), QStringLiteral("Woohoo Valve:"));

  QTest::keyClick(rig.bar.Field(), Qt::Key_Escape);
  QVERIFY(rig.window.isVisible());
  QVERIFY(!rig.bar.Field()->isVisible());
  QVERIFY(!rig.bar.Count()->isVisible());
  QVERIFY(rig.messageList->hasFocus());
  QCOMPARE(rig.messages.rowCount(), 2);
  QCOMPARE(rig.found.rowCount(), 2);
}

QTEST_MAIN(FilterBarTest)
#include "tst_filter_bar.moc"
