/*
 * Mounts archives through the VFS service, counts this process's references to them and translates
 * paths into the mount folders. Lookups read a cached map that the service's signals and
 * successful mount() calls keep up to date. refMountPath() and unrefMountPath() sit on top of
 * mount() and unmount() and hold referenceMutex throughout, so those two must never take it
 * themselves. Archives refused as encrypted are remembered apart, under a mutex of their own, so
 * that mount() does not ask again until the file changes.
 */
#include "clients/archivemountsmanagerproxy.h"

#include "clients/serviceproxy_p.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDateTime>
#include <QFileInfo>

namespace Marlin {

class ArchiveMountsManagerProxyPrivate
{
public:
    // An extension that the settings mark with "~" is mounted read-only.
    static bool isReadOnlyArchive(const QString& path)
    {
        const QList<VFSSettings::ArchiveExtensionInfo> extensions =
            VFS::settings()->archiveExtensions();
        for (const VFSSettings::ArchiveExtensionInfo& info : extensions) {
            // The first match in list order decides, whatever the letter case: "zip" matches
            // "/a/B.ZIP". Without a match the archive counts as writable.
            if (path.endsWith(info.extension, Qt::CaseInsensitive))
                return info.readOnly;
        }
        return false;
    }

    QWeakPointer<VFSServiceInterface> interface;
    ProxyCache<ArchiveMounts> cache;

    // Taking and dropping references is serialised, so that two threads
    // cannot both mount or both unmount the same archive; the relay slots
    // never take this lock.
    QMutex referenceMutex;
    QMap<QString, int> counts;

    mutable QMutex encryptedMutex;
    QMap<QString, QDateTime> encryptedArchives;
};

ArchiveMountsManagerProxy::ArchiveMountsManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                                                     QObject* parent)
    : QObject(parent)
    , d(new ArchiveMountsManagerProxyPrivate)
{
    d->interface = interface;
    if (const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef()) {
        strong->connectSignal(QStringLiteral("mountAdded"), QStringLiteral("ssb"), this,
                              SLOT(slotMountAdded(QString, QString, bool)));
        strong->connectSignal(QStringLiteral("mountRemoved"), QStringLiteral("s"), this,
                              SLOT(slotMountRemoved(QString)));
    }
}

ArchiveMountsManagerProxy::~ArchiveMountsManagerProxy()
{
    delete d;
}

ArchiveMounts ArchiveMountsManagerProxy::mounts()
{
    return d->cache.get(
        [this] { return callService<ArchiveMounts>(d->interface, QStringLiteral("mounts")); });
}

QString ArchiveMountsManagerProxy::mountPath(const QString& path)
{
    return mounts().value(path).mountPath;
}

QString ArchiveMountsManagerProxy::resolveLocalPath(const QString& path)
{
    const ArchiveMounts all = mounts();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QString& archive = it.key();
        // An empty key would be a prefix of every path and match anything that starts with "/".
        if (archive.isEmpty())
            continue;
        // The next character must be a slash, so "/a/b.zip2/c" does not match "/a/b.zip". Once the
        // paths differ, a matching prefix means that path is longer, which keeps at() in range.
        if (path != archive
            && !(path.startsWith(archive) && path.at(archive.size()) == QLatin1Char('/')))
            continue;
        QString result = it.value().mountPath;
        // For the archive "/a/b.zip" mounted at "/m", "/a/b.zip/c/d" leaves "c/d" and gives
        // "/m/c/d"; the archive path itself leaves nothing and gives "/m".
        const QString rest = path.mid(archive.size() + 1);
        if (!rest.isEmpty()) {
            if (!result.endsWith(QLatin1Char('/')))
                result += QLatin1Char('/');
            result += rest;
        }
        return result;
    }
    return path;
}

