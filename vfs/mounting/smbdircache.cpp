/*
 * Caches the names and types of the items in CIFS folders and keeps them current from the signals
 * of a D-Bus service. getDirEntries() serves a cached folder or has the service watch it and reads
 * it; processDirChanges() and processDirReset() then update or drop it. dirsLock guards the map
 * from paths to contents, and each contents object has its own lock, which an Iterator holds for
 * as long as it refers to the folder. Several paths may share one contents object. Signals are
 * emitted without dirsLock held.
 */
#include "mounting/smbdircache.h"
#include "mounting/smbdircache_p.h"

#include "mounting/mountswatcher.h"
#include "mounting/smbwatcherinterface.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QSet>

#include <dirent.h>
#include <sys/stat.h>

namespace Marlin {

namespace {

// What an Iterator yields past its last item; it differs from the DT_ values of dirent.h.
constexpr unsigned char endOfFolder = 0xFF;

// The folder class that the cache serves: CIFS, mounted elsewhere than at
// the home folder.
constexpr int cachedMountClass = MountsWatcher::CifsMount | MountsWatcher::RemoteMount;

QString decodeLocal(const QByteArray& bytes)
{
    // Stops at a NUL if there is one: the seven bytes of "/mnt/a" with its terminator give a
    // six-character path.
    return QString::fromLocal8Bit(bytes.constData(), qstrnlen(bytes.constData(), bytes.size()));
}

QString decodeUtf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes.constData(), qstrnlen(bytes.constData(), bytes.size()));
}

// A change names one item of the folder: anything else would reach outside
// it through stat or the cache's keys.
bool isSingleComponent(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
        && !name.contains('\0');
}

// Only builds the message. The callers choose how to send it: addDir waits for the answer,
// removeDir does not.
QDBusMessage watcherCall(const SmbWatcherInterface* iface, const QString& method)
{
    return QDBusMessage::createMethodCall(iface->service(), iface->path(), iface->interface(),
                                          method);
}

} // namespace

SmbDirCachePrivate* SmbDirCachePrivate::get(SmbDirCache* cache)
{
    return cache->d;
}

// Takes over a lock that the caller has already acquired, for reading or for writing; release()
// gives it back.
SmbDirCache::Iterator::Iterator(QSharedPointer<DirContents> contents)
    : m_contents(std::move(contents))
{
    if (m_contents)
        m_current = m_contents->entries.constBegin();
}

SmbDirCache::Iterator::Iterator(Iterator&& other) noexcept
    : m_contents(std::move(other.m_contents))
    , m_current(other.m_current)
{
    // The lock must be released once only, so the source is left without contents and its
    // release() does nothing.
    other.m_contents.reset();
}

SmbDirCache::Iterator& SmbDirCache::Iterator::operator=(Iterator&& other) noexcept
{
    // Without this test a self-assignment would unlock and drop the contents it is meant to keep.
    if (this != &other) {
        release();
        m_contents = std::move(other.m_contents);
        m_current = other.m_current;
        other.m_contents.reset();
    }
    return *this;
}

SmbDirCache::Iterator::~Iterator()
{
    release();
}

void SmbDirCache::Iterator::release()
{
    if (m_contents) {
        // Unlocked before the pointer is dropped, as this may be the last reference and the lock
        // lives inside the contents.
        m_contents->lock.unlock();
        m_contents.reset();
    }
}

bool SmbDirCache::Iterator::atEnd() const
{
    return !m_contents || m_current == m_contents->entries.constEnd();
}

void SmbDirCache::Iterator::advance()
{
    if (!atEnd())
        ++m_current;
}

QString SmbDirCache::Iterator::name() const
{
    return atEnd() ? QString() : m_current.key();
}

unsigned char SmbDirCache::Iterator::operator*() const
{
    return atEnd() ? endOfFolder : m_current.value();
}

