#include "smbwatcher.h"

#include "cifskernel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

const char interfaceName[] = "kavolinux.FileManager.SmbWatcher";

// A folder gets a reset instead of a batch of this many changes or more.
constexpr int maxBatch = 100;

QByteArray canonicalPath(const QByteArray& path)
{
    // A name with a NUL inside is not the folder it would be cut down to.
    if (path.isEmpty() || path.contains('\0'))
        return {};
    char resolved[PATH_MAX];
    if (!realpath(path.constData(), resolved))
        return {};
    return QByteArray(resolved);
}

// Whether the descriptor may read what it is open on. One opened with
// O_PATH needs no more than search rights on the parents of a folder, so it
// proves nothing about the right to learn the folder's changes.
bool canRead(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH))
        return false;
    const int mode = flags & O_ACCMODE;
    return mode == O_RDONLY || mode == O_RDWR;
}

QDBusConnection bus()
{
    return QDBusConnection::systemBus();
}

} // namespace

SmbWatcher::SmbWatcher(QObject* root, CifsKernel* kernel)
    : QDBusAbstractAdaptor(root)
    , flushTimer(new QTimer(this))
    , kernel(kernel)
{
    flushTimer->setSingleShot(true);
    flushTimer->setInterval(1000);
    connect(flushTimer, &QTimer::timeout, this, &SmbWatcher::flushChanges);
    // One subscription follows every client: a watcher per client would be
    // a match rule per client, and the bus refuses them past its limit.
    bus().connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(nameOwnerChanged(QString,QString,QString)));
}

SmbWatcher::~SmbWatcher()
{
    for (SmbDirWatch& watch : watches)
        closeWatch(watch);
}

bool SmbWatcher::addDir(const QByteArray& path, const QDBusUnixFileDescriptor& dfd,
                        const QDBusMessage& message)
{
    const int fd = dfd.fileDescriptor();
    if (fd < 0 || !canRead(fd))
        return false;
    struct stat folder;
    if (fstat(fd, &folder) != 0 || !S_ISDIR(folder.st_mode))
        return false;
    const QByteArray canonical = canonicalPath(path);
    if (canonical.isEmpty())
        return false;
    // The path must name the caller's folder, compared by identity: the text
    // of a path or of a descriptor's link is the same for a folder bound over
    // it in the caller's own mount namespace.
    struct stat named;
    if (stat(canonical.constData(), &named) != 0 || named.st_dev != folder.st_dev
        || named.st_ino != folder.st_ino)
        return false;
    if (!kernel->isCifsMount(fd))
        return false;

    const QString client = message.service();
    // The key holds the identity of the folder whose descriptor the watch
    // keeps: only the same folder joins it.
    const SmbDirKey key{canonical, quint64(folder.st_dev), quint64(folder.st_ino)};
    const auto found = watches.find(key);
    if (found != watches.end() && found->clients.contains(client))
        return true;
    // Every folder costs descriptors, which all users share: they are
    // counted by user, since one user may open any number of connections.
    // The bus tells whose connection it is.
    uint user = 0;
    const auto known = clientUsers.constFind(client);
    if (known != clientUsers.cend()) {
        user = *known;
    } else {
        const QDBusReply<uint> uid = bus().interface()->serviceUid(client);
        if (!uid.isValid())
            return false;
        user = uid.value();
    }
    // A folder that the user watches already through another connection
    // costs it nothing more.
    const bool usersAlready = found != watches.end() && userElseIn(*found, client, user);
    if (!usersAlready && userFolders.value(user) >= maxFoldersPerUser)
        return false;
    if (found != watches.end()) {
        joinWatch(*found, client, user);
        return true;
    }

    SmbDirWatch watch;
    watch.dirFd = dup(fd);
    if (watch.dirFd < 0)
        return false;
    const int eventFd = eventfd(0, EFD_CLOEXEC | EFD_SEMAPHORE);
    if (eventFd < 0) {
        close(watch.dirFd);
        return false;
    }
    CifsNotifyRequest request;
    request.eventFd = eventFd;
    watch.notifyFd = kernel->requestNotify(watch.dirFd, &request);
    if (watch.notifyFd < 0) {
        const int error = errno;
        close(eventFd);
        close(watch.dirFd);
        if (error == ENOTTY) {
            message.setDelayedReply(true);
            bus().send(message.createErrorReply(QDBusError::NotSupported,
                                                QStringLiteral("Not supported by kernel")));
        }
        return false;
    }
    watch.notifier = new QSocketNotifier(eventFd, QSocketNotifier::Read, this);
    const int notifyFd = watch.notifyFd;
    connect(watch.notifier, &QSocketNotifier::activated, this,
            [this, eventFd, notifyFd, key] { readDirEvent(eventFd, notifyFd, key); });
    joinWatch(*watches.insert(key, watch), client, user);
    return true;
}

void SmbWatcher::removeDir(const QByteArray& path, const QDBusMessage& message)
{
    // The path is compared without canonicalisation; it may stand for more
    // than one folder when one was put where another had been.
    const QString client = message.service();
    for (auto it = watches.lowerBound(SmbDirKey{path, 0, 0});
         it != watches.end() && it.key().path == path;)
        it = leaveWatch(it, client);
}