QString ArchiveMountsManagerProxy::mount(const QString& path)
{
    const QString known = d->cache.peek([&](const ArchiveMounts& cached, bool filled) {
        return filled ? cached.value(path).mountPath : QString();
    });
    if (!known.isEmpty())
        return known;

    // Read before the mount attempt, so a file rewritten while the service works on it differs
    // from the remembered time and is tried again.
    const QDateTime modified = QFileInfo(path).lastModified();
    {
        QMutexLocker lock(&d->encryptedMutex);
        const auto it = d->encryptedArchives.constFind(path);
        if (it != d->encryptedArchives.cend() && it.value() == modified)
            return QString();
    }

    const bool readOnly = ArchiveMountsManagerProxyPrivate::isReadOnlyArchive(path);
    const QSharedPointer<VFSServiceInterface> strong = d->interface.toStrongRef();
    if (!strong)
        return QString();
    const QDBusReply<QString> reply = strong->call(QDBus::AutoDetect, QStringLiteral("mount"),
                                                   path, readOnly);
    if (reply.isValid()) {
        const ArchiveMount mounted{reply.value(), readOnly};
        d->cache.modify([&](ArchiveMounts& cached) { cached.insert(path, mounted); });
        return mounted.mountPath;
    }
    // Only this error is remembered; after any other failure the next call asks the service again.
    if (reply.error().name()
        == QLatin1String("kavolinux.FileManager.ArchiveMountsManager.ArchiveEncrypted")) {
        QMutexLocker lock(&d->encryptedMutex);
        d->encryptedArchives.insert(path, modified);
    }
    return QString();
}

bool ArchiveMountsManagerProxy::unmount(const QString& path)
{
    const bool mountedNowhere = d->cache.peek(
        [&](const ArchiveMounts& cached, bool filled) { return filled && !cached.contains(path); });
    if (mountedNowhere)
        return true;
    return callService<bool>(d->interface, QStringLiteral("unmount"), path);
}

// An archive mounted nowhere goes to 1, a second call to 2, and two unrefs bring it to 1 and then
// unmount it. One found mounted starts at 2, and its unref stops at 1 with the mount left alone.
int ArchiveMountsManagerProxy::refMountPath(const QString& path)
{
    QMutexLocker lock(&d->referenceMutex);
    if (!mountPath(path).isEmpty()) {
        // Mounted already, by this process or another: a first reference
        // counts 2, so that a balanced unref leaves it mounted.
        const auto it = d->counts.find(path);
        if (it == d->counts.end())
            d->counts.insert(path, 2);
        else
            ++it.value();
    } else if (!mount(path).isEmpty()) {
        // Replaces a count left from a mount that has since gone, so counting restarts at 1.
        d->counts.insert(path, 1);
    } else {
        d->counts.remove(path);
    }
    return d->counts.value(path, 0);
}

int ArchiveMountsManagerProxy::unrefMountPath(const QString& path)
{
    QMutexLocker lock(&d->referenceMutex);
    const auto it = d->counts.find(path);
    if (it == d->counts.end())
        return 0;
    if (it.value() > 1)
        --it.value();
    else if (it.value() == 1 && unmount(path))
        d->counts.erase(it);
    // Looked up afresh, since erase() has made the iterator invalid; a failed unmount still gives
    // 1.
    return d->counts.value(path, 0);
}

bool ArchiveMountsManagerProxy::commit(const QString& path)
{
    // True without a call when the archive is known to be unmounted or read-only; an unfilled
    // cache proves neither, so the service is asked.
    const bool nothingToWrite = d->cache.peek([&](const ArchiveMounts& cached, bool filled) {
        return filled && (!cached.contains(path) || cached.value(path).readOnly);
    });
    if (nothingToWrite)
        return true;
    return callService<bool>(d->interface, QStringLiteral("commit"), path);
}

bool ArchiveMountsManagerProxy::encryptedArchivesCacheContainsPath(const QString& path) const
{
    QMutexLocker lock(&d->encryptedMutex);
    return d->encryptedArchives.contains(path);
}

void ArchiveMountsManagerProxy::slotMountAdded(QString path, QString mountPath, bool readOnly)
{
    const ArchiveMount mounted{mountPath, readOnly};
    // The entry may be here already from mount(); inserting into a map replaces it, so nothing
    // doubles.
    d->cache.update([path, mounted](ArchiveMounts& cached) { cached.insert(path, mounted); });
    Q_EMIT mountAdded(path, mountPath);
}

void ArchiveMountsManagerProxy::slotMountRemoved(QString path)
{
    d->cache.update([path](ArchiveMounts& cached) { cached.remove(path); });
    Q_EMIT mountRemoved(path);
}

} // namespace Marlin
