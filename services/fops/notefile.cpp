#include "notefile.h"

#include "descriptor_p.h"
#include "makefolderthread.h"
#include "runtime/treereader.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

// A new note that a start of the service took for one left behind before
// it was locked is made anew, with another token, at most this often.
constexpr int attempts = 8;
const QByteArray partialSuffix = QByteArrayLiteral(".new");

int writeAll(int fd, const QByteArray& data, qint64 offset)
{
    const char* at = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, at, left, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? ENOSPC : errno;
        at += n;
        left -= size_t(n);
        offset += n;
    }
    return 0;
}

// The folder of the notes, opened; made when asked, each folder made on
// the way durable in the one that holds it. Notes are begun at once by
// several steps, each making what is missing: a folder another made
// meanwhile is taken as found, once its name is durable too.
int openFolder(const QByteArray& path, bool make)
{
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray& name : path.split('/')) {
        if (fd < 0 || name.isEmpty())
            continue;
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make
            && (::mkdirat(fd, name.constData(), 0700) == 0 || errno == EEXIST)
            && MakeFolderThread::syncDescriptor(fd) == 0)
            next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        fd = next;
        errno = error;
    }
    return fd;
}

int lockWaiting(int fd)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

NoteFile::NoteFile(const QByteArray& kind) : m_kind(kind)
{
}

NoteFile::~NoteFile()
{
    const bool remove = m_fd >= 0 && !m_kept && !m_name.isEmpty();
    // Closed first: an open file that is deleted stays on FUSE under a
    // hidden name of its own until it is closed.
    if (m_fd >= 0)
        ::close(m_fd);
    if (remove)
        ::unlinkat(m_folder, m_name.constData(), 0);
    if (m_folder >= 0)
        ::close(m_folder);
}

QByteArray NoteFile::folder(const QByteArray& kind)
{
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/'))
        state = QFile::encodeName(QDir::homePath()) + "/.local/state";
    return state + "/wren/" + kind;
}

QByteArray NoteFile::newToken()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
}

int NoteFile::create(const std::function<QByteArray(const QByteArray& token)>& contents)
{
    m_folder = openFolder(folder(m_kind), true);
    if (m_folder < 0)
        return errno;
    // Whole and locked under a name of its own first: a note under its
    // final name is always complete, and held by its running owner. Held
    // while the step runs, and let go by the kernel when the service ends
    // in any way.
    QByteArray partial;
    for (int attempt = 0; attempt < attempts && m_fd < 0; ++attempt) {
        m_token = newToken();
        partial = m_token + partialSuffix;
        m_fd = ::openat(m_folder, partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return errno;
        m_name = partial;
        struct stat st;
        const int error = lockWaiting(m_fd);
        if (error != 0 || ::fstat(m_fd, &st) != 0)
            return error != 0 ? error : errno;
        // A start of the service that looked at the notes meanwhile took it
        // for one left unnamed, and removed it: another one.
        if (st.st_nlink == 0) {
            ::close(m_fd);
            m_fd = -1;
            m_name.clear();
        }
    }
    if (m_fd < 0)
        return EAGAIN;
    const QByteArray data = contents(m_token);
    int error = writeAll(m_fd, data, 0);
    if (error == 0)
        error = MakeFolderThread::syncDescriptor(m_fd);
    if (error != 0)
        return error;
    if (::renameat(m_folder, partial.constData(), m_folder, m_token.constData()) != 0)
        return errno;
    m_name = m_token;
    m_size = data.size();
    return MakeFolderThread::syncDescriptor(m_folder);
}

int NoteFile::append(const QByteArray& data, bool durable)
{
    if (m_fd < 0)
        return EBADF;
    const int error = writeAll(m_fd, data, m_size);
    if (error != 0)
        return error;
    m_size += data.size();
    return durable ? MakeFolderThread::syncDescriptor(m_fd) : 0;
}

QList<QByteArray> NoteFile::names(const QByteArray& kind)
{
    const Descriptor fd(openFolder(folder(kind), false));
    return fd.isValid() ? TreeReader::namesIn(fd.get()) : QList<QByteArray>();
}

bool NoteFile::resume(const QByteArray& name, qint64 largest, QByteArray* data)
{
    m_folder = openFolder(folder(m_kind), false);
    if (m_folder < 0)
        return false;
    m_fd = ::openat(m_folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat st;
    // A running service's; or one whose owner removed it meanwhile.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)
        || st.st_nlink == 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // Never named: its step had made nothing yet. Removed while it is
    // held, so that an owner that locks it only now sees that it is gone.
    if (name.endsWith(partialSuffix)) {
        ::unlinkat(m_folder, name.constData(), 0);
        return false;
    }
    m_name = name;
    m_token = name;
    // What cannot be read as a note stays as it is.
    m_kept = true;
    if (st.st_size > largest)
        return false;
    QByteArray read(int(st.st_size), Qt::Uninitialized);
    if (::pread(m_fd, read.data(), size_t(read.size()), 0) != read.size())
        return false;
    m_kept = false;
    m_size = read.size();
    *data = read;
    return true;
}

} // namespace Marlin