void SmbWatcher::readDirEvent(int eventFd, int notifyFd, const SmbDirKey& key)
{
    // The eventfd counts as a semaphore: each read takes one queued event.
    uint64_t count = 0;
    if (read(eventFd, &count, sizeof count) < 0) {
        dirEventsFailed(key);
        return;
    }
    CifsNotifyEvent event;
    event.action = 0;
    event.name[0] = '\0';
    if (kernel->readEvent(notifyFd, &event) < 0) {
        dirEventsFailed(key);
        return;
    }
    if (!queueChange(&pendingChanges[key], DirItemChange::fromEvent(event)))
        return;
    // A batch ends a second after its first change: a running timer is left.
    if (!flushTimer->isActive())
        flushTimer->start();
}

bool SmbWatcher::queueChange(QList<DirItemChange>* pending, const DirItemChange& change)
{
    for (auto it = pending->crbegin(); it != pending->crend(); ++it) {
        if (it->name == change.name) {
            // A repeat of the newest change of that name says nothing new.
            if (it->action == change.action)
                return false;
            break;
        }
    }
    pending->append(change);
    return true;
}

void SmbWatcher::flushChanges()
{
    const QMap<SmbDirKey, QList<DirItemChange>> batches = std::exchange(pendingChanges, {});
    for (auto it = batches.cbegin(); it != batches.cend(); ++it) {
        if (it->size() >= maxBatch) {
            // Re-reading the folder costs less than a flood of changes.
            dirEventsFailed(it.key());
            continue;
        }
        const auto found = watches.constFind(it.key());
        if (found == watches.cend())
            continue;
        sendToClients(found->clients, QStringLiteral("dirChanges"),
                      {it.key().path, QVariant::fromValue(it.value())});
    }
}

void SmbWatcher::dirEventsFailed(const SmbDirKey& key)
{
    const auto found = watches.find(key);
    if (found == watches.end())
        return;
    const QStringList clients = found->clients;
    QSet<uint> users;
    for (const QString& client : clients)
        users.insert(clientUsers.value(client));
    for (const uint user : qAsConst(users)) {
        if (--userFolders[user] <= 0)
            userFolders.remove(user);
    }
    for (const QString& client : clients)
        forgetFolder(client);
    closeWatch(*found);
    watches.erase(found);
    sendToClients(clients, QStringLiteral("dirReset"), {key.path});
}

bool SmbWatcher::userElseIn(const SmbDirWatch& watch, const QString& client, uint user) const
{
    for (const QString& other : watch.clients) {
        const auto known = clientUsers.constFind(other);
        if (other != client && known != clientUsers.cend() && *known == user)
            return true;
    }
    return false;
}

void SmbWatcher::leaveUserFolder(const SmbDirWatch& watch, const QString& client)
{
    const auto known = clientUsers.constFind(client);
    if (known == clientUsers.cend() || userElseIn(watch, client, *known))
        return;
    if (--userFolders[*known] <= 0)
        userFolders.remove(*known);
}

void SmbWatcher::joinWatch(SmbDirWatch& watch, const QString& client, uint user)
{
    if (!userElseIn(watch, client, user))
        ++userFolders[user];
    clientUsers.insert(client, user);
    watch.clients.append(client);
    int& folders = clientFolders[client];
    if (++folders > 1)
        return;
    // A client that has left already is not kept: its departure may have
    // been handled before it was listed.
    if (!bus().interface()->isServiceRegistered(client))
        dropClientService(client);
}

SmbWatcher::WatchIterator SmbWatcher::leaveWatch(WatchIterator watch, const QString& client)
{
    if (watch->clients.removeOne(client)) {
        leaveUserFolder(*watch, client);
        forgetFolder(client);
    }
    if (!watch->clients.isEmpty())
        return ++watch;
    closeWatch(*watch);
    return watches.erase(watch);
}

void SmbWatcher::forgetFolder(const QString& client)
{
    const auto found = clientFolders.find(client);
    if (found != clientFolders.end() && --*found <= 0) {
        clientFolders.erase(found);
        clientUsers.remove(client);
    }
}

void SmbWatcher::nameOwnerChanged(const QString& name, const QString& oldOwner,
                                  const QString& newOwner)
{
    Q_UNUSED(oldOwner)
    if (newOwner.isEmpty() && clientFolders.contains(name))
        dropClientService(name);
}

void SmbWatcher::dropClientService(const QString& client)
{
    for (auto it = watches.begin(); it != watches.end();)
        it = leaveWatch(it, client);
    clientFolders.remove(client);
    clientUsers.remove(client);
}

void SmbWatcher::closeWatch(SmbDirWatch& watch)
{
    // The notifier is taken off the event loop before its descriptor goes;
    // it may be the one being activated right now.
    watch.notifier->setEnabled(false);
    close(int(watch.notifier->socket()));
    watch.notifier->deleteLater();
    watch.notifier = nullptr;
    close(watch.notifyFd);
    close(watch.dirFd);
}

void SmbWatcher::sendToClients(const QStringList& clients, const QString& member,
                               const QList<QVariant>& arguments)
{
    for (const QString& client : clients) {
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            client, QStringLiteral("/"), QLatin1String(interfaceName), member);
        signal.setArguments(arguments);
        bus().send(signal);
    }
}

} // namespace Marlin
