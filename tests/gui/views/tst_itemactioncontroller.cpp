// The per-item action's place on a table view whose row heights the test
// sets, and when it is hidden.

#include "views/itemaction.h"
#include "views/itemactioncontroller.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using namespace Marlin;

namespace {

// Drives a controller through direct slot calls and through window and viewport events, then
// checks what it told a recording action. The recorder keeps the last visibility, index, rectangle
// and inset it was given and counts resets. Each test function run builds its own Fixture, so no
// recorded value carries over between tests or data rows.
class RecordingAction : public ItemAction
{
public:
    void setVisible(bool v) override { visible = v; }
    void setIndex(const QModelIndex& i) override { index = i; }
    void update() override {}
    void reset() override { ++resets; }
    QRect geometry() const override { return rect; }
    void setGeometry(const QRect& r) override { rect = r; }
    void setInset(int i) override { inset = i; }

    bool visible = true;
    QPersistentModelIndex index;
    QRect rect;
    // Lies outside the insets geometry() expects, 0 to 4, so a controller that never calls
    // setInset fails the comparison.
    int inset = -100;
    int resets = 0;
};

struct Fixture
{
    Fixture()
    {
        model.setRowCount(4);
        model.setColumnCount(2);
        view.setModel(&model);
        view.setShowGrid(false);
        view.verticalHeader()->hide();
        view.horizontalHeader()->hide();
        // setRowHeight cannot go below the header's minimum section size; with the style's own
        // minimum a 16 pixel row could come out taller.
        view.verticalHeader()->setMinimumSectionSize(1);
        view.resize(400, 300);
        controller = new ItemActionController(&view);
        controller->setAction(&action);
    }

    // The action outlives the view, whose viewport reports its last events.
    RecordingAction action;
    // Declared before the view, so it is destroyed after the view that shows it.
    QStandardItemModel model;
    QTableView view;
    ItemActionController* controller = nullptr;
};

} // namespace

class TestItemActionController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void geometry_data();
    void geometry();
    void hidden();
    void pressInside();
};

// The expected numbers fit one pattern: a base side of 16, 22 or 32 for icon heights 16, 32 and
// 48, plus the inset twice. The inset is half the spare row height, rounded down, as long as that
// is at most 4. Icon 16 in row 25 leaves 9, giving inset 4 and side 24; row 26 leaves 10, whose
// half is 5, giving inset 0 and side 16.
void TestItemActionController::geometry_data()
{
    QTest::addColumn<int>("iconHeight");
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<int>("inset");
    QTest::addColumn<int>("side");

    QTest::newRow("16, row 16") << 16 << 16 << 0 << 16;
    QTest::newRow("16, row 20") << 16 << 20 << 2 << 20;
    QTest::newRow("16, row 25") << 16 << 25 << 4 << 24;
    QTest::newRow("16, row 26") << 16 << 26 << 0 << 16;
    QTest::newRow("32, row 22") << 32 << 22 << 0 << 22;
    QTest::newRow("32, row 31") << 32 << 31 << 4 << 30;
    QTest::newRow("32, row 40") << 32 << 40 << 0 << 22;
    QTest::newRow("48, row 41") << 48 << 41 << 4 << 40;
    QTest::newRow("48, row 64") << 48 << 64 << 0 << 32;
}

void TestItemActionController::geometry()
{
    QFETCH(int, iconHeight);
    QFETCH(int, rowHeight);
    QFETCH(int, inset);
    QFETCH(int, side);
    Fixture f;
    f.view.setIconSize(QSize(iconHeight, iconHeight));
    for (int row = 0; row < 4; ++row)
        f.view.setRowHeight(row, rowHeight);
    // Two equal rows lie above row 2, so a height of 25 puts the expected top at 50; row 0 would
    // hide a wrong offset.
    const QModelIndex index = f.model.index(2, 0);
    f.controller->slotEntered(index);
    QVERIFY(f.action.visible);
    QCOMPARE(f.action.index, QPersistentModelIndex(index));
    QCOMPARE(f.action.inset, inset);
    QCOMPARE(f.action.rect, QRect(0, 2 * rowHeight, side, side));
}

void TestItemActionController::hidden()
{
    Fixture f;
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    const QModelIndex first = f.model.index(1, 0);

    // Column 1.
    f.controller->slotEntered(first);
    QVERIFY(f.action.visible);
    f.controller->slotEntered(f.model.index(1, 1));
    QVERIFY(!f.action.visible);
    QVERIFY(!f.action.index.isValid());

    // A button held while entering.
    QWindow* window = f.view.window()->windowHandle();
    const QPoint inside = f.view.viewport()->mapTo(f.view.window(), QPoint(200, 150));
    // Sent to the QWindow rather than the widget, so that it passes through Qt's window event
    // handling and QGuiApplication::mouseButtons() reports the held button.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, inside);
    QCOMPARE(QGuiApplication::mouseButtons(), Qt::LeftButton);
    f.controller->slotEntered(first);
    QVERIFY(!f.action.visible);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, inside);
    QCOMPARE(QGuiApplication::mouseButtons(), Qt::NoButton);

    // Leaving the viewport.
    f.controller->slotEntered(first);
    QVERIFY(f.action.visible);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.view.viewport(), &leave);
    QVERIFY(!f.action.visible);

    // Rows going away, and the empty part of the viewport.
    f.controller->slotEntered(first);
    QVERIFY(f.action.visible);
    // The removed row lies below the action's row 1: the action hides although its own row stays,
    // and first remains usable.
    f.model.removeRow(3);
    QVERIFY(!f.action.visible);
    f.controller->slotEntered(first);
    Q_EMIT f.view.viewportEntered();
    QVERIFY(!f.action.visible);

    f.controller->reset();
    // The count covers the whole test, so none of the steps above may reset the action either.
    QCOMPARE(f.action.resets, 1);
}

void TestItemActionController::pressInside()
{
    Fixture f;
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    f.controller->slotEntered(f.model.index(0, 0));
    const QRect rect = f.action.rect;
    QVERIFY(rect.isValid());
    QWindow* window = f.view.window()->windowHandle();
    auto press = [&](const QPoint& viewportPos) {
        // Puts the cursor where the event will be, so that QCursor::pos() and the event's own
        // position agree.
        QCursor::setPos(f.view.viewport()->mapToGlobal(viewportPos));
        const QPoint at = f.view.viewport()->mapTo(f.view.window(), viewportPos);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    };
    press(rect.center());
    QVERIFY(f.action.visible);
    press(rect.bottomRight() + QPoint(40, 40));
    QVERIFY(!f.action.visible);
}

QTEST_MAIN(TestItemActionController)
#include "tst_itemactioncontroller.moc"
