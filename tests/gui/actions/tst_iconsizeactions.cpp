// The icon-size menu and the icon-size actions: the zoom keys and Ctrl with
// the wheel on the target widget only, the moves of the target, and the
// menu's ticks and reports, on the offscreen platform.

#include "actions/iconsizeactionsprovider.h"
#include "places/iconsizemenu.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Marlin;

namespace {

// Counts the wheel events that reach it.
class WheelWidget : public QWidget
{
public:
    // Counts only what arrives at the widget itself: a wheel event that the provider takes for
    // zooming leaves it unchanged.
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        // An accepted wheel event is not passed on to the parent widget.
        event->accept();
    }
};

// Sends one wheel event to the middle of the widget. It is delivered before the call returns, so
// the caller can check signals and counts at once. Only the angle delta is filled in; the pixel
// delta is left empty.
bool sendWheel(QWidget* widget, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    return QApplication::sendEvent(widget, &event);
}

QStringList itemTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << action->text();
    return texts;
}

// Gives the pixel sizes of the ticked items. Each action's data is an index into IconSize::sizes,
// not a size. The result is a list so that no tick, or more than one, shows up in a comparison.
QList<int> checkedSizes(const QMenu& menu)
{
    QList<int> sizes;
    for (const QAction* action : menu.actions()) {
        if (action->isChecked())
            sizes << IconSize::sizes[action->data().toInt()];
    }
    return sizes;
}

// Returns the first item with exactly this text, or null when there is none.
QAction* itemOf(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// QtTest calls init() before and cleanup() after each test function and each data row, so every
// row starts with new widgets, a wheel count of 0 and the focus in the target's child.
class TestIconSizeActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void menuItems();
    void menuSetAndTrigger();
    void keysOnTarget_data();
    void keysOnTarget();
    void keysNeedFocusInTarget();
    void wheel_data();
    void wheel();
    void targetMoves();
    void providerMenu();

private:
    // A window holding the target with a focusable child, and a widget
    // outside the target.
    std::unique_ptr<QWidget> m_window;
    // These three are owned by m_window through its layouts. They dangle after cleanup() until the
    // next init() sets them again.
    WheelWidget* m_target = nullptr;
    QWidget* m_child = nullptr;
    QWidget* m_outside = nullptr;
};

void TestIconSizeActions::init()
{
    m_window.reset(new QWidget);
    auto* layout = new QVBoxLayout(m_window.get());
    m_target = new WheelWidget;
    auto* targetLayout = new QVBoxLayout(m_target);
    // The child takes the focus in place of the target, so the key tests also show that the
    // shortcuts work from inside the target.
    m_child = new QWidget;
    m_child->setFocusPolicy(Qt::StrongFocus);
    // A plain QWidget has no size hint, so the layout needs a minimum to give it room.
    m_child->setMinimumSize(20, 20);
    targetLayout->addWidget(m_child);
    m_outside = new QWidget;
    m_outside->setFocusPolicy(Qt::StrongFocus);
    m_outside->setMinimumSize(20, 20);
    layout->addWidget(m_target);
    layout->addWidget(m_outside);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    // Shortcuts work only in the active window, and activation arrives through the event loop, so
    // the test waits for it. The same holds for the focus below.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_child->setFocus();
    QTRY_VERIFY(m_child->hasFocus());
}

void TestIconSizeActions::cleanup()
{
    // Deletes the target, its child and the outside widget along with the window. The provider is
    // a local of the test function and is gone by now.
    m_window.reset();
}

void TestIconSizeActions::menuItems()
{
    IconSizeMenu menu(QStringLiteral("Sizes"));
    QCOMPARE(menu.title(), QStringLiteral("Sizes"));
    // The items run from the largest size to the smallest.
    QCOMPARE(itemTexts(menu), (QStringList{"Huge", "Very Large", "Large", "Medium", "Small", "Tiny"}));
    // A new menu has no size in force until one is set or chosen.
    QVERIFY(checkedSizes(menu).isEmpty());
    for (const QAction* action : menu.actions())
        QVERIFY(action->isCheckable());
}

