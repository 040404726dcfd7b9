/*
 * Turns drags over the tabs into a delayed switch to the tab under the pointer and a drop into
 * that tab's folder. Enter and move events feed setHoveredTab, which runs the timer, while
 * dropDestination gives the target for both the check and the drop. Leave and drop reset the
 * hover, so no switch follows them.
 */
#include "places/viewstabbar.h"

#include "runtime/clipboard.h"
#include "places/viewcontainer.h"
#include "places/viewstabwidget.h"

#include <QDragEnterEvent>

namespace Marlin {

ViewsTabBar::ViewsTabBar(QWidget* parent) : QTabBar(parent)
{
    setAcceptDrops(true);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(500);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] {
        if (m_hoveredTab < 0)
            return;
        const int index = m_hoveredTab;
        // Cleared first, so the next move over the same tab starts a new wait.
        m_hoveredTab = -1;
        if (auto* tabs = qobject_cast<ViewsTabWidget*>(parentWidget()))
            tabs->setCurrentIndex(index);
        else
            setCurrentIndex(index);
    });
}

ViewsTabBar::~ViewsTabBar() = default;

Entry ViewsTabBar::dropDestination(const QPoint& pos) const
{
    auto* tabs = qobject_cast<ViewsTabWidget*>(parentWidget());
    const int index = tabAt(pos);
    ViewContainer* container = tabs && index >= 0 ? tabs->viewContainer(index) : nullptr;
    return container ? Clipboard::compatibleEntry(container->currentEntry()) : Entry();
}

void ViewsTabBar::setHoveredTab(int index)
{
    // Moves within one tab must not restart the wait, or an unsteady pointer would never open it.
    if (index == m_hoveredTab)
        return;
    m_hoveredTab = index;
    if (index < 0)
        m_hoverTimer.stop();
    else
        m_hoverTimer.start();
}

void ViewsTabBar::dragEnterEvent(QDragEnterEvent* event)
{
    setHoveredTab(tabAt(event->pos()));
    checkDragEnter(event);
    // Accepted even where no drop is possible: Qt sends no move events after a refused enter, and
    // the hover needs them.
    event->accept();
}

void ViewsTabBar::dragMoveEvent(QDragMoveEvent* event)
{
    setHoveredTab(tabAt(event->pos()));
    if (canDropOn(event, dropDestination(event->pos())))
        event->accept();
    else
        event->ignore();
}

void ViewsTabBar::dragLeaveEvent(QDragLeaveEvent*)
{
    setHoveredTab(-1);
    clearDragState();
}

void ViewsTabBar::dropEvent(QDropEvent* event)
{
    setHoveredTab(-1);
    handleDrop(event, dropDestination(event->pos()), this);
}

QSize ViewsTabBar::tabSizeHint(int index) const
{
    QSize hint = QTabBar::tabSizeHint(index);
    // 200 is a floor: a hint of 120 becomes 200, one of 260 stays.
    hint.setWidth(qMax(hint.width(), 200));
    return hint;
}

} // namespace Marlin
