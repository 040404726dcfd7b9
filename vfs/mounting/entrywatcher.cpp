/*
 * Connects folder listings with change reports. listDir runs a listing on a pool thread and posts
 * its results back to the watcher's thread. addEntry files an entry under its local path and,
 * unless the SMB cache holds that path, sets an inotify watch; a few system trees are left out.
 * Reports from both sources arrive as a path plus an optional child name and meet in notifyPath,
 * which looks the path up in the registry and signals for each entry filed there. Signals go out
 * after the registry lock is released, so receivers may add or remove entries in their slots.
 */
#include "mounting/entrywatcher.h"

#include "mounting/inotifywatcher.h"
#include "mounting/smbdircache.h"
#include "vfssettings.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QMap>
#include <QReadWriteLock>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>
#include <vector>

namespace Marlin {

namespace {

struct ListDirRequest
{
    Entry entry;
    VFS::EntryChildFilters filters;
};

} // namespace

class EntryWatcherPrivate
{
public:
    InotifyWatcher* inotifyWatcher = nullptr;
    SmbDirCache* cache = nullptr;
    // Guards watchedEntries alone. pendingRequests has no lock and stays on the watcher's thread,
    // where listDir must be called and the finished handler runs.
    mutable QReadWriteLock registryLock;
    // Local path to the entries filed under it; a place and its plain folder share one key.
    QMap<QString, QSet<Entry>> watchedEntries;
    // Atomic because it is read without the lock. It silences notifyPath and entryChangedNotify,
    // while notifyEntryCreated and its siblings still emit.
    std::atomic<bool> disabled{false};
    const QStringList unwatchedPrefixes{QStringLiteral("/proc"), QStringLiteral("/dev"),
                                        QStringLiteral("/sys"), QStringLiteral("/var")};
    std::vector<std::unique_ptr<ListDirRequest>> pendingRequests;
};

EntryWatcher::EntryWatcher(SmbDirCache* cache, QObject* parent)
    : QObject(parent)
    , d(new EntryWatcherPrivate)
{
    qRegisterMetaType<Marlin::Entry>();
    qRegisterMetaType<Marlin::EntryList>();
    // Registered under the spelling the signals use, since a queued connection looks argument
    // types up by name.
    qRegisterMetaType<VFS::EntryChildFilters>("VFS::EntryChildFilters");

    d->cache = cache;
    d->inotifyWatcher = new InotifyWatcher(this);
    InotifyWatcher* inotify = d->inotifyWatcher;
    connect(inotify, &InotifyWatcher::pathUnregistered, this, &EntryWatcher::unregisterPath);
    connect(inotify, &InotifyWatcher::pathCreated, this, &EntryWatcher::slotPathCreated);
    connect(inotify, &InotifyWatcher::pathDeleted, this, &EntryWatcher::slotPathDeleted);
    connect(inotify, &InotifyWatcher::pathChanged, this, &EntryWatcher::slotPathChanged);
    connect(inotify, &InotifyWatcher::pathAttributesChanged, this,
            &EntryWatcher::slotPathAttributesChanged);
    if (!cache)
        return;
    // A folder that the SMB watcher service watches needs no inotify watch.
    connect(cache, &SmbDirCache::pathRegistered, this,
            [this](const QString& path) { d->inotifyWatcher->removePath(path, true); });
    // The entries are taken out under the lock but reset after it is released: a receiver that
    // calls addEntry from its slot would otherwise wait for a lock its own caller holds.
    connect(cache, &SmbDirCache::pathUnregistered, this, [this](const QString& path) {
        QSet<Entry> entries;
        {
            QWriteLocker locker(&d->registryLock);
            const auto it = d->watchedEntries.find(path);
            if (it == d->watchedEntries.end())
                return;
            entries = it.value();
            d->watchedEntries.erase(it);
        }
        // Listing them again registers the folder again.
        for (const Entry& entry : qAsConst(entries))
            Q_EMIT entryReset(entry);
    });
    connect(cache, &SmbDirCache::pathCreated, this, &EntryWatcher::slotPathCreated);
    connect(cache, &SmbDirCache::pathDeleted, this, &EntryWatcher::slotPathDeleted);
    connect(cache, &SmbDirCache::pathChanged, this, &EntryWatcher::slotPathChanged);
}

EntryWatcher::~EntryWatcher()
{
    delete d;
}

void EntryWatcher::listDir(const Entry& dir, VFS::EntryChildFilters filters, int partSize)
{
    // The part size is not compared: a request that differs only in it is dropped too, and the
    // listing goes on with the first one's part size.
    for (const auto& request : d->pendingRequests) {
        if (request->filters == filters && request->entry == dir)
            return;
    }
    const QFuture<EntryList> future = QtConcurrent::run([this, dir, filters, partSize] {
        // Index of the next part's first object: parts of 100, 100 and 30 objects are sent with 0,
        // 100 and 200. The posted call copies the value, so the increment below cannot alter it.
        int from = 0;
        // Posted to this thread: the parts reach receivers in order, and
        // before the whole list, whose end is posted after them.
        const auto handPart = [&](const EntryList& part) {
            QMetaObject::invokeMethod(
                this,
                [this, dir, filters, from, part] {
                    Q_EMIT dirListingPart(dir, filters, from, part);
                },
                Qt::QueuedConnection);
            from += part.size();
        };
        // WatchDir is added for this call alone; the signals carry the filters as the caller gave
        // them, so answers can be matched to requests.
        return VFS::ptr()->childs(dir, filters | VFS::WatchDir, nullptr, partSize, handPart);
    });
    auto* watcher = new QFutureWatcher<EntryList>(this);
    d->pendingRequests.push_back(std::make_unique<ListDirRequest>(ListDirRequest{dir, filters}));
    // The pointer stays good while the vector grows or shrinks, as each request is a heap object
    // of its own.
    ListDirRequest* request = d->pendingRequests.back().get();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request] {
        const EntryList entries = watcher->result();
        watcher->deleteLater();
        // Copied because erasing the list item below frees the request.
        const ListDirRequest done = *request;
        for (auto it = d->pendingRequests.begin(); it != d->pendingRequests.end(); ++it) {
            if (it->get() == request) {
                d->pendingRequests.erase(it);
                break;
            }
        }
        // Out of the list first: a receiver may ask for the folder again.
        Q_EMIT dirListed(done.entry, done.filters, entries);
    });
    // Set after the connection, so a listing that is already done still reaches the handler.
    watcher->setFuture(future);
}

