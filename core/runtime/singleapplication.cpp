#include "runtime/singleapplication.h"

#include "runtime/core.h"

#include <QDir>
#include <QSessionManager>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

class SingleApplicationPrivate
{
public:
    int lockFd = -1;
    bool running = false;
};

namespace {

// The folder at path when it is this user's alone: a folder owned by the
// user that nobody else may enter. Its descriptor, or -1. followLink: the
// runtime folder that the session names may be reached through a link;
// a folder of a shared place never is.
int openPrivateFolder(const QByteArray& path, bool followLink)
{
    const int fd = ::open(path.constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 0077) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int makePrivateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    return openPrivateFolder(path, false);
}

// The folder of the lock: the user's runtime folder, else a folder of the
// user's own in the temporary folder, else, when another account holds that
// name, one in the user's cache folder. In a place that others can write,
// anybody could take a name first and so keep the service from starting.
int openLockFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const int fd = openPrivateFolder(runtime, true);
        if (fd >= 0)
            return fd;
    }
    const QByteArray user = QByteArray::number(::geteuid());
    const int fd = makePrivateFolder(QFile::encodeName(QDir::tempPath()) + "/marlin-" + user);
    if (fd >= 0)
        return fd;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return -1;
    return makePrivateFolder(QFile::encodeName(cache) + "/marlin-instances");
}

} // namespace

SingleApplication::SingleApplication(int& argc, char** argv)
    : QApplication(argc, argv), d(new SingleApplicationPrivate)
{
    // A service is started by its clients, never by the session.
    connect(this, &QGuiApplication::saveStateRequest, this,
            [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
    const QString program = QFileInfo(applicationFilePath()).absoluteFilePath();
    const QString key = Core::md5HashForString(program + QLatin1Char('\n')
                                               + QString::number(::getuid()));
    const QByteArray name = "marlin-instance-" + key.toLatin1() + ".lock";
    const int folder = openLockFolder();
    if (folder < 0) {
        // Nothing to lock with: better a second instance than none at all.
        return;
    }
    d->lockFd = ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    ::close(folder);
    if (d->lockFd < 0)
        return;
    int result;
    do {
        result = ::flock(d->lockFd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        d->running = errno == EWOULDBLOCK;
        ::close(d->lockFd);
        d->lockFd = -1;
    }
}

SingleApplication::~SingleApplication()
{
    if (d->lockFd >= 0)
        ::close(d->lockFd);
    delete d;
}

bool SingleApplication::isRunning() const
{
    return d->running;
}

} // namespace Marlin