SmbDirCache::SmbDirCache(QObject* parent)
    : QObject(parent)
    , d(new SmbDirCachePrivate)
{
    // QtDBus has to know both types before the connections below, whose signal carries them as an
    // argument.
    qDBusRegisterMetaType<Marlin::DirItemChange>();
    qDBusRegisterMetaType<QList<Marlin::DirItemChange>>();
    // Made whether or not the service runs; nothing is started by it.
    auto* iface = new SmbWatcherInterface(QDBusConnection::systemBus(), this);
    d->watcherInterface.storeRelease(iface);
    connect(iface, SIGNAL(dirReset(QByteArray)), this, SLOT(processDirReset(QByteArray)));
    connect(iface, SIGNAL(dirChanges(QByteArray, QList<Marlin::DirItemChange>)), this,
            SLOT(processDirChanges(QByteArray, QList<Marlin::DirItemChange>)));
}

SmbDirCache::~SmbDirCache()
{
    {
        QWriteLocker locker(&d->dirsLock);
        // An Iterator that is still alive keeps its contents through its own reference.
        d->dirs.clear();
    }
    delete d;
}

SmbDirCache::Iterator SmbDirCache::getDirEntries(const QString& path, bool fill)
{
    // Null once the service has reported that watching is not supported; from then on no folder is
    // listed from the cache.
    if (!d->watcherInterface.loadAcquire())
        return Iterator();

    // Serves contents that are already cached, once they are readable.
    const auto serve = [](QSharedPointer<DirContents> contents) {
        // Waits while another thread is still filling the folder, since that thread holds the lock
        // for writing.
        contents->lock.lockForRead();
        if (!contents->loaded) {
            // Another listing's load failed while this one waited.
            contents->lock.unlock();
            return Iterator();
        }
        return Iterator(std::move(contents));
    };

    QSharedPointer<DirContents> contents;
    {
        QReadLocker locker(&d->dirsLock);
        contents = d->dirs.value(path);
    }
    if (contents)
        return serve(std::move(contents));
    // Compared as a whole, not flag by flag: CIFS elsewhere gives 4 + 1 = 5 and is cached, while
    // CIFS at the home folder gives 7 and is not.
    if (!fill || VFS::ptr()->mountsWatcher()->mountTypes(path, true) != cachedMountClass)
        return Iterator();

    // Resolved before dirsLock is taken, because the file system calls may be slow on a network
    // mount and would hold up every lookup.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    d->dirsLock.lockForWrite();
    // Looked up again, as another thread may have added the folder between the two locks.
    contents = d->dirs.value(path);
    if (!contents && canonical != path) {
        contents = d->dirs.value(canonical);
        // Reached through another name: an alias of the cached folder.
        if (contents)
            d->dirs.insert(path, contents);
    }
    if (contents) {
        d->dirsLock.unlock();
        return serve(std::move(contents));
    }
    contents.reset(new DirContents);
    d->dirs.insert(path, contents);
    if (canonical != path)
        d->dirs.insert(canonical, contents);
    // Cannot block, as no other thread can have seen the new object yet. Taken before dirsLock is
    // released, so that whoever finds the folder from now on waits until it is loaded or has
    // failed.
    contents->lock.lockForWrite();
    d->dirsLock.unlock();

    if (fillDirContents(contents.data(), canonical)) {
        contents->loaded = true;
        Q_EMIT pathRegistered(path);
        if (canonical != path)
            Q_EMIT pathRegistered(canonical);
        // The write lock goes along with the Iterator, so other readers wait until this first
        // listing is released.
        return Iterator(std::move(contents));
    }
    {
        // Taken out of the map before the contents are unlocked: later calls start afresh, and
        // those already waiting find loaded false and get an empty Iterator.
        QWriteLocker locker(&d->dirsLock);
        removePath(path);
        removePath(canonical);
    }
    contents->lock.unlock();
    return Iterator();
}

