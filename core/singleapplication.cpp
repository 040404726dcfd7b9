#include "singleapplication.h"

#include "core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// The runtime folder only when it is a private folder of this user, as a
// lock there must not be taken by somebody else first.
QString lockFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0)
        return QString::fromLocal8Bit(runtime);
    return QDir::tempPath();
}

} // namespace

SingleApplication::SingleApplication(int& argc, char** argv)
    : QApplication(argc, argv), d(new SingleApplicationPrivate)
{
    const QString program = QFileInfo(applicationFilePath()).absoluteFilePath();
    const QString key = Core::md5HashForString(program + QLatin1Char('\n')
                                               + QString::number(::getuid()));
    const QByteArray path =
        QFile::encodeName(lockFolder() + QStringLiteral("/marlin-instance-") + key
                          + QStringLiteral(".lock"));
    // O_NOFOLLOW: in a shared temporary folder the name may be a planted link.
    d->lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (d->lockFd < 0) {
        // Nothing to lock with: better a second instance than none at all.
        return;
    }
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
