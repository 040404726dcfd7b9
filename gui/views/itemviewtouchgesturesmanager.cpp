/*
 * Filters a viewport's events so that touch and pen input reach the view as mouse events. Setting
 * a view grabs the wanted gestures and installs the filter. Finished taps and pen events are
 * posted back to the viewport as new mouse events, which pass through the same filter; their
 * source tells it to let them by, while mouse events synthesized from touches are held back.
 * Pinches go to the icon size manager instead.
 */
#include "views/itemviewtouchgesturesmanager.h"

#include "runtime/entryviewparameters.h"
#include "runtime/iconsize.h"
#include "views/imanageiconsize.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGestureEvent>
#include <QPointer>
#include <QScroller>
#include <QStyleHints>
#include <QTabletEvent>

namespace Marlin {

namespace {

// The last pen press turned into a mouse press, shared by every view: a
// second press soon after with the same button is a double click.
struct PenPress
{
    quint64 timestamp = 0;
    // NoButton means that no earlier press can pair with the next one, as at the start or after
    // the pen has moved too far.
    Qt::MouseButton button = Qt::NoButton;
    QPoint globalPos;
};

PenPress& lastPenPress()
{
    static PenPress press;
    return press;
}

} // namespace

class ItemViewTouchGesturesManagerPrivate
{
public:
    QPointer<QAbstractItemView> view;
    // Kept apart from the view: while the view is being destroyed its
    // viewport still gets events, and the view may not be asked for it.
    QPointer<QWidget> viewport;
    // Not owned; while it is null, pinches have no effect.
    IManageIconSize* iconSizeManager = nullptr;
    // The tap is grabbed and the filter acts.
    bool gesturesGrabbed = false;
    int startIconSize = 16;
    // What was grabbed on the viewport, so that exactly that is released
    // even when the settings have changed since.
    bool scrollerGrabbed = false;
    bool pinchGrabbed = false;
};

ItemViewTouchGesturesManager::ItemViewTouchGesturesManager(QAbstractItemView* view,
                                                           IManageIconSize* iconSizeManager,
                                                           QObject* parent)
    : QObject(parent), d(std::make_unique<ItemViewTouchGesturesManagerPrivate>())
{
    d->iconSizeManager = iconSizeManager;
    setView(view);
}

ItemViewTouchGesturesManager::~ItemViewTouchGesturesManager() = default;

void ItemViewTouchGesturesManager::setView(QAbstractItemView* view)
{
    if (view == d->view)
        return;
    // The pointer is null if the old viewport is already gone; there is nothing to release then,
    // but the flags below still have to be cleared.
    if (QWidget* viewport = d->viewport) {
        if (d->scrollerGrabbed)
            QScroller::ungrabGesture(viewport);
        if (d->pinchGrabbed)
            viewport->ungrabGesture(Qt::PinchGesture);
        if (d->gesturesGrabbed)
            viewport->ungrabGesture(Qt::TapGesture);
        viewport->removeEventFilter(this);
    }
    d->scrollerGrabbed = false;
    d->pinchGrabbed = false;
    d->gesturesGrabbed = false;
    d->view = view;
    d->viewport = view ? view->viewport() : nullptr;
    if (!view)
        return;

    QWidget* viewport = d->viewport;
    const EntryViewParameters* parameters = EntryViewParameters::ptr();
    // Without parameters both features count as off. The filter is installed all the same, but
    // lets everything pass.
    const bool kinetic = parameters && parameters->isKineticScrollingEnabled();
    const bool pinch = parameters && parameters->isPinchZoomEnabled();
    if (kinetic) {
        QScroller::grabGesture(viewport, QScroller::TouchGesture);
        d->scrollerGrabbed = true;
    }
    if (pinch) {
        viewport->grabGesture(Qt::PinchGesture);
        d->pinchGrabbed = true;
    }
    // Taps are needed with either feature: the filter then swallows the left clicks synthesized
    // from touches, and without the tap a touch would click nothing.
    if (kinetic || pinch) {
        d->gesturesGrabbed = true;
        viewport->grabGesture(Qt::TapGesture);
    }
    viewport->installEventFilter(this);
}

// The event must be a QGestureEvent, as the cast is unchecked. A pinch takes precedence, and a tap
// in the same event is then ignored.
bool ItemViewTouchGesturesManager::handleGestureEvent(QEvent* event)
{
    auto* gestures = static_cast<QGestureEvent*>(event);
    if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
        pinchTriggered(pinch);
        return true;
    }
    auto* tap = static_cast<QTapGesture*>(gestures->gesture(Qt::TapGesture));
    QWidget* viewport = d->viewport;
    if (!tap || tap->state() != Qt::GestureFinished || !viewport)
        return true;
    const QPoint pos = tap->position().toPoint();
    const QPoint global = viewport->mapToGlobal(pos);
    // The event queue owns posted events, hence the new. Marking them as synthesized by the
    // application is what gets them through eventFilter.
    QCoreApplication::postEvent(
        viewport, new QMouseEvent(QEvent::MouseButtonPress, pos, pos, global, Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier,
                                  Qt::MouseEventSynthesizedByApplication));
    QCoreApplication::postEvent(
        viewport, new QMouseEvent(QEvent::MouseButtonRelease, pos, pos, global, Qt::LeftButton,
                                  Qt::NoButton, Qt::NoModifier,
                                  Qt::MouseEventSynthesizedByApplication));
    return true;
}

