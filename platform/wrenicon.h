#pragma once

#include "wrenplatformgui_export.h"

#include <QIcon>
#include <QMap>
#include <QString>

// Themed icons with emblems: small icons of the current theme drawn over a
// corner of another icon. The drawing happens when a size is asked for, so
// an icon made off the GUI thread is never built here; call these on it.
class WRENPLATFORMGUI_EXPORT WrenIcon
{
public:
    using Corners = QMap<Qt::Corner, QString>;

    // The theme's icon called name with the emblems of corners; for a few
    // place and device names that no common theme holds, an icon of the
    // same meaning the theme has; else the theme's icon of a less specific
    // name (dash-separated parts dropped from the end); else fallback.
    static QIcon fromTheme(const QString& name, const Corners& corners, const QIcon& fallback);
    // icon with the emblems of corners; empty names leave their corner
    // free, names the theme does not know draw nothing.
    static QIcon withEmblems(const QIcon& icon, const Corners& corners);

    // The theme's icon named after icon with "-symbolic" appended when the
    // theme has one; else icon itself, also when it carries no name.
    static QIcon symbolic(const QIcon& icon);

    // The side of an emblem on an icon whose shorter side is extent.
    static int emblemExtent(int extent);
};
