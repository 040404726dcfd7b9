// Touch and pen input on an item view's viewport: taps from touch
// sequences of a test touch screen, pinch zoom through the icon-size
// interface, the filter of synthesized mouse events, pen events turned
// into clicks and double clicks, and what is grabbed and released as the
// settings say. Offscreen.

#include "runtime/entryviewparameters.h"
#include "runtime/iconsize.h"
#include "views/imanageiconsize.h"
#include "views/itemviewtouchgesturesmanager.h"

#include <QApplication>
#include <QGestureEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScroller>
#include <QStandardItemModel>
#include <QStyleHints>
#include <QTabletEvent>
#include <QTest>

#include <memory>

// Which gestures a widget has grabbed is known only to its private part.
#include <private/qwidget_p.h>

using namespace Marlin;

namespace {

// Holds the icon size for the manager and keeps a log of the sizes it was asked to set, so that a
// test can check the requests as well as their absence.
class IconSizes : public IManageIconSize
{
public:
    IconSize iconSize() const override { return current; }
    // Logs the request even when the size equals the current one, so a needless call shows up in
    // asked.
    void setIconSize(IconSize size) override
    {
        asked << size.toInt();
        current = size;
    }
    IconSize current = IconSize(32);
    QList<int> asked;
};

// What reaches the viewport after the manager's filter, and the gesture
// events that the owner hands to the manager.
class Recorder : public QObject
{
public:
    Recorder(QWidget* viewport, ItemViewTouchGesturesManager** manager)
        : m_manager(manager)
    {
        viewport->installEventFilter(this);
    }
    // Returns false for every event, so the view still handles what is recorded here; tap() relies
    // on that when it checks the current index.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The three lists grow together, so the same index in each refers to the same event.
            mice << qMakePair(event->type(), mouse->source());
            buttons << mouse->button();
            positions << mouse->pos();
            return false;
        }
        default:
            return false;
        }
    }
    // Leaves out moves unless asked for them, so the pen test compares only presses, releases and
    // double clicks.
    QList<QEvent::Type> types(bool withMoves = false) const
    {
        QList<QEvent::Type> list;
        for (const auto& m : mice) {
            if (withMoves || m.first != QEvent::MouseMove)
                list << m.first;
        }
        return list;
    }
    void clear()
    {
        mice.clear();
        buttons.clear();
        positions.clear();
    }
    QList<QPair<QEvent::Type, Qt::MouseEventSource>> mice;
    QList<Qt::MouseButton> buttons;
    QList<QPoint> positions;

private:
    ItemViewTouchGesturesManager** m_manager;
};

// The owner's part: gesture events of the viewport go to the manager.
class GestureForwarder : public QObject
{
public:
    explicit GestureForwarder(ItemViewTouchGesturesManager* manager) : m_manager(manager) {}
    // The manager's answer decides whether a gesture event stops here or goes on to the viewport.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Gesture)
            return false;
        // Counted before the manager sees it, so the number tells what was delivered and not what
        // was accepted.
        ++gestures;
        return m_manager->handleGestureEvent(event);
    }
    int gestures = 0;

private:
    ItemViewTouchGesturesManager* m_manager;
};

// The gestures grabbed on a widget: the scroller's flick gesture has a
// type above Qt's own.
QList<Qt::GestureType> grabbed(QWidget* widget)
{
    // Sorted so that two results can be compared as lists and the highest type is the last one.
    QList<Qt::GestureType> types = QWidgetPrivate::get(widget)->gestureContext.keys();
    std::sort(types.begin(), types.end());
    return types;
}

// What a list view's viewport grabs by itself.
QList<Qt::GestureType> ownGestures()
{
    // A fresh view that no manager has touched gives the baseline. Comparing with it, and not with
    // an empty list, allows for gestures that the view class grabs for itself.
    QListView view;
    return grabbed(view.viewport());
}

// Relies on the order from grabbed(): if the last type is not above Qt::CustomGesture, no other
// is.
bool flickGrabbed(QWidget* widget)
{
    const QList<Qt::GestureType> types = grabbed(widget);
    return !types.isEmpty() && types.last() > Qt::CustomGesture;
}

} // namespace

