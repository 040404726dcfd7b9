/*
 * Finds a topic's index page in the data folders and opens it with the desktop's handler.
 */
#include "wrenhelp.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

bool wrenHelpShow(const QString& topic)
{
    // A topic is one name, never a path to elsewhere.
    if (topic.isEmpty() || topic.contains(QLatin1Char('/')) || topic.startsWith(QLatin1Char('.')))
        return false;
    // The user's own data folder is searched before the system ones, and the first match wins.
    const QString page = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                QStringLiteral("wren/help/") + topic + QStringLiteral("/index.html"));
    if (page.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
