/*
 * Computes the paths of mimeapps.list files from the standard folders and the desktop names in the
 * environment. The order of the returned lists carries meaning, since earlier files take
 * precedence. Nothing is opened or checked for existence here.
 */
#include "wrenmimeappslists.h"

#include <QDir>
#include <QStandardPaths>

// "ubuntu:GNOME" gives "ubuntu" and "gnome", in that order. An unset or empty variable gives an
// empty list, which leaves only the general files.
static QStringList currentDesktops()
{
    QStringList desktops;
    const QStringList names =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& name : names)
        desktops << name.toLower();
    return desktops;
}

// For the folder "/etc/xdg" and the desktop "gnome" this adds "/etc/xdg/gnome-mimeapps.list" and
// then "/etc/xdg/mimeapps.list".
static void addFolder(QStringList& files, const QString& folder, const QStringList& desktops)
{
    if (folder.isEmpty())
        return;
    for (const QString& desktop : desktops)
        files << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
    files << folder + QStringLiteral("/mimeapps.list");
}

QStringList GetMimeappsLists()
{
    const QStringList desktops = currentDesktops();
    QStringList files;
    // The user's folders come first in both lists that QStandardPaths gives.
    const QStringList config = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString& folder : config)
        addFolder(files, folder, desktops);
    const QStringList data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString& folder : data)
        addFolder(files, folder + QStringLiteral("/applications"), desktops);
    // The first occurrence is the one kept, so a folder named twice retains its higher rank.
    files.removeDuplicates();
    return files;
}

QString GetWritableMimeappsList()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/mimeapps.list");
}

QString GetWritableDesktopMimeappsList()
{
    return QString();
}

// Each desktop adds its configuration file and then its applications file; with no desktop name
// the list is empty.
QStringList GetUserDesktopMimeappsLists()
{
    QStringList files;
    const QStringList desktops = currentDesktops();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& desktop : desktops) {
        files << config + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        files << data + QStringLiteral("/applications/") + desktop + QStringLiteral("-mimeapps.list");
    }
    return files;
}
