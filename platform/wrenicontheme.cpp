/*
 * Turns MIME types and URLs into icon names and prepares QIcon's theme settings. URLs of local
 * files are first resolved to a MIME type and then take the same path as getMimeIconName, which
 * returns only names the theme has. The class holds no state: each answer depends on QIcon's theme
 * at the time of the call, so useThemeWithSystemNames should run before the first lookup.
 */
#include "wrenicontheme.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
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
    // A theme without "application-zip" still draws zip archives with the
    // generic "package-x-generic"; without either, the ancestors' icons,
    // breadth first.
    QStringList candidates{type.iconName(), type.genericIconName()};
    // The queue makes the walk breadth first: all direct parents are handled before any
    // grandparent, so nearer icons win.
    QStringList queue = type.parentMimeTypes();
    // MIME types can have several parents that share an ancestor. Recording visited names keeps
    // such an ancestor from being added twice and guarantees that the loop ends.
    QSet<QString> seen{type.name()};
    while (!queue.isEmpty()) {
        const QString name = queue.takeFirst();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        const QMimeType parent = db.mimeTypeForName(name);
        if (!parent.isValid())
            continue;
        candidates << parent.iconName() << parent.genericIconName();
        queue.append(parent.parentMimeTypes());
    }
    for (const QString& candidate : qAsConst(candidates)) {
        if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate))
            return candidate.toUtf8();
    }
    return QByteArray();
}

void WrenIconTheme::useThemeWithSystemNames()
{
    const QString systemTheme = QStringLiteral("breeze");
    // The icon folders of the XDG data folders, as a desktop's platform
    // theme would search them.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList folders{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QStringLiteral("/icons");
    // Folders are appended after those Qt already searches, so the existing ones keep precedence.
    // Missing folders and repeats are left out, which makes a second call harmless to the list.
    for (const QString& folder : qAsConst(folders)) {
        if (!paths.contains(folder) && QFileInfo(folder).isDir())
            paths << folder;
    }
    QIcon::setThemeSearchPaths(paths);
    // There are three cases: no theme or "hicolor" is replaced, another theme is kept and gets the
    // fallback, and "breeze" itself needs nothing more.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(systemTheme);
    else if (theme != systemTheme)
        QIcon::setFallbackThemeName(systemTheme);
}

QByteArray WrenIconTheme::getURLIconName(const QByteArray& url) const
{
    const QString text = QString::fromLocal8Bit(url).trimmed();
    if (text.isEmpty())
        return QByteArray();
    // A leading slash marks a plain path. Parsed as a URL, a name such as "/tmp/a#b" would lose
    // "#b" to the fragment.
    const QUrl parsed = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.isLocalFile()) {
        const QString path = parsed.toLocalFile();
        const QMimeDatabase db;
        const QFileInfo info(path);
        // An existing file can be judged by its content and a folder recognised as one; for a
        // missing path only the extension is left to go by.
        const QMimeType type = info.exists() ? db.mimeTypeForFile(info)
                                             : db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        return getMimeIconName(type.name().toLocal8Bit());
    }
    // The names for schemes are returned without asking whether the theme has them, unlike the
    // MIME names above.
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