// The caller holds the contents' lock for writing. The watch is set up before the first readdir(),
// so a change made during the reading is reported too; processDirChanges() waits for the lock and
// applies it afterwards. False means that the folder must not be cached.
bool SmbDirCache::fillDirContents(DirContents* contents, const QString& path)
{
    contents->entries.clear();
    const QByteArray dirPath = path.toLocal8Bit();
    DIR* dir = opendir(dirPath.constData());
    if (!dir)
        return false;
    SmbWatcherInterface* iface = d->watcherInterface.loadAcquire();
    if (!iface) {
        closedir(dir);
        return false;
    }
    // Blocks without an event loop: this thread holds the folder's lock.
    QDBusMessage call = watcherCall(iface, QStringLiteral("addDir"));
    // The descriptor object holds a duplicate, so closedir() below does not depend on the message.
    call << dirPath << QVariant::fromValue(QDBusUnixFileDescriptor(dirfd(dir)));
    const QDBusReply<bool> reply = iface->connection().call(call, QDBus::Block);
    // Every failed call ends this listing, but only NotSupported switches the cache off; after
    // other errors the next listing tries again.
    if (!reply.isValid()) {
        if (reply.error().type() == QDBusError::NotSupported) {
            // The kernel cannot watch CIFS folders: off for this process. The
            // interface stays alive, other listings may still be using it.
            d->watcherInterface.testAndSetOrdered(iface, nullptr);
        }
        closedir(dir);
        return false;
    }
    if (!reply.value()) {
        closedir(dir);
        return false;
    }

    QSet<QByteArray> badPaths;
    const QStringList bad = VFS::settings()->badPaths();
    for (const QString& badPath : bad)
        badPaths.insert(badPath.toLocal8Bit());
    const QByteArray prefix = dirPath + '/';
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!qstrcmp(name, ".") || !qstrcmp(name, ".."))
            continue;
        // Compared as whole paths in the local encoding, below the canonical folder that
        // getDirEntries() passes in.
        if (!badPaths.isEmpty() && badPaths.contains(prefix + name))
            continue;
        contents->entries.insert(QString::fromLocal8Bit(name), entry->d_type);
    }
    closedir(dir);
    return true;
}

bool SmbDirCache::isCached(const QString& path) const
{
    QReadLocker locker(&d->dirsLock);
    // Already true while the folder is still being filled.
    return d->dirs.contains(path);
}

bool SmbDirCache::getType(const QString& path, unsigned char* type) const
{
    // The parent is taken from the text of the path and not resolved, so the folder is found only
    // under a name that is in the map.
    const QFileInfo info(path);
    QSharedPointer<DirContents> contents;
    {
        QReadLocker locker(&d->dirsLock);
        // The reference outlives dirsLock, so waiting for a folder that is being filled does not
        // block the map.
        contents = d->dirs.value(info.path());
    }
    if (!contents)
        return false;
    QReadLocker locker(&contents->lock);
    const auto it = contents->entries.constFind(info.fileName());
    if (it == contents->entries.constEnd())
        return false;
    if (type)
        *type = it.value();
    return true;
}