// For each test and data row init() runs first, then the test calls setUp() with its two settings,
// and cleanup() takes everything down even after a failed check. Only the touch device, the model
// and the size log live on from test to test, which is why init() resets the log.
class TestTouchGestures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void tap();
    void synthesizedMouse_data();
    void synthesizedMouse();
    void pinch_data();
    void pinch();
    void pen_data();
    void pen();
    void settingsOff();
    void releasesWhatItGrabbed();
    void viewDeletedFirst();

private:
    // A shown list view of 50 items with the manager and the recorder.
    void setUp(bool kinetic, bool pinch);
    void tapAt(QWidget* viewport, QPoint pos);
    void sendTablet(QEvent::Type type, QPoint pos, ulong timestamp);

    QTouchDevice* m_device = nullptr;
    QStandardItemModel m_model;
    IconSizes m_sizes;
    std::unique_ptr<QListView> m_view;
    std::unique_ptr<Recorder> m_recorder;
    // A plain pointer that cleanup() deletes. The view does not own the manager, which goes on
    // working after the view is gone in viewDeletedFirst().
    ItemViewTouchGesturesManager* m_manager = nullptr;
    std::unique_ptr<GestureForwarder> m_forwarder;
    // Base of the pen timestamps, in milliseconds. init() adds 100000 for each test or row, so the
    // first one starts at 1100000 and no press can pair up with one from an earlier row.
    ulong m_time = 1000000;
};

void TestTouchGestures::initTestCase()
{
    m_device = QTest::createTouchDevice();
    // The model takes ownership of the items.
    for (int i = 0; i < 50; ++i)
        m_model.appendRow(new QStandardItem(QStringLiteral("item %1").arg(i)));
}

void TestTouchGestures::init()
{
    m_sizes.current = IconSize(32);
    m_sizes.asked.clear();
    // The pen's last press lies far back for every test.
    m_time += 100000;
}

void TestTouchGestures::cleanup()
{
    // The manager goes first, while the viewport it has filtered and grabbed gestures on still
    // exists. Then the helpers go, and the view last. Clearing the pointer keeps the next
    // cleanup() from deleting the manager twice if no new one was made.
    delete m_manager;
    m_manager = nullptr;
    m_forwarder.reset();
    m_recorder.reset();
    m_view.reset();
}

void TestTouchGestures::setUp(bool kinetic, bool pinch)
{
    // Both settings must be in place before the manager gets its view, because what it grabs is
    // settled at that moment; releasesWhatItGrabbed() depends on the same rule.
    EntryViewParameters::ptr()->setKineticScrollingEnabled(kinetic);
    EntryViewParameters::ptr()->setPinchZoomEnabled(pinch);
    m_view = std::make_unique<QListView>();
    m_view->setModel(&m_model);
    m_view->resize(300, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // Installed before the manager's filter, so it sees what that lets through.
    m_recorder = std::make_unique<Recorder>(m_view->viewport(), &m_manager);
    m_manager = new ItemViewTouchGesturesManager(m_view.get(), &m_sizes);
    m_forwarder = std::make_unique<GestureForwarder>(m_manager);
    // Qt calls the filter installed last first. The order on the viewport is therefore the
    // forwarder, the manager's filter and then the recorder, which sees only what the other two
    // let through.
    m_view->viewport()->installEventFilter(m_forwarder.get());
}

void TestTouchGestures::tapAt(QWidget* viewport, QPoint pos)
{
    // Each statement sends one touch event, when its temporary sequence object is destroyed. Press
    // and release need two statements to arrive as two events.
    QTest::touchEvent(viewport, m_device).press(0, pos, viewport);
    QTest::touchEvent(viewport, m_device).release(0, pos, viewport);
    QApplication::processEvents();
}

void TestTouchGestures::sendTablet(QEvent::Type type, QPoint pos, ulong timestamp)
{
    // A release names the button that changed, while the set of held buttons is already empty. A
    // move has neither, as from a pen hovering over the surface.
    const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::TabletPress ? Qt::LeftButton : Qt::NoButton;
    QWidget* viewport = m_view->viewport();
    QTabletEvent event(type, pos, viewport->mapToGlobal(pos), QTabletEvent::Stylus,
                       QTabletEvent::Pen, 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, 1, button, buttons);
    // Set by hand, so a test chooses the time between two clicks without having to wait for it.
    event.setTimestamp(timestamp);
    // The tablet event is delivered before this returns, but the clicks made from it may come
    // later, so callers wait or process events before they check.
    QApplication::sendEvent(viewport, &event);
}

void TestTouchGestures::tap()
{
    setUp(true, true);
    QWidget* viewport = m_view->viewport();
    const QModelIndex third = m_model.index(2, 0);
    // Row 2 counts from zero, so this is the middle of the third item.
    const QPoint pos = m_view->visualRect(third).center();
    tapAt(viewport, pos);
    // Moves are included here, so the tap has to give exactly a press and a release with nothing
    // between them. The check is retried because the gesture is recognized only some time after
    // the touch.
    QTRY_COMPARE(m_recorder->types(true),
                 (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease}));
    for (const auto& m : qAsConst(m_recorder->mice))
        QCOMPARE(m.second, Qt::MouseEventSynthesizedByApplication);
    QCOMPARE(m_recorder->buttons,
             (QList<Qt::MouseButton>{Qt::LeftButton, Qt::LeftButton}));
    QCOMPARE(m_recorder->positions, (QList<QPoint>{pos, pos}));
    // The clicks also reached the view itself, which made the tapped item current.
    QCOMPARE(m_view->currentIndex(), third);
}

