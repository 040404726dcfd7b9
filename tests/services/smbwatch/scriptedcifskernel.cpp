/*
 * Plays the kernel's side of CIFS change notification from a script: environment variables choose
 * which folders count as CIFS, and lines read from a FIFO supply the events. A notify request
 * hands out one end of a socket pair, whose number is the key of its watch. Control lines are cut
 * up by readControl(), and command() queues a record on the matching watch and signals its
 * eventfd; the service then collects it with readEvent(). When the service closes its end, the
 * hangup notifier leads to release(), which frees the watch.
 */
#include "scriptedcifskernel.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Marlin {

// Defines the factory of the base class, so a program linked with this code gets the scripted
// kernel without asking for it.
CifsKernel* CifsKernel::create()
{
    return new MarlinTest::ScriptedCifsKernel;
}

} // namespace Marlin

namespace MarlinTest {

namespace {

// Gives the path a descriptor is open on at this moment, or an empty array on failure. readlink()
// adds no terminating zero, hence the explicit length.
QByteArray linkOf(int fd)
{
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = readlink(link.constData(), buffer, sizeof buffer);
    return length > 0 ? QByteArray(buffer, int(length)) : QByteArray();
}

} // namespace

ScriptedCifsKernel::ScriptedCifsKernel()
    : m_root(qgetenv("MARLIN_SCRIPTED_CIFS_ROOT"))
    , m_errno(qEnvironmentVariableIntValue("MARLIN_SCRIPTED_CIFS_ERRNO"))
    , m_logPath(qgetenv("MARLIN_SCRIPTED_CIFS_LOG"))
{
    const QByteArray control = qgetenv("MARLIN_SCRIPTED_CIFS_CONTROL");
    if (!control.isEmpty()) {
        // Open for writing too, so that the FIFO never reports an end.
        m_control = open(control.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_control >= 0) {
            auto* notifier = new QSocketNotifier(m_control, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, &ScriptedCifsKernel::readControl);
        }
    }
}

ScriptedCifsKernel::~ScriptedCifsKernel()
{
    // The keys are copied first because release() erases from m_watches.
    const QList<int> fds = m_watches.keys();
    for (int fd : fds)
        release(fd);
    if (m_control >= 0)
        close(m_control);
}

bool ScriptedCifsKernel::isCifsMount(int fd)
{
    const QByteArray path = linkOf(fd);
    log("cifs? " + path);
    // The added slash keeps siblings out: with the root /mnt/a, /mnt/a/b matches but /mnt/ab does
    // not. An empty root matches nothing.
    return !m_root.isEmpty() && (path == m_root || path.startsWith(m_root + '/'));
}

int ScriptedCifsKernel::requestNotify(int dirFd, Marlin::CifsNotifyRequest* request)
{
    // With an errno set in the environment every request fails with it; unset or 0 lets requests
    // through.
    if (m_errno) {
        errno = m_errno;
        return -1;
    }
    // The request needs a descriptor that may read the folder.
    const int flags = fcntl(dirFd, F_GETFL);
    // O_PATH needs its own test, since the access mode of such a descriptor reads as O_RDONLY.
    if (flags < 0 || (flags & O_PATH) || (flags & O_ACCMODE) == O_WRONLY) {
        errno = EBADF;
        return -1;
    }
    if (request->version != 2 || request->completionFilter != 0x17
        || request->flags != O_CLOEXEC || request->reserved != 1) {
        errno = EINVAL;
        return -1;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    // A number that comes back belonged to a watch the service has closed.
    release(ends[0]);
    // This makes a fresh entry only because of the release above; otherwise it would return the
    // old one and its descriptors and notifier would be lost.
    Watch& watch = m_watches[ends[0]];
    watch.path = linkOf(dirFd);
    // The watch keeps duplicates, so the caller may close its own descriptors; release() closes
    // these.
    watch.folderFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    watch.kernelEnd = ends[1];
    watch.eventFd = fcntl(request->eventFd, F_DUPFD_CLOEXEC, 0);
    // The service's end closing is the only thing ever seen on the other.
    watch.hangup = new QSocketNotifier(ends[1], QSocketNotifier::Read, this);
    const int notifyFd = ends[0];
    connect(watch.hangup, &QSocketNotifier::activated, this, [this, notifyFd] { release(notifyFd); });
    log("notify " + watch.path);
    // This end belongs to the caller. release() never closes it, and closing it is what ends the
    // watch.
    return notifyFd;
}

// Takes one record per call. An unknown descriptor and an empty queue both give EAGAIN, while a
// queued failure gives EIO once and is then gone.
int ScriptedCifsKernel::readEvent(int notifyFd, Marlin::CifsNotifyEvent* event)
{
    const auto found = m_watches.find(notifyFd);
    if (found == m_watches.end() || found->queue.empty()) {
        errno = EAGAIN;
        return -1;
    }
    const auto record = found->queue.front();
    found->queue.pop_front();
    if (!record.first) {
        errno = EIO;
        return -1;
    }
    *event = record.second;
    return 0;
}

void ScriptedCifsKernel::readControl()
{
    char buffer[4096];
    ssize_t length;
    // A line may arrive in pieces, so an unfinished rest waits in m_pending: after "log 2f74\nev"
    // one command runs and "ev" stays.
    while ((length = read(m_control, buffer, sizeof buffer)) > 0)
        m_pending.append(buffer, int(length));
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        command(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
}

// Paths and names come in hex, so spaces and newlines in them cannot break the splitting. For
// example, "event 2f6d 1 61" queues action 1 with the name "a" for the folder /m. Only the first
// matching watch gets the record.
void ScriptedCifsKernel::command(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 2)
        return;
    const QByteArray path = QByteArray::fromHex(fields.at(1));
    if (fields.at(0) == "log") {
        m_logPath = path;
        log("log");
        return;
    }
    for (Watch& watch : m_watches) {
        // Compares the folder's present path, not the one stored at the request, so a renamed
        // folder is found under its new name.
        if (linkOf(watch.folderFd) != path)
            continue;
        Marlin::CifsNotifyEvent event;
        memset(&event, 0, sizeof event);
        bool ok = false;
        if (fields.at(0) == "event" && fields.size() == 4) {
            event.action = fields.at(2).toInt();
            const QByteArray name = QByteArray::fromHex(fields.at(3));
            // A longer name is cut to the size of the array; a shorter one is followed by the
            // zeros set above.
            memcpy(event.name, name.constData(), size_t(qMin(name.size(), int(sizeof event.name))));
            ok = true;
        } else if (fields.at(0) != "fail") {
            return;
        }
        // The record is queued before the signal, so a woken reader finds it.
        watch.queue.emplace_back(ok, event);
        eventfd_write(watch.eventFd, 1);
        return;
    }
}

// May run from the hangup notifier's own signal, so the notifier is deleted later, not here. It is
// disabled before its descriptor is closed, and the path is logged before the entry goes. An
// unknown number is ignored.
void ScriptedCifsKernel::release(int notifyFd)
{
    const auto found = m_watches.find(notifyFd);
    if (found == m_watches.end())
        return;
    found->hangup->setEnabled(false);
    found->hangup->deleteLater();
    close(found->kernelEnd);
    close(found->eventFd);
    close(found->folderFd);
    log("closed " + found->path);
    m_watches.erase(found);
}

void ScriptedCifsKernel::log(const QByteArray& line)
{
    if (m_logPath.isEmpty())
        return;
    // The file is opened anew for each line, so a changed m_logPath applies at once and the line
    // is written out on return.
    QFile file(QString::fromLocal8Bit(m_logPath));
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

} // namespace MarlinTest
