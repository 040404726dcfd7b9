#include "smbwatcher.h"

#include "cifskernel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <sys/eventfd.h>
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

// The path that the descriptor was opened for, as the kernel names it now.
QByteArray descriptorPath(int fd)
{
    if (fd < 0)
        return {};
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = readlink(link.constData(), buffer, sizeof buffer - 1);
    if (length < 1)
        return {};
    buffer[length] = '\0';
    return QByteArray(buffer, int(length));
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
}

SmbWatcher::~SmbWatcher()
{
    for (SmbDirWatch& watch : watches)
        closeWatch(watch);
}

bool SmbWatcher::addDir(const QByteArray& path, const QDBusUnixFileDescriptor& dfd,
                        const QDBusMessage& message)
{
    const QByteArray canonical = canonicalPath(path);
    if (canonical.isEmpty())
        return false;
    // The path and the descriptor must name the same folder.
    const int fd = dfd.fileDescriptor();
    if (descriptorPath(fd) != canonical)
        return false;
    if (!kernel->isCifsMount(fd))
        return false;

    const QString client = message.service();
    const auto found = watches.find(canonical);
    if (found != watches.end()) {
        if (!found->clients.contains(client))
            found->clients.append(client);
        watchClient(client);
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
            [this, eventFd, notifyFd, canonical] { readDirEvent(eventFd, notifyFd, canonical); });
    watch.clients.append(client);
    watches.insert(canonical, watch);
    watchClient(client);
    return true;
}

void SmbWatcher::removeDir(const QByteArray& path, const QDBusMessage& message)
{
    // The path is the key itself, compared without canonicalisation.
    const auto found = watches.find(path);
    if (found == watches.end())
        return;
    found->clients.removeOne(message.service());
    if (found->clients.isEmpty()) {
        closeWatch(*found);
        watches.erase(found);
    }
}

void SmbWatcher::readDirEvent(int eventFd, int notifyFd, const QByteArray& canonical)
{
    // The eventfd counts as a semaphore: each read takes one queued event.
    uint64_t count = 0;
    if (read(eventFd, &count, sizeof count) < 0) {
        dirEventsFailed(canonical);
        return;
    }
    CifsNotifyEvent event;
    event.action = 0;
    event.name[0] = '\0';
    if (kernel->readEvent(notifyFd, &event) < 0) {
        dirEventsFailed(canonical);
        return;
    }
    if (!queueChange(&pendingChanges[canonical], DirItemChange::fromEvent(event)))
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
    const QMap<QByteArray, QList<DirItemChange>> batches = std::exchange(pendingChanges, {});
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
                      {it.key(), QVariant::fromValue(it.value())});
    }
}

void SmbWatcher::dirEventsFailed(const QByteArray& path)
{
    const auto found = watches.find(path);
    if (found == watches.end())
        return;
    const QStringList clients = found->clients;
    closeWatch(*found);
    watches.erase(found);
    sendToClients(clients, QStringLiteral("dirReset"), {path});
}

void SmbWatcher::watchClient(const QString& client)
{
    if (clientWatchers.contains(client))
        return;
    auto* watcher = new QDBusServiceWatcher(client, bus(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &SmbWatcher::dropClientService);
    clientWatchers.insert(client, watcher);
    // A client that left before its call was handled is never reported.
    if (!bus().interface()->isServiceRegistered(client))
        dropClientService(client);
}

void SmbWatcher::dropClientService(const QString& client)
{
    for (auto it = watches.begin(); it != watches.end();) {
        it->clients.removeOne(client);
        if (it->clients.isEmpty()) {
            closeWatch(*it);
            it = watches.erase(it);
        } else {
            ++it;
        }
    }
    if (QDBusServiceWatcher* watcher = clientWatchers.take(client))
        watcher->deleteLater();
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
