/*
 * Turns the drag events of one widget into calls on the drop base class. The constructor makes the
 * widget accept drops and installs the helper as its event filter. The filter passes enter, move,
 * leave and drop to a handler each and consumes them, so the widget's own drag handlers do not
 * run. The destination is asked for again at each move and at the drop, so it may change during a
 * drag.
 */
#include "views/drophelper.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

namespace Marlin {

class DropHelperPrivate
{
public:
    QWidget* widget = nullptr;
    std::function<Entry()> targetFunction;
};

DropHelper::DropHelper(QWidget* widget, std::function<Entry()> target)
    : QObject(widget)
    , d(new DropHelperPrivate{widget, std::move(target)})
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

DropHelper::~DropHelper() = default;

bool DropHelper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != d->widget)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        return true;
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent*>(event));
        return true;
    case QEvent::DragLeave:
        dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
    default:
        return false;
    }
}

void DropHelper::dragEnterEvent(QDragEnterEvent* event)
{
    checkDragEnter(event);
    // Comes after the check, which may have ignored the event: the last call wins, and without an
    // accepted enter Qt sends no moves.
    event->accept();
}

void DropHelper::dragMoveEvent(QDragMoveEvent* event)
{
    if (canDropOn(event, d->targetFunction()))
        event->accept(d->widget->rect());
    else
        event->ignore();
}

void DropHelper::dragLeaveEvent(QDragLeaveEvent*)
{
    clearDragState();
}

void DropHelper::dropEvent(QDropEvent* event)
{
    handleDrop(event, d->targetFunction(), d->widget);
}

} // namespace Marlin
