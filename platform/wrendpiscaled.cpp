/*
 * Scales lengths by the primary screen's DPI: at 144 DPI, 10 becomes 15.
 */
#include "wrendpiscaled.h"

#include <QGuiApplication>
#include <QScreen>

qreal wrenDpiScaled(qreal length)
{
    // Without a QGuiApplication there is no screen to ask.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (!screen)
        return length;
    return length * screen->logicalDotsPerInch() / 96.0;
}
