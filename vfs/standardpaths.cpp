/*
 * Looks up the user's folders through GetWrenDir() and asks the system resolver for a host's
 * canonical name.
 */
#include "standardpaths.h"

#include "wrencore.h"

#include <QUrl>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace Marlin {

namespace {

QString wrenDir(int kind)
{
    return QString::fromStdString(GetWrenDir(kind));
}

} // namespace

QString StandardPaths::fileSystemRootPath()
{
    return QStringLiteral("/");
}

QString StandardPaths::desktopDirPath()
{
    return wrenDir(WrenDesktopDir);
}

QString StandardPaths::documentsDirPath()
{
    return wrenDir(WrenDocumentsDir);
}

QString StandardPaths::trashDirPath()
{
    return wrenDir(WrenTrashDir);
}

QString StandardPaths::toCanonicalHostName(const QString& host)
{
    // The resolver takes ASCII, so international names are encoded first; a name that cannot be
    // encoded is returned as given.
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return host;

    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* result = nullptr;
    if (::getaddrinfo(ace.constData(), nullptr, &hints, &result) != 0 || !result)
        return host;
    // The text belongs to the result list and must be copied before the list is freed.
    QString name = QString::fromLocal8Bit(result->ai_canonname);
    ::freeaddrinfo(result);
    return name.isEmpty() ? host : name;
}

} // namespace Marlin
