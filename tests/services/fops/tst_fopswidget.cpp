// The progress window's layout as rows come and go, and its refusal to
// close while jobs run.

#include "fopswidget.h"
#include "jobslot.h"
#include "windowanswerer.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace Marlin;

// Every test builds its own FOpsWidget and fills it with JobSlot rows that have no job behind
// them, so no file operation runs and no state passes between tests. The two size tests compare
// the scroll area's minimum size with the container's size hint and never show the window. The
// other two show it and wait for its exposure before they check scrolling or closing.
class TestFOpsWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void threeRowsSetTheHeight();
    void fourthRowReservesTheScrollBar();
    void newRowScrolledIntoView();
    void closeRefused();
};

void TestFOpsWidget::threeRowsSetTheHeight()
{
    FOpsWidget window;
    QCOMPARE(window.windowTitle(), QStringLiteral("File operations"));
    QCOMPARE(window.scrollArea()->minimumWidth(), 600);
    QList<JobSlot*> rows;
    for (int i = 0; i < 3; ++i) {
        rows.append(new JobSlot(QIcon(), &window));
        window.addJobSlot(rows.last());
        QCOMPARE(window.scrollArea()->minimumWidth(), 600);
        // Checked after each add: up to three rows the minimum height follows the container's hint
        // exactly.
        QCOMPARE(window.scrollArea()->minimumHeight(), window.container()->sizeHint().height());
    }
    const int threeRows = window.scrollArea()->minimumHeight();
    // Only a lower bound, since layout margins and spacing may add to the rows' own heights.
    QVERIFY(threeRows >= 3 * rows.first()->sizeHint().height());
    // Removing one shrinks the area to the two left.
    window.removeJobSlot(rows.takeLast());
    QVERIFY(window.scrollArea()->minimumHeight() < threeRows);
    QCOMPARE(window.scrollArea()->minimumHeight(), window.container()->sizeHint().height());
    QCOMPARE(window.rowCount(), 2);
}

void TestFOpsWidget::fourthRowReservesTheScrollBar()
{
    FOpsWidget window;
    const int scrollBar = window.scrollArea()->verticalScrollBar()->sizeHint().width();
    // With a width of 0 the later check for 600 + scrollBar could not tell four rows from three.
    QVERIFY(scrollBar > 0);
    QList<JobSlot*> rows;
    for (int i = 0; i < 4; ++i) {
        rows.append(new JobSlot(QIcon(), &window));
        window.addJobSlot(rows.last());
    }
    QCOMPARE(window.scrollArea()->minimumWidth(), 600 + scrollBar);
    // Read with four rows in place; the container must now be taller than this, so the rows have
    // to scroll.
    const int heightOfThree = window.scrollArea()->minimumHeight();
    QVERIFY(heightOfThree < window.container()->sizeHint().height());
    window.removeJobSlot(rows.takeLast());
    QCOMPARE(window.scrollArea()->minimumWidth(), 600);
}

void TestFOpsWidget::newRowScrolledIntoView()
{
    FOpsWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    JobSlot* last = nullptr;
    for (int i = 0; i < 8; ++i) {
        last = new JobSlot(QIcon(), &window);
        window.addJobSlot(last);
        // Lets pending layout and scroll events run before the next row arrives.
        QCoreApplication::processEvents();
    }
    QVERIFY(window.scrollArea()->verticalScrollBar()->value() > 0);
    const QRect inViewport(last->mapTo(window.scrollArea()->viewport(), QPoint(0, 0)), last->size());
    // A row scrolled out of view maps outside the viewport's rectangle; a partly visible one
    // passes.
    QVERIFY2(window.scrollArea()->viewport()->rect().intersects(inViewport),
             qPrintable(QStringLiteral("%1,%2").arg(inViewport.top()).arg(inViewport.bottom())));
}

void TestFOpsWidget::closeRefused()
{
    FOpsWidget window;
    auto* row = new JobSlot(QIcon(), &window);
    window.addJobSlot(row);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MarlinTest::WindowAnswerer answerer;
    // Must be running before close(), which brings up the warning that the answerer records.
    answerer.start();
    QVERIFY(!window.close());
    QCOMPARE(answerer.boxes, QStringList{QStringLiteral("Warning:Please, finish all file operations.")});
    QVERIFY(window.isVisible());
    QCOMPARE(window.rowCount(), 1);
}

QTEST_MAIN(TestFOpsWidget)
#include "tst_fopswidget.moc"
