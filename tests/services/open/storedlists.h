#pragma once

// What the association store holds, as the tests compare it: the desktop
// ids of a list of applications, and the bytes of the user's general
// mimeapps.list.

#include "mimeappscore.h"
#include "wrenmimeappslists.h"

#include <QFile>
#include <QStringList>

namespace MarlinTest {

inline QStringList desktopIds(const Marlin::AppInfoList& apps)
{
    QStringList result;
    for (const Marlin::AppInfo& app : apps)
        result << Marlin::MimeAppsCore::desktopId(app);
    return result;
}

inline QByteArray userMimeappsList()
{
    QFile f(GetWritableMimeappsList());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace MarlinTest