void ItemViewTouchGesturesManager::pinchTriggered(QPinchGesture* gesture)
{
    if (!d->iconSizeManager)
        return;
    // The size at the start is taken whether or not the first step already
    // scaled: a pinch always zooms from the size shown when it began.
    if (gesture->state() == Qt::GestureStarted) {
        d->startIconSize = d->iconSizeManager->iconSize().toInt();
        return;
    }
    if (!(gesture->changeFlags() & QPinchGesture::ScaleFactorChanged)
        || gesture->state() != Qt::GestureUpdated)
        return;
    // The total factor applies to the size at the start, so rounding does not add up over the
    // steps: from 48, a factor of 1.25 gives 60 and a later 1.5 gives 72.
    const int size = qRound(gesture->totalScaleFactor() * d->startIconSize);
    if (size == d->iconSizeManager->iconSize().toInt())
        return;
    d->iconSizeManager->setIconSize(IconSize(size));
}

bool ItemViewTouchGesturesManager::eventFilter(QObject* watched, QEvent* event)
{
    if (!d->gesturesGrabbed || !d->viewport || watched != d->viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Real mouse input passes, and so do the pen events posted below, which carry the same
        // source.
        if (mouse->source() == Qt::MouseEventNotSynthesized)
            return false;
        // A long press that the system turns into a right click opens the
        // context menu.
        if (event->type() != QEvent::MouseMove && mouse->button() == Qt::RightButton)
            return false;
        // True swallows the event. What arrives here was synthesized; only the application's own,
        // the clicks made from taps, may go on.
        return mouse->source() != Qt::MouseEventSynthesizedByApplication;
    }
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove: {
        const auto* tablet = static_cast<QTabletEvent*>(event);
        const QEvent::Type type = event->type() == QEvent::TabletPress
            ? QEvent::MouseButtonPress
            : event->type() == QEvent::TabletRelease ? QEvent::MouseButtonRelease
                                                      : QEvent::MouseMove;
        const QPoint pos = tablet->posF().toPoint();
        const QPoint global = tablet->globalPosF().toPoint();
        QWidget* viewport = d->viewport;
        QCoreApplication::postEvent(
            viewport, new QMouseEvent(type, pos, pos, global, tablet->button(), tablet->buttons(),
                                      tablet->modifiers(), Qt::MouseEventNotSynthesized));
        // The press before is compared first and overwritten after; the other way round each press
        // would pair with itself. With an interval of 400 ms, left presses at 1000 and 1250 make a
        // double click, which is posted after the ordinary press and does not replace it.
        PenPress& last = lastPenPress();
        if (type == QEvent::MouseButtonPress) {
            const quint64 timestamp = tablet->timestamp();
            const bool doubleClick = timestamp - last.timestamp
                    < quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval())
                && tablet->button() == last.button;
            last.timestamp = timestamp;
            last.button = tablet->button();
            last.globalPos = global;
            if (doubleClick)
                QCoreApplication::postEvent(
                    viewport,
                    new QMouseEvent(QEvent::MouseButtonDblClick, pos, pos, global,
                                    tablet->button(), tablet->buttons(), tablet->modifiers(),
                                    Qt::MouseEventNotSynthesized));
        } else if (type == QEvent::MouseMove) {
            // Moving further than this from the last press on either axis forgets its button, so a
            // quick press elsewhere is no double click.
            const int distance = QGuiApplication::styleHints()->touchDoubleTapDistance();
            if (qAbs(global.x() - last.globalPos.x()) > distance
                || qAbs(global.y() - last.globalPos.y()) > distance)
                last.button = Qt::NoButton;
        }
        // The tablet event itself goes on; if nobody accepts it, the mouse event that Qt
        // synthesizes from it is swallowed above.
        return false;
    }
    default:
        return false;
    }
}

} // namespace Marlin