void TestIconSizeActions::menuSetAndTrigger()
{
    IconSizeMenu menu;
    QSignalSpy changed(&menu, &IconSizeMenu::iconSizeChanged);
    // Setting a size from code ticks its item and reports it, just as a choice by the user does.
    menu.setIconSize(IconSize::Size48);
    QCOMPARE(checkedSizes(menu), QList<int>{48});
    QCOMPARE(itemOf(menu, QStringLiteral("Large"))->isChecked(), true);
    QCOMPARE(changed.count(), 1);
    // takeFirst also empties the spy, so the next count starts from 0 again.
    QCOMPARE(changed.takeFirst().at(0).value<IconSize>(), IconSize(IconSize::Size48));
    // The size already in force is not reported a second time.
    menu.setIconSize(IconSize::Size48);
    QCOMPARE(changed.count(), 0);
    // Choosing the size in force reports nothing; another size is reported.
    itemOf(menu, QStringLiteral("Large"))->trigger();
    QCOMPARE(changed.count(), 0);
    itemOf(menu, QStringLiteral("Huge"))->trigger();
    // The tick has moved: 48 is no longer in the list.
    QCOMPARE(checkedSizes(menu), QList<int>{128});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.takeFirst().at(0).value<IconSize>(), IconSize(IconSize::Size128));
    // An item chosen by the user is ticked: setting it reports nothing more.
    menu.setIconSize(IconSize::Size128);
    QCOMPARE(changed.count(), 0);
}

void TestIconSizeActions::keysOnTarget_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("increase");
    QTest::newRow("Ctrl++") << int(Qt::Key_Plus) << true;
    // On many keyboards + is = with Shift, so this row covers the key pressed without Shift.
    QTest::newRow("Ctrl+=") << int(Qt::Key_Equal) << true;
    QTest::newRow("Ctrl+-") << int(Qt::Key_Minus) << false;
}

void TestIconSizeActions::keysOnTarget()
{
    QFETCH(int, key);
    QFETCH(bool, increase);
    IconSizeActionsProvider provider;
    provider.setTargetWidget(m_target);
    QSignalSpy increased(&provider, &IconSizeActionsProvider::increaseIconSize);
    QSignalSpy decreased(&provider, &IconSizeActionsProvider::decreaseIconSize);
    // The key goes to the child that has the focus, not to the target that holds the actions.
    QTest::keyClick(m_child, Qt::Key(key), Qt::ControlModifier);
    // Both signals are counted, so a key that works in the wrong direction, or in both, fails the
    // row.
    QCOMPARE(increased.count(), increase ? 1 : 0);
    QCOMPARE(decreased.count(), increase ? 0 : 1);
}

void TestIconSizeActions::keysNeedFocusInTarget()
{
    IconSizeActionsProvider provider;
    provider.setTargetWidget(m_target);
    QSignalSpy increased(&provider, &IconSizeActionsProvider::increaseIconSize);
    m_outside->setFocus();
    QTRY_VERIFY(m_outside->hasFocus());
    QTest::keyClick(m_outside, Qt::Key_Plus, Qt::ControlModifier);
    // The focus is in the same window but outside the target, so the shortcut must stay silent.
    QCOMPARE(increased.count(), 0);
    // The counterpart: the same key works once the focus is back, so the 0 above was not due to
    // dead shortcuts.
    m_child->setFocus();
    QTRY_VERIFY(m_child->hasFocus());
    QTest::keyClick(m_child, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(increased.count(), 1);
}

void TestIconSizeActions::wheel_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("modifiers");
    // 1 increase, -1 decrease, 0 neither.
    QTest::addColumn<int>("step");
    // Whether the event gets to the widget. With Ctrl held it is taken in every row, even when it
    // causes no step.
    QTest::addColumn<bool>("reachesWidget");
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("towards the user") << QPoint(0, -120) << ctrl << -1 << false;
    QTest::newRow("away from the user") << QPoint(0, 120) << ctrl << 1 << false;
    // A zero angle has no direction, so neither signal comes, but the event is still kept from the
    // widget.
    QTest::newRow("zero") << QPoint(0, 0) << ctrl << 0 << false;
    // 120 is more than 30, so the horizontal part decides, and its minus sign gives a decrease.
    // The vertical part alone would have given an increase.
    QTest::newRow("horizontal larger") << QPoint(-120, 30) << ctrl << -1 << false;
    // Both parts are 120 in size, so the vertical one decides and gives an increase; the
    // horizontal one would give a decrease.
    QTest::newRow("tie takes vertical") << QPoint(-120, 120) << ctrl << 1 << false;
    // Ctrl has to be among the modifiers but need not be the only one.
    QTest::newRow("ctrl and shift") << QPoint(0, 120) << int(ctrl | Qt::ShiftModifier) << 1 << false;
    QTest::newRow("without ctrl") << QPoint(0, 120) << int(Qt::NoModifier) << 0 << true;
    QTest::newRow("shift only") << QPoint(0, -120) << int(Qt::ShiftModifier) << 0 << true;
}