void TestTouchGestures::synthesizedMouse_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("passes");
    const int press = QEvent::MouseButtonPress;
    const int release = QEvent::MouseButtonRelease;
    const int move = QEvent::MouseMove;
    const int system = Qt::MouseEventSynthesizedBySystem;
    const int qt = Qt::MouseEventSynthesizedByQt;
    QTest::newRow("real press") << press << int(Qt::LeftButton)
                                << int(Qt::MouseEventNotSynthesized) << true;
    QTest::newRow("real move") << move << int(Qt::NoButton)
                               << int(Qt::MouseEventNotSynthesized) << true;
    QTest::newRow("system left press") << press << int(Qt::LeftButton) << system << false;
    QTest::newRow("system left release") << release << int(Qt::LeftButton) << system << false;
    QTest::newRow("system move") << move << int(Qt::NoButton) << system << false;
    QTest::newRow("Qt left press") << press << int(Qt::LeftButton) << qt << false;
    // Synthesized left presses, left releases and moves are held back, but the right button passes
    // from either source, so that context menus can still be opened.
    QTest::newRow("system right press") << press << int(Qt::RightButton) << system << true;
    QTest::newRow("system right release") << release << int(Qt::RightButton) << system << true;
    QTest::newRow("Qt right press") << press << int(Qt::RightButton) << qt << true;
    // This is the source that tap() finds on the manager's own clicks, so the filter must let it
    // through or taps would have no effect.
    QTest::newRow("application left press")
        << press << int(Qt::LeftButton) << int(Qt::MouseEventSynthesizedByApplication) << true;
}

void TestTouchGestures::synthesizedMouse()
{
    QFETCH(int, type);
    QFETCH(int, button);
    QFETCH(int, source);
    QFETCH(bool, passes);
    // Kinetic scrolling alone is enough to make the filter work; with both settings off,
    // settingsOff() sees the same kind of press pass.
    setUp(true, false);
    const QPoint pos(20, 20);
    QMouseEvent event(QEvent::Type(type), pos, pos, m_view->viewport()->mapToGlobal(pos),
                      Qt::MouseButton(button),
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button)
                          // Moves without a button reach only widgets that track the mouse.
                          : type == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton)
                                                      : Qt::NoButton,
                      Qt::NoModifier, Qt::MouseEventSource(source));
    QApplication::sendEvent(m_view->viewport(), &event);
    // sendEvent() is synchronous, so the recorder already holds the event if it was let through.
    QCOMPARE(m_recorder->mice.size(), passes ? 1 : 0);
}

void TestTouchGestures::pinch_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("finalDistance");
    QTest::addColumn<QList<int>>("asked");
    // Two fingers 100 pixels apart moving to the final distance.
    QTest::newRow("1.5 times from 32") << 32 << 150 << QList<int>{48};
    // 48 * 101 / 100 = 48.48 comes out as the present size of 48, so no request is expected. In
    // the row above, 32 * 150 / 100 = 48 is a new size and is asked for once.
    QTest::newRow("to the current size") << 48 << 101 << QList<int>();
}

