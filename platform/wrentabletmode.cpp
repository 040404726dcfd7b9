/*
 * Keeps the mode in one atomic flag and announces each call that sets it to the top-level windows.
 */
#include "wrentabletmode.h"
#include "wrentabletmode_p.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <atomic>

namespace {
std::atomic<bool> tabletMode{false};
}

bool wrenInTabletMode()
{
    return tabletMode;
}

void wrenSetTabletMode(bool on)
{
    // Stored before the events go out, so their handlers read the new mode.
    tabletMode = on;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        QEvent event(QEvent::StyleChange);
        QApplication::sendEvent(window, &event);
    }
}
