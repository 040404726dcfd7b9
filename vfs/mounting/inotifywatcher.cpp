/*
 * Watches paths through one inotify descriptor and turns kernel events into signals that carry a
 * path and a child name. addPath and removePath keep the map from path to watch descriptor; for a
 * link the target is watched too, and events in it are repeated under the link's path. The
 * notifier starts processInotifyMessages, which cuts the bytes read into records for processEvent.
 * A deleted link that was watched is set aside at first: if it soon comes back as a link it counts
 * as changed, otherwise notifyDeletedSymlinks reports it.
 */
#include "mounting/inotifywatcher.h"

#include <QFileInfo>
#include <QMap>
#include <QReadWriteLock>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QVarLengthArray>

#include <cstring>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Marlin {

namespace {

// Contents are seen when a writer closes the file; links are watched as
// links; unlinked children stop producing events.
constexpr quint32 watchMask = IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE
    | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
static_assert(watchMask == 0x6000fcc, "inotify watch mask");

constexpr int deletedSymlinkDelay = 500;

} // namespace

class InotifyWatcherPrivate
{
public:
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QMap<QString, int> watches;
    // Link target to the watched links that point at it; an empty string
    // marks a target that is also watched under its own path.
    QMap<QString, QSet<QString>> symlinkTargets;
    // Deleted links whose report is pending. Event handling and its timer use this set without the
    // lock.
    QSet<QString> deletedSymlinks;
    mutable QReadWriteLock lock;
};

InotifyWatcher::InotifyWatcher(QObject* parent)
    : QObject(parent)
    , d(new InotifyWatcherPrivate)
{
    d->fd = inotify_init1(IN_CLOEXEC);
    if (d->fd >= 0) {
        d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read, this);
        connect(d->notifier, &QSocketNotifier::activated, this,
                &InotifyWatcher::processInotifyMessages);
    }
}

InotifyWatcher::~InotifyWatcher()
{
    if (d->fd >= 0) {
        delete d->notifier;
        ::close(d->fd);
    }
    delete d;
}

bool InotifyWatcher::addPath(const QString& path)
{
    if (d->fd < 0 || path.isEmpty())
        return false;
    QWriteLocker locker(&d->lock);
    if (d->watches.contains(path)) {
        // False here means no new watch. A path that is a link's target is marked as wanted for
        // itself.
        auto it = d->symlinkTargets.find(path);
        if (it != d->symlinkTargets.end())
            it->insert(QString());
        return false;
    }
    const int wd = inotify_add_watch(d->fd, path.toLocal8Bit().constData(), watchMask);
    if (wd == -1)
        return false;
    d->watches.insert(path, wd);
    const QFileInfo info(path);
    if (!info.isSymLink())
        return true;
    // IN_DONT_FOLLOW makes the first watch see the link itself, so its target needs one too. For
    // /a/l pointing at /b, both paths enter watches and symlinkTargets maps /b to {/a/l}.
    const QString target = info.symLinkTarget();
    auto it = d->symlinkTargets.find(target);
    if (it != d->symlinkTargets.end()) {
        it->insert(path);
        return true;
    }
    const int targetWd = inotify_add_watch(d->fd, target.toLocal8Bit().constData(), watchMask);
    if (targetWd == -1)
        return false;
    d->watches.insert(target, targetWd);
    d->symlinkTargets.insert(target, QSet<QString>{path});
    return true;
}

bool InotifyWatcher::removePath(const QString& path, bool removeWatch)
{
    if (d->fd < 0)
        return false;
    QWriteLocker locker(&d->lock);
    const auto watch = d->watches.constFind(path);
    if (watch == d->watches.constEnd())
        return true;
    // The path leaves each set as a link and, where it is a target, loses its own-path mark. Take
    // /b mapped to {"", /a/l}: removing /b leaves {/a/l} and keeps the watch, whereas removing
    // /a/l leaves just the mark, so the item is erased and /b goes on as an ordinary watch.
    for (auto it = d->symlinkTargets.begin(); it != d->symlinkTargets.end();) {
        if (it.key() == path)
            it->remove(QString());
        it->remove(path);
        if (it->isEmpty() || (it->size() == 1 && it->contains(QString())))
            it = d->symlinkTargets.erase(it);
        else
            ++it;
    }
    // Links still point at it: the watch stays.
    if (d->symlinkTargets.contains(path))
        return true;
    // Callers pass false when the watch has already gone with its file, as removing it again would
    // fail. On failure the path stays in the map.
    if (removeWatch && inotify_rm_watch(d->fd, *watch) != 0)
        return false;
    d->watches.remove(path);
    return true;
}

bool InotifyWatcher::clear()
{
    QWriteLocker locker(&d->lock);
    if (d->fd < 0)
        return true;
    bool ok = true;
    for (auto it = d->watches.begin(); it != d->watches.end();) {
        if (inotify_rm_watch(d->fd, it.value()) == 0) {
            it = d->watches.erase(it);
        } else {
            ok = false;
            ++it;
        }
    }
    d->symlinkTargets.clear();
    return ok;
}

bool InotifyWatcher::isWatched(const QString& path) const
{
    QReadLocker locker(&d->lock);
    return d->watches.contains(path);
}

bool InotifyWatcher::isWatchedSymlink(const QString& path) const
{
    QReadLocker locker(&d->lock);
    for (const QSet<QString>& links : qAsConst(d->symlinkTargets)) {
        if (links.contains(path))
            return true;
    }
    return false;
}