bool EntryWatcher::isRefreshable(const QString& path) const
{
    for (const QString& prefix : d->unwatchedPrefixes) {
        if (path.startsWith(prefix))
            return false;
    }
    return true;
}

void EntryWatcher::addEntry(const Entry& entry)
{
    const QString path = entry.archiveMountPointOrLocalPath();
    if (!isRefreshable(path))
        return;
    if (d->cache && d->cache->isCached(path)) {
        d->inotifyWatcher->removePath(path, true);
    } else {
        d->inotifyWatcher->addPath(path);
        // The folder holding a link sees it replaced or deleted.
        const QFileInfo info(path);
        if (info.isSymLink())
            d->inotifyWatcher->addPath(info.absolutePath());
    }
    // A place and its folder are notified together.
    const Entry plain = entry.isPlaceBased() ? VFS::ptr()->entry(path) : Entry();
    // The VFS and the inotify watcher are called before this lock is taken, so it covers just the
    // map.
    QWriteLocker locker(&d->registryLock);
    QSet<Entry>& entries = d->watchedEntries[path];
    entries.insert(entry);
    if (!plain.isNull())
        entries.insert(plain);
}

void EntryWatcher::removeEntry(const Entry& entry)
{
    const QString path = entry.localPath();
    bool dropWatch = false;
    {
        QWriteLocker locker(&d->registryLock);
        const auto it = d->watchedEntries.find(path);
        if (it == d->watchedEntries.end())
            return;
        it->remove(entry);
        if (it->isEmpty()) {
            d->watchedEntries.erase(it);
            dropWatch = true;
        } else if (it->size() == 1 && !it->cbegin()->isPlaceBased()) {
            d->watchedEntries.erase(it);
        }
    }
    if (dropWatch)
        d->inotifyWatcher->removePath(path, true);
}

void EntryWatcher::entryChangedNotify(const Entry& entry)
{
    entryChangedNotify(entry, false);
}