// The caller holds dirsLock for writing. Drops the folder under all its names and returns them,
// the given one first: if "/mnt/link" and "/mnt/share" share their contents, removing either
// returns both. The list is empty if the path is not cached.
QStringList SmbDirCache::removePath(const QString& path)
{
    const auto found = d->dirs.find(path);
    if (found == d->dirs.end())
        return {};
    // A copy, because erasing the entry invalidates the iterator and the loop still compares
    // against the contents.
    const QSharedPointer<DirContents> contents = found.value();
    d->dirs.erase(found);
    QStringList removed{path};
    for (auto it = d->dirs.begin(); it != d->dirs.end();) {
        if (it.value() == contents) {
            removed.append(it.key());
            it = d->dirs.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

void SmbDirCache::processDirReset(const QByteArray& path)
{
    QStringList removed;
    {
        QWriteLocker locker(&d->dirsLock);
        // Only collected here; the signals follow once the lock is released, so that slots may
        // call the cache.
        removed = removePath(decodeLocal(path));
    }
    // The service has dropped its watch already.
    for (const QString& p : qAsConst(removed))
        Q_EMIT pathUnregistered(p);
}

// Works in three steps: under dirsLock it drops cached subfolders that went away and collects the
// folder's names, under the contents' lock it updates the items, and with both released it emits
// the signals. Changes for a folder that is not cached are ignored.
void SmbDirCache::processDirChanges(const QByteArray& path,
                                    const QList<Marlin::DirItemChange>& batch)
{
    QList<DirItemChange> changes;
    changes.reserve(batch.size());
    for (const DirItemChange& change : batch) {
        if (isSingleComponent(change.name))
            changes.append(change);
    }
    const QString folder = decodeLocal(path);
    QSharedPointer<DirContents> contents;
    QStringList unregistered;
    QStringList keys;
    {
        QWriteLocker locker(&d->dirsLock);
        contents = d->dirs.value(folder);
        if (!contents)
            return;
        SmbWatcherInterface* iface = d->watcherInterface.loadAcquire();
        for (const DirItemChange& change : changes) {
            if (change.action != DirItemChange::ItemRemoved
                && change.action != DirItemChange::ItemRenamedFrom)
                continue;
            const QString child = folder + QLatin1Char('/') + decodeUtf8(change.name);
            // Empty for a file or a folder that was not cached, for which there is no watch to
            // end.
            if (removePath(child).isEmpty())
                continue;
            // A cached subfolder went away: the service need not watch it.
            if (iface) {
                QDBusMessage call = watcherCall(iface, QStringLiteral("removeDir"));
                call << child.toLocal8Bit();
                // Not waited for, since dirsLock is held and every lookup would stall meanwhile.
                iface->connection().call(call, QDBus::NoBlock);
            }
            unregistered.append(child);
        }
        // All names of the folder are needed, as listeners may know it by any of them.
        for (auto it = d->dirs.cbegin(); it != d->dirs.cend(); ++it) {
            if (it.value() == contents)
                keys.append(it.key());
        }
    }
    for (const QString& child : qAsConst(unregistered))
        Q_EMIT pathUnregistered(child);

    {
        // Waits until the Iterators on this folder are released.
        QWriteLocker locker(&contents->lock);
        // Carries the type from the old name of a rename to the new one, which relies on the old
        // name coming first in the batch. If "a" was DT_DIR, "b" is entered as DT_DIR without a
        // stat. The initial 0 is DT_UNKNOWN.
        unsigned char renamedType = 0;
        for (const DirItemChange& change : changes) {
            const QString name = decodeUtf8(change.name);
            switch (change.action) {
            case DirItemChange::ItemRemoved:
            case DirItemChange::ItemRenamedFrom: {
                const auto it = contents->entries.find(name);
                if (it != contents->entries.end()) {
                    if (change.action == DirItemChange::ItemRenamedFrom)
                        renamedType = it.value();
                    contents->entries.erase(it);
                }
                break;
            }
            case DirItemChange::ItemRenamedTo:
                contents->entries.insert(name, renamedType);
                break;
            case DirItemChange::ItemAdded: {
                struct stat st;
                const QByteArray full = (folder + QLatin1Char('/') + name).toLocal8Bit();
                // An item that has vanished again gets no entry. stat() follows links, so a new
                // link to a folder is entered as DT_DIR.
                if (::stat(full.constData(), &st) == 0)
                    contents->entries.insert(name, S_ISDIR(st.st_mode) ? DT_DIR
                                                   : S_ISREG(st.st_mode) ? DT_REG
                                                                          : DT_UNKNOWN);
                break;
            }
            // A modified item keeps its entry, which holds nothing but the type.
            default:
                break;
            }
        }
    }

    for (const DirItemChange& change : changes) {
        const QString name = decodeUtf8(change.name);
        // A folder cached under two names gives two signals for each change. A rename appears as
        // pathDeleted for the old name and pathCreated for the new one.
        for (const QString& key : qAsConst(keys)) {
            switch (change.action) {
            case DirItemChange::ItemRemoved:
            case DirItemChange::ItemRenamedFrom:
                Q_EMIT pathDeleted(key, name);
                break;
            case DirItemChange::ItemAdded:
            case DirItemChange::ItemRenamedTo:
                Q_EMIT pathCreated(key, name);
                break;
            case DirItemChange::ItemModified:
                Q_EMIT pathChanged(key, name);
                break;
            default:
                break;
            }
        }
    }
}

} // namespace Marlin