void TestTouchGestures::pinch()
{
    QFETCH(int, start);
    QFETCH(int, finalDistance);
    QFETCH(QList<int>, asked);
    setUp(false, true);
    // Replaces the 32 from init() before the first touch, so the pinch starts from the row's own
    // size.
    m_sizes.current = IconSize(start);
    QWidget* viewport = m_view->viewport();
    const QPoint centre(150, 150);
    // Both fingers are pressed in one event, at x = 100 and x = 200.
    QTest::touchEvent(viewport, m_device)
        .press(0, centre - QPoint(50, 0), viewport)
        .press(1, centre + QPoint(50, 0), viewport);
    // Moves one finger a pixel up and the other a pixel down. The distance stays at about 100, so
    // the gesture gets under way with a scale close to 1 before the fingers spread.
    QTest::touchEvent(viewport, m_device)
        .move(0, centre - QPoint(50, 1), viewport)
        .move(1, centre + QPoint(50, 1), viewport);
    // The right finger takes the remainder, so odd distances come out exactly: 101 is split into
    // 50 and 51.
    const int left = finalDistance / 2;
    QTest::touchEvent(viewport, m_device)
        .move(0, centre - QPoint(left, 1), viewport)
        .move(1, centre + QPoint(finalDistance - left, 1), viewport);
    // Lifted where the last move ended, so the release does not alter the scale.
    QTest::touchEvent(viewport, m_device)
        .release(0, centre - QPoint(left, 1), viewport)
        .release(1, centre + QPoint(finalDistance - left, 1), viewport);
    QApplication::processEvents();
    // Without this check the row that expects no request would also pass if no gesture had been
    // recognized at all.
    QVERIFY(m_forwarder->gestures > 0);
    QCOMPARE(m_sizes.asked, asked);
}

void TestTouchGestures::pen_data()
{
    QTest::addColumn<int>("secondAfter");
    QTest::addColumn<int>("moveBy");
    QTest::addColumn<QList<QEvent::Type>>("events");
    const auto press = QEvent::MouseButtonPress;
    const auto release = QEvent::MouseButtonRelease;
    const auto dbl = QEvent::MouseButtonDblClick;
    // The limits come from the platform's style hints, so the rows stay on the right side of them
    // whatever their values. With an interval of 400 the second press comes 100 ms after the
    // first.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->touchDoubleTapDistance();
    // The second click gives a press and then a double click before its release, so five events
    // are expected where two single clicks give four.
    QTest::newRow("double click") << interval / 4 << 0
                                  << QList<QEvent::Type>{press, release, press, dbl, release};
    QTest::newRow("moved within the distance")
        << interval / 4 << distance << QList<QEvent::Type>{press, release, press, dbl, release};
    // The limit itself still counts as the same spot, as the row above shows; one pixel more makes
    // two single clicks.
    QTest::newRow("moved beyond the distance")
        << interval / 4 << distance + 1 << QList<QEvent::Type>{press, release, press, release};
    // The time counts from press to press. Measured from the first release, which is 10 ms later,
    // this second press would still fall within the interval.
    QTest::newRow("too late") << interval + 1 << 0
                              << QList<QEvent::Type>{press, release, press, release};
}

void TestTouchGestures::pen()
{
    QFETCH(int, secondAfter);
    QFETCH(int, moveBy);
    QFETCH(QList<QEvent::Type>, events);
    setUp(true, false);
    const QPoint pos(40, 40);
    sendTablet(QEvent::TabletPress, pos, m_time);
    sendTablet(QEvent::TabletRelease, pos, m_time + 10);
    // The pen hovers to the new spot between the first release at +10 and the second press.
    if (moveBy)
        sendTablet(QEvent::TabletMove, pos + QPoint(moveBy, 0), m_time + 20);
    sendTablet(QEvent::TabletPress, pos + QPoint(moveBy, 0), m_time + secondAfter);
    sendTablet(QEvent::TabletRelease, pos + QPoint(moveBy, 0), m_time + secondAfter + 10);
    QTRY_COMPARE(m_recorder->types(), events);
    // Pen clicks count as real mouse input. Marked as synthesized by Qt, the left presses would be
    // among those that the manager's filter drops.
    for (const auto& m : qAsConst(m_recorder->mice))
        QCOMPARE(m.second, Qt::MouseEventNotSynthesized);
}

