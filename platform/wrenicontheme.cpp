#include "wrenicontheme.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QSet>
#include <QUrl>

WrenIconTheme* WrenIconTheme::instance()
{
    static WrenIconTheme theme;
    return &theme;
}

WrenIconTheme* WrenIconTheme::current()
{
    return instance();
}

QByteArray WrenIconTheme::getMimeIconName(const QByteArray& mimeType) const
{
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(QString::fromLocal8Bit(mimeType));
    if (!type.isValid())
        return QByteArray();
    // Breadth first through the ancestors: a theme without "text-x-csrc"
    // still draws C sources with the plain-text icon.
    QStringList candidates{type.iconName()};
    QStringList queue = type.parentMimeTypes();
    QSet<QString> seen{type.name()};
    while (!queue.isEmpty()) {
        const QString name = queue.takeFirst();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        const QMimeType parent = db.mimeTypeForName(name);
        if (!parent.isValid())
            continue;
        candidates.append(parent.iconName());
        queue.append(parent.parentMimeTypes());
    }
    candidates.append(type.genericIconName());
    for (const QString& candidate : qAsConst(candidates)) {
        if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate))
            return candidate.toUtf8();
    }
    return type.iconName().toUtf8();
}

QByteArray WrenIconTheme::getURLIconName(const QByteArray& url) const
{
    const QString text = QString::fromLocal8Bit(url).trimmed();
    if (text.isEmpty())
        return QByteArray();
    const QUrl parsed = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.isLocalFile()) {
        const QString path = parsed.toLocalFile();
        const QMimeDatabase db;
        const QFileInfo info(path);
        const QMimeType type = info.exists() ? db.mimeTypeForFile(info)
                                             : db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        return getMimeIconName(type.name().toLocal8Bit());
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return QByteArrayLiteral("text-html");
    if (scheme == QLatin1String("ftp") || scheme == QLatin1String("sftp")
        || scheme == QLatin1String("smb") || scheme == QLatin1String("davs")
        || scheme == QLatin1String("webdavs") || scheme == QLatin1String("dav"))
        return QByteArrayLiteral("folder-remote");
    if (scheme == QLatin1String("mailto"))
        return QByteArrayLiteral("mail-message-new");
    return QByteArray();
}
