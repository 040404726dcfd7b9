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

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

constexpr quint32 recordMark = 0x574d4231; // "WMB1"
constexpr quint32 copyMark = 0x434f5059;   // "COPY"
// A note is a few paths long.
constexpr int largestNote = 65536;
const QByteArray partialSuffix = QByteArrayLiteral(".new");

QDataStream& operator<<(QDataStream& stream, const ItemIdentity& identity)
{
    return stream << identity.device << identity.inode << identity.owner << identity.born << identity.generation;
}

QDataStream& operator>>(QDataStream& stream, ItemIdentity& identity)
{
    return stream >> identity.device >> identity.inode >> identity.owner >> identity.born >> identity.generation;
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
// the way durable in the one that holds it.
int openFolder(bool make)
{
    const QByteArray path = MoveBackJournal::folder();
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray& name : path.split('/')) {
        if (fd < 0 || name.isEmpty())
            continue;
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make && ::mkdirat(fd, name.constData(), 0700) == 0
            && MakeFolderThread::syncDescriptor(fd) == 0)
            next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        fd = next;
        errno = error;
    }
    return fd;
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

int MoveBackJournal::begin(const MoveBackItem& item, const QByteArray& token)
{
    m_item = item;
    m_token = token;
    m_folder = openFolder(true);
    // Nobody looks at the notes until this one is locked (lockFolder()).
    if (m_folder < 0 || ::flock(m_folder, LOCK_SH) != 0)
        return errno;
    // Whole under a name of its own first: a note under its final name is
    // always complete.
    const QByteArray partial = token + partialSuffix;
    m_fd = ::openat(m_folder, partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return errno;
    m_name = partial;
    // Held while the move back runs, and let go by the kernel when the
    // service ends in any way.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return errno;
    ::flock(m_folder, LOCK_UN);
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << recordMark << token << item.folder << item.folderDevice << item.folderInode << item.name
           << item.identity << item.back << item.backDevice << item.backInode << item.backName;
    int error = writeAll(m_fd, record, 0);
    if (error == 0)
        error = MakeFolderThread::syncDescriptor(m_fd);
    if (error != 0)
        return error;
    if (::renameat(m_folder, partial.constData(), m_folder, token.constData()) != 0)
        return errno;
    m_name = token;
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

int MoveBackJournal::lockFolder()
{
    const int fd = openFolder(false);
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A running service's, or no note.
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_name = name;
    // Never named as a note: the move back had not begun.
    if (name.endsWith(partialSuffix) || st.st_size > largestNote)
        return false;
    QByteArray data(int(st.st_size), Qt::Uninitialized);
    if (::pread(m_fd, data.data(), size_t(data.size()), 0) != data.size())
        return false;
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_5_15);
    quint32 mark = 0;
    stream >> mark >> m_token >> m_item.folder >> m_item.folderDevice >> m_item.folderInode >> m_item.name
        >> m_item.identity >> m_item.back >> m_item.backDevice >> m_item.backInode >> m_item.backName;
    if (stream.status() != QDataStream::Ok || mark != recordMark || m_token != name)
        return false;
    // The copy's identity, unless its addition never became whole.
    ItemIdentity copy;
    stream >> mark >> copy;
    if (stream.status() == QDataStream::Ok && mark == copyMark)
        m_copy = copy;
    return true;
}

} // namespace Marlin
