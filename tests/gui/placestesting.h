#pragma once

// What the places panels' tests share: the setting of collapsible headers,
// written to the settings file as the user's tools write it, and the first
// drawn pixel of a header.

#include "runtime/settings.h"

#include <QImage>
#include <QRect>
#include <QSettings>

namespace MarlinTest {

// Writes placesCollapsible, or removes it when collapsible is unset, and
// lets the settings read the file again.
inline void setPlacesCollapsible(const bool* collapsible)
{
    QSettings file(QStringLiteral("norvale"), QStringLiteral("marlin"));
    if (collapsible)
        file.setValue(QStringLiteral("Global/placesCollapsible"), *collapsible);
    else
        file.remove(QStringLiteral("Global/placesCollapsible"));
    file.sync();
    Marlin::Settings::ptr()->refresh();
}

// The leftmost column and the top row of rect that hold a pixel other than
// background; -1 where there is none.
inline QPoint firstInk(const QImage& image, const QRect& rect, QRgb background)
{
    QPoint ink(-1, -1);
    const QRect area = rect & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) == background)
                continue;
            if (ink.x() == -1 || x < ink.x())
                ink.setX(x);
            if (ink.y() == -1)
                ink.setY(y);
        }
    }
    return ink;
}

} // namespace MarlinTest