void TestTouchGestures::settingsOff()
{
    setUp(false, false);
    QWidget* viewport = m_view->viewport();
    QCOMPARE(grabbed(viewport), ownGestures());
    tapAt(viewport, QPoint(20, 20));
    // That no gesture comes cannot be polled for, so the test allows a fixed time in which one
    // could have arrived.
    QTest::qWait(50);
    QCOMPARE(m_forwarder->gestures, 0);
    // Every event passes, synthesized or not, and pens give no clicks.
    m_recorder->clear();
    const QPoint pos(20, 20);
    // The same kind of event as the "Qt left press" row, which is dropped when kinetic scrolling
    // is on.
    QMouseEvent press(QEvent::MouseButtonPress, pos, pos, viewport->mapToGlobal(pos),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, Qt::MouseEventSynthesizedByQt);
    QApplication::sendEvent(viewport, &press);
    QCOMPARE(m_recorder->mice.size(), 1);
    m_recorder->clear();
    sendTablet(QEvent::TabletPress, pos, m_time);
    // Gives a queued click the chance to arrive; otherwise the empty list would prove nothing.
    QApplication::processEvents();
    QVERIFY(m_recorder->mice.isEmpty());
}

void TestTouchGestures::releasesWhatItGrabbed()
{
    setUp(true, true);
    QWidget* first = m_view->viewport();
    QVERIFY(flickGrabbed(first));
    QVERIFY(grabbed(first).contains(Qt::PinchGesture));
    QVERIFY(grabbed(first).contains(Qt::TapGesture));
    tapAt(first, QPoint(20, 20));
    // Shows that taps on this viewport do arrive as gestures, which gives the count of zero
    // further down its meaning.
    QTRY_VERIFY(m_forwarder->gestures > 0);

    // Setting the same view again changes nothing.
    m_manager->setView(m_view.get());
    QVERIFY(flickGrabbed(first));

    // The settings change before the next view: the old viewport is
    // released of everything it had, the new one gets nothing.
    EntryViewParameters::ptr()->setKineticScrollingEnabled(false);
    EntryViewParameters::ptr()->setPinchZoomEnabled(false);
    QListView other;
    other.setModel(&m_model);
    other.resize(200, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    m_manager->setView(&other);
    QCOMPARE(grabbed(first), ownGestures());
    QCOMPARE(grabbed(other.viewport()), ownGestures());
    // The forwarder is still installed on the first viewport, so a gesture delivered there would
    // be counted again.
    m_forwarder->gestures = 0;
    tapAt(first, QPoint(20, 20));
    QTest::qWait(50);
    QCOMPARE(m_forwarder->gestures, 0);
    // The old viewport is no longer filtered: synthesized presses pass.
    m_recorder->clear();
    const QPoint pos(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, pos, pos, first->mapToGlobal(pos), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier, Qt::MouseEventSynthesizedByQt);
    QApplication::sendEvent(first, &press);
    QCOMPARE(m_recorder->mice.size(), 1);
    // The other view is a local and is destroyed before cleanup() deletes the manager, so the
    // manager has to let go of it here.
    m_manager->setView(nullptr);
}

void TestTouchGestures::viewDeletedFirst()
{
    // An owner may delete the view before the manager; the viewport still
    // gets events while the view is being destroyed.
    setUp(true, true);
    const QPoint pos(20, 20);
    QWidget* viewport = m_view->viewport();
    // Built while the viewport still exists, since mapToGlobal() needs it. The event is sent
    // later, to the next view.
    QMouseEvent press(QEvent::MouseButtonPress, pos, pos, viewport->mapToGlobal(pos),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier,
                      Qt::MouseEventSynthesizedByQt);
    QVERIFY(m_recorder->types(true).isEmpty());
    // Both helpers go first, so during the destruction of the view only the manager is left to
    // react to the viewport's events.
    m_forwarder.reset();
    m_recorder.reset();
    m_view.reset();
    // Nothing is left to release, and nothing is touched.
    m_manager->setView(nullptr);
    // Not shown, as gestures can be grabbed on a hidden viewport too.
    QListView next;
    next.setModel(&m_model);
    m_manager->setView(&next);
    QVERIFY(flickGrabbed(next.viewport()));
    // Runs the manager's filter on the new viewport. There is no result to compare: the step
    // passes if the manager does not reach for the deleted view.
    QApplication::sendEvent(next.viewport(), &press);
    m_manager->setView(nullptr);
}

QTEST_MAIN(TestTouchGestures)
#include "tst_touchgestures.moc"