void InotifyWatcher::relayToSymlinks(PathSignal signal, const QString& path,
                                     const QString& fileName)
{
    QSet<QString> links;
    {
        QReadLocker locker(&d->lock);
        links = d->symlinkTargets.value(path);
    }
    // Emitted from a copy, without the lock, so receivers may call addPath or removePath. Links
    // awaiting their deletion report are passed over.
    for (const QString& link : qAsConst(links)) {
        if (!link.isEmpty() && !d->deletedSymlinks.contains(link))
            Q_EMIT(this->*signal)(link, fileName);
    }
}

void InotifyWatcher::processInotifyMessages()
{
    int available = 0;
    // The descriptor is blocking, so nothing is read unless bytes are waiting.
    if (ioctl(d->fd, FIONREAD, &available) != 0)
        available = 0;
    QVarLengthArray<char, 4096> buffer(qMax(available, 0));
    const ssize_t size = available > 0 ? ::read(d->fd, buffer.data(), buffer.size()) : 0;
    ssize_t offset = 0;
    while (size > 0 && offset + ssize_t(sizeof(inotify_event)) <= size) {
        // Copied out: nothing but the kernel's padding keeps a record aligned.
        inotify_event event;
        std::memcpy(&event, buffer.constData() + offset, sizeof event);
        const char* eventName = buffer.constData() + offset + sizeof event;
        // Records vary in length: a 16-byte header with event.len 16 puts the next one 32 bytes
        // on. The length counts zero padding, which qstrnlen cuts off the name.
        offset += sizeof(inotify_event) + event.len;
        if (offset > size)
            break;
        QString name;
        if (event.len)
            name = QString::fromLocal8Bit(eventName, qstrnlen(eventName, event.len));
        processEvent(event.wd, event.mask, name);
    }
    // Each batch read while links wait starts a timer; the first to fire reports them all, and a
    // later one may find none.
    if (!d->deletedSymlinks.isEmpty())
        QTimer::singleShot(deletedSymlinkDelay, this, &InotifyWatcher::notifyDeletedSymlinks);
}

void InotifyWatcher::processEvent(int wd, quint32 mask, const QString& name)
{
    QString path;
    {
        QReadLocker locker(&d->lock);
        for (auto it = d->watches.constBegin(); it != d->watches.constEnd(); ++it) {
            if (it.value() == wd) {
                path = it.key();
                break;
            }
        }
    }
    // The kernel still sends IN_IGNORED for a watch that removePath or clear took out; its
    // descriptor is no longer in the map, so the event ends here.
    if (path.isNull())
        return;
    const QString full = path + QLatin1Char('/') + name;
    // Events about a child reach the links to the folder as well.
    const auto report = [&](PathSignal signal) {
        Q_EMIT(this->*signal)(path, name);
        if (!name.isEmpty())
            relayToSymlinks(signal, path, name);
    };

    if ((mask & IN_IGNORED) && !d->deletedSymlinks.contains(path)) {
        removePath(path, false);
        Q_EMIT pathUnregistered(path);
    }

    bool skipNext = false;
    if ((mask & IN_CREATE) && d->deletedSymlinks.contains(full)) {
        // A deleted link came back before its deletion was reported.
        d->deletedSymlinks.remove(full);
        // The old watch died with the old link. Unless the path leaves the map first, addPath
        // would take it as watched and set none.
        removePath(full, false);
        if (QFileInfo(full).isSymLink()) {
            addPath(full);
            Q_EMIT pathChanged(full, QString());
            skipNext = true;
        }
    }
    if ((mask & (IN_CREATE | IN_MOVED_TO)) && !skipNext)
        report(&InotifyWatcher::pathCreated);

    skipNext = false;
    if ((mask & IN_DELETE) && isWatchedSymlink(full)) {
        d->deletedSymlinks.insert(full);
        skipNext = true;
    }
    if ((mask & (IN_DELETE | IN_MOVED_FROM)) && !skipNext)
        report(&InotifyWatcher::pathDeleted);

    skipNext = false;
    if ((mask & IN_DELETE_SELF) && isWatchedSymlink(path)) {
        d->deletedSymlinks.insert(path);
        skipNext = true;
    }
    if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && !skipNext) {
        // After a move the watch would follow the file under a path that is no longer its own.
        removePath(path, true);
        Q_EMIT pathDeleted(path, name);
        // The links still exist but their target has gone from this path, so they are changed, not
        // deleted.
        if (name.isEmpty())
            relayToSymlinks(&InotifyWatcher::pathChanged, path, QString());
    }

    if (mask & IN_CLOSE_WRITE)
        report(&InotifyWatcher::pathChanged);
    if (mask & IN_ATTRIB)
        report(&InotifyWatcher::pathAttributesChanged);
}

void InotifyWatcher::notifyDeletedSymlinks()
{
    const QSet<QString> deleted = d->deletedSymlinks;
    for (const QString& link : deleted) {
        Q_EMIT pathDeleted(link, QString());
        relayToSymlinks(&InotifyWatcher::pathChanged, link, QString());
    }
    // A second pass, since pathUnregistered makes EntryWatcher forget the entries that pathDeleted
    // has to find.
    for (const QString& link : deleted) {
        removePath(link, false);
        Q_EMIT pathUnregistered(link);
    }
    // Cleared last, so that relayToSymlinks above skips links that were deleted too.
    d->deletedSymlinks.clear();
}

} // namespace Marlin
