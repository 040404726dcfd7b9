#include "movebackjournal.h"

#include "descriptor_p.h"
#include "makefolderthread.h"
#include "runtime/treereader.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

constexpr quint32 recordMark = 0x574d4232; // "WMB2"
constexpr quint32 copyMark = 0x434f5059;   // "COPY"
// A note is a few paths long.
constexpr int largestNote = 65536;
// A new note that a start of the service took for one left behind before
// it was locked is made anew, with another token, at most this often.
constexpr int attempts = 8;
const QByteArray partialSuffix = QByteArrayLiteral(".new");

QDataStream& operator<<(QDataStream& stream, const ItemIdentity& identity)
{
    return stream << identity.device << identity.inode << identity.owner << identity.born << identity.generation;
}

QDataStream& operator>>(QDataStream& stream, ItemIdentity& identity)
{
    return stream >> identity.device >> identity.inode >> identity.owner >> identity.born >> identity.generation;
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

struct timespec timespecOf(qint64 ns)
{
    struct timespec time;
    time.tv_sec = time_t(ns / 1000000000);
    time.tv_nsec = long(ns % 1000000000);
    if (time.tv_nsec < 0) {
        time.tv_nsec += 1000000000;
        --time.tv_sec;
    }
    return time;
}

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
// the way durable in the one that holds it. The move backs of one undo
// run at once, each making what is missing: a folder another made
// meanwhile is taken as found, once its name is durable too.
int openFolder(bool make)
{
    const QByteArray path = MoveBackJournal::folder();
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

MoveBackJournal::~MoveBackJournal()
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

QByteArray MoveBackJournal::folder()
{
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/'))
        state = QFile::encodeName(QDir::homePath()) + "/.local/state";
    return state + "/wren/moveback";
}

QByteArray MoveBackJournal::newToken()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
}

int MoveBackJournal::begin(const MoveBackItem& item, const struct stat& source)
{
    m_item = item;
    m_isFolder = S_ISDIR(source.st_mode);
    m_mode = source.st_mode & 07777;
    m_times[0] = source.st_atim;
    m_times[1] = source.st_mtim;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_begun = nanoseconds(now);
    m_folder = openFolder(true);
    if (m_folder < 0)
        return errno;
    // Whole and locked under a name of its own first: a note under its
    // final name is always complete, and held by its running owner. Held
    // while the move back runs, and let go by the kernel when the service
    // ends in any way.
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
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << recordMark << m_token << item.back << item.backDevice << item.backInode << item.backName
           << quint32(m_mode) << nanoseconds(m_times[0]) << nanoseconds(m_times[1]) << m_isFolder << m_begun;
    int error = writeAll(m_fd, record, 0);
    if (error == 0)
        error = MakeFolderThread::syncDescriptor(m_fd);
    if (error != 0)
        return error;
    if (::renameat(m_folder, partial.constData(), m_folder, m_token.constData()) != 0)
        return errno;
    m_name = m_token;
    m_size = record.size();
    return MakeFolderThread::syncDescriptor(m_folder);
}

int MoveBackJournal::noteCopy(const ItemIdentity& copy)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << copyMark << copy;
    const int error = writeAll(m_fd, record, m_size);
    if (error != 0)
        return error;
    m_size += record.size();
    m_copy = copy;
    return MakeFolderThread::syncDescriptor(m_fd);
}

QList<QByteArray> MoveBackJournal::names()
{
    const Descriptor fd(openFolder(false));
    return fd.isValid() ? TreeReader::namesIn(fd.get()) : QList<QByteArray>();
}

bool MoveBackJournal::resume(const QByteArray& name)
{
    m_folder = openFolder(false);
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
    // Never named: its move back had made nothing yet. Removed while it is
    // held, so that an owner that locks it only now sees that it is gone.
    if (name.endsWith(partialSuffix)) {
        ::unlinkat(m_folder, name.constData(), 0);
        return false;
    }
    m_name = name;
    // What cannot be read as a note stays as it is.
    m_kept = true;
    if (st.st_size > largestNote)
        return false;
    QByteArray data(int(st.st_size), Qt::Uninitialized);
    if (::pread(m_fd, data.data(), size_t(data.size()), 0) != data.size())
        return false;
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_5_15);
    quint32 mark = 0;
    quint32 mode = 0;
    qint64 accessed = 0;
    qint64 modified = 0;
    stream >> mark >> m_token >> m_item.back >> m_item.backDevice >> m_item.backInode >> m_item.backName >> mode
        >> accessed >> modified >> m_isFolder >> m_begun;
    if (stream.status() != QDataStream::Ok || mark != recordMark || m_token != name)
        return false;
    m_kept = false;
    m_mode = mode_t(mode & 07777);
    m_times[0] = timespecOf(accessed);
    m_times[1] = timespecOf(modified);
    // The copy's identity, unless its addition never became whole.
    ItemIdentity copy;
    stream >> mark >> copy;
    if (stream.status() == QDataStream::Ok && mark == copyMark)
        m_copy = copy;
    return true;
}

} // namespace Marlin