void TestIconSizeActions::wheel()
{
    QFETCH(QPoint, angle);
    QFETCH(int, modifiers);
    QFETCH(int, step);
    QFETCH(bool, reachesWidget);
    IconSizeActionsProvider provider;
    provider.setTargetWidget(m_target);
    QSignalSpy increased(&provider, &IconSizeActionsProvider::increaseIconSize);
    QSignalSpy decreased(&provider, &IconSizeActionsProvider::decreaseIconSize);
    // The event goes straight to the target, so wheels shows whether the provider took it on the
    // way.
    sendWheel(m_target, angle, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(increased.count(), step == 1 ? 1 : 0);
    QCOMPARE(decreased.count(), step == -1 ? 1 : 0);
    QCOMPARE(m_target->wheels, reachesWidget ? 1 : 0);
}

void TestIconSizeActions::targetMoves()
{
    IconSizeActionsProvider provider;
    QSignalSpy increased(&provider, &IconSizeActionsProvider::increaseIconSize);
    provider.setTargetWidget(m_target);
    // Setting the same target again must not add the actions twice: there are still three, and one
    // key press gives one signal.
    provider.setTargetWidget(m_target);
    QCOMPARE(m_target->actions().size(), 3);
    QTest::keyClick(m_child, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(increased.count(), 1);

    // To the other widget: keys and wheel leave the first.
    provider.setTargetWidget(m_outside);
    QVERIFY(m_target->actions().isEmpty());
    QCOMPARE(m_outside->actions().size(), 3);
    increased.clear();
    QTest::keyClick(m_child, Qt::Key_Plus, Qt::ControlModifier);
    // The old target now gets its wheel event itself, which the count of 1 below confirms.
    sendWheel(m_target, QPoint(0, 120), Qt::ControlModifier);
    QCOMPARE(increased.count(), 0);
    QCOMPARE(m_target->wheels, 1);
    m_outside->setFocus();
    QTRY_VERIFY(m_outside->hasFocus());
    QTest::keyClick(m_outside, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(increased.count(), 1);

    // Null removes them.
    provider.setTargetWidget(nullptr);
    QVERIFY(m_outside->actions().isEmpty());
    QTest::keyClick(m_outside, Qt::Key_Plus, Qt::ControlModifier);
    sendWheel(m_outside, QPoint(0, 120), Qt::ControlModifier);
    // The spy was not cleared after the last key press, so 1 means that nothing has been added
    // since.
    QCOMPARE(increased.count(), 1);
}

void TestIconSizeActions::providerMenu()
{
    IconSizeActionsProvider provider;
    const QList<QAction*> actions = provider.actions();
    // The provider offers a single action, which carries the whole size menu as its submenu.
    QCOMPARE(actions.size(), 1);
    QMenu* menu = actions.first()->menu();
    QVERIFY(menu);
    QVERIFY(qobject_cast<IconSizeMenu*>(menu));
    QCOMPARE(menu->title(), QStringLiteral("Icon size"));
    QCOMPARE(menu->actions().size(), IconSize::nSizes);

    QSignalSpy changed(&provider, &IconSizeActionsProvider::iconSizeChanged);
    // The size set on the provider has to reach its menu's tick, and the change comes out of the
    // provider's own signal exactly once.
    provider.setIconSize(IconSize::Size32);
    QCOMPARE(checkedSizes(*menu), QList<int>{32});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.takeFirst().at(0).value<IconSize>(), IconSize(IconSize::Size32));
    provider.setIconSize(IconSize::Size32);
    QCOMPARE(changed.count(), 0);

    // The other direction: a choice in the menu is reported by the provider.
    itemOf(*menu, QStringLiteral("Tiny"))->trigger();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.takeFirst().at(0).value<IconSize>(), IconSize(IconSize::Size16));
    itemOf(*menu, QStringLiteral("Tiny"))->trigger();
    // Choosing the ticked size again is silent here too.
    QCOMPARE(changed.count(), 0);
}

QTEST_MAIN(TestIconSizeActions)
#include "tst_iconsizeactions.moc"
