// The window's status line: the three values as one line, shown as the
// current message at once.

#include "places/statusbar.h"

#include <QSizeGrip>
#include <QtTest>

using namespace Marlin;

// Each data row runs on a StatusBar of its own, so no value carries over from one row to the next.
class TestStatusBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fullMessage_data();
    void fullMessage();
    void settersShowTheLine();
};

void TestStatusBar::fullMessage_data()
{
    QTest::addColumn<QString>("freeSpace");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("expected");
    // Unset values are the fresh ones: no message, -1 and -1.
    QTest::newRow("fresh") << QString() << -1 << -1 << QString();
    QTest::newRow("no items") << QString() << 0 << -1 << QStringLiteral("0 item(s)");
    QTest::newRow("all three") << QStringLiteral("5 GB free") << 3 << 1
                               << QStringLiteral("5 GB free      3 item(s)      1 selected");
    // The selection part brings its six leading spaces even with nothing before it, whereas the
    // "no items" row expects the count without them.
    QTest::newRow("selection alone") << QString() << -1 << 2 << QStringLiteral("      2 selected");
    // A selected count of 0 drops its part from the line, while an item count of 0 is still shown.
    QTest::newRow("nothing selected") << QStringLiteral("5 GB free") << 3 << 0
                                      << QStringLiteral("5 GB free      3 item(s)");
    QTest::newRow("message alone") << QStringLiteral("5 GB free") << -1 << -1
                                   << QStringLiteral("5 GB free");
}

void TestStatusBar::fullMessage()
{
    QFETCH(QString, freeSpace);
    QFETCH(int, items);
    QFETCH(int, selected);
    QFETCH(QString, expected);
    StatusBar bar;
    // A null string or -1 leaves the setter uncalled, so the "fresh" row checks a bar that no
    // setter has touched.
    if (!freeSpace.isNull())
        bar.setFreeSpaceMessage(freeSpace);
    if (items != -1)
        bar.setItemCount(items);
    if (selected != -1)
        bar.setSelectedItemCount(selected);
    QCOMPARE(bar.fullMessage(), expected);
    // No event loop runs between the setters and this check, so the message has to be current when
    // they return.
    QCOMPARE(bar.currentMessage(), expected);
}

void TestStatusBar::settersShowTheLine()
{
    QWidget window;
    auto* bar = new StatusBar(&window);
    QVERIFY(!bar->isSizeGripEnabled());
    QVERIFY(!bar->findChild<QSizeGrip*>());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spy starts once the window is exposed, so it counts only changes made by the setters
    // below.
    QSignalSpy changes(bar, &QStatusBar::messageChanged);
    bar->setItemCount(4);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toString(), QStringLiteral("4 item(s)"));
    bar->setSelectedItemCount(2);
    bar->setFreeSpaceMessage(QStringLiteral("1 MB free"));
    // The free space was set last but stands first: the order of the calls does not matter.
    QCOMPARE(bar->currentMessage(), QStringLiteral("1 MB free      4 item(s)      2 selected"));
}

QTEST_MAIN(TestStatusBar)

#include "tst_statusbar.moc"