void EntryWatcher::entryChangedNotify(const Entry& entry, bool anyWay)
{
    if (d->disabled)
        return;
    if (anyWay) {
        Q_EMIT entryReset(entry);
        return;
    }
    const QString path = entry.localPath();
    // Without anyWay a reset needs a sign that the entry is followed: a watch, a cached folder or
    // a registration.
    if (!d->inotifyWatcher->isWatched(path) && !(d->cache && d->cache->isCached(path))) {
        QReadLocker locker(&d->registryLock);
        if (!d->watchedEntries.value(path).contains(entry))
            return;
    }
    if (isRefreshable(path))
        Q_EMIT entryReset(entry);
}

void EntryWatcher::notifyEntryCreated(const Entry& entry)
{
    Q_EMIT entryCreated(entry);
}

void EntryWatcher::notifyEntryDeleted(const Entry& entry)
{
    Q_EMIT entryDeleted(entry);
}

void EntryWatcher::notifyEntryChanged(const Entry& entry)
{
    Q_EMIT entryChanged(entry);
}

// An empty fileName means the path itself, otherwise its child. If /data is registered both as a
// folder and as a place, a change to a.txt in it is signalled for the child of each.
void EntryWatcher::notifyPath(EntrySignal signal, const QString& path, const QString& fileName)
{
    if (d->disabled)
        return;
    QSet<Entry> entries;
    {
        QReadLocker locker(&d->registryLock);
        entries = d->watchedEntries.value(path);
    }
    for (const Entry& entry : qAsConst(entries)) {
        if (fileName.isEmpty() && signal == &EntryWatcher::entryDeleted) {
            // A place's folder going away changes the place; an unmounted
            // archive is shown again as its file.
            if (entry.isDirPlace()) {
                Q_EMIT entryChanged(entry);
                continue;
            }
            if (entry.isArchiveMountPoint()) {
                Q_EMIT entryChanged(entry);
                Q_EMIT entryReset(entry);
                continue;
            }
        }
        const Entry target = fileName.isEmpty() ? entry : VFS::ptr()->child(entry, fileName);
        if (target.isNull())
            continue;
        // A changed link may point elsewhere now, which would make what was listed through it
        // stale, so it is reset instead.
        if (signal == &EntryWatcher::entryChanged && QFileInfo(target.localPath()).isSymLink())
            Q_EMIT entryReset(target);
        else
            Q_EMIT(this->*signal)(target);
    }
}

void EntryWatcher::slotPathCreated(const QString& path, const QString& fileName)
{
    notifyPath(&EntryWatcher::entryCreated, path, fileName);
}

void EntryWatcher::slotPathDeleted(const QString& path, const QString& fileName)
{
    notifyPath(&EntryWatcher::entryDeleted, path, fileName);
}

void EntryWatcher::slotPathChanged(const QString& path, const QString& fileName)
{
    notifyPath(&EntryWatcher::entryChanged, path, fileName);
}

void EntryWatcher::slotPathAttributesChanged(const QString& path, const QString& fileName)
{
    notifyPath(&EntryWatcher::entryAttributesChanged, path, fileName);
}

// Drops the registrations alone; InotifyWatcher has already dealt with the watch when its signal
// arrives here.
void EntryWatcher::unregisterPath(const QString& path)
{
    QWriteLocker locker(&d->registryLock);
    d->watchedEntries.remove(path);
}

// With the setting off nothing happens: no path is recorded and no deletion is reported.
void EntryWatcher::addBadEntry(const Entry& entry)
{
    VFSSettings* settings = VFS::settings();
    if (!settings->autoDetectBadPaths())
        return;
    settings->addBadPath(entry.localPath());
    QMetaObject::invokeMethod(this, [this, entry] { Q_EMIT entryDeleted(entry); },
                              Qt::QueuedConnection);
}

void EntryWatcher::setDisabled(bool disabled)
{
    d->disabled = disabled;
}

// Listings in flight are not cancelled and still answer with dirListed.
void EntryWatcher::clear()
{
    d->inotifyWatcher->clear();
    QWriteLocker locker(&d->registryLock);
    d->watchedEntries.clear();
}

} // namespace Marlin
