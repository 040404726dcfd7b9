/*
 * Serves a regular file as a read-only, seekable device whose length is frozen by open(). Reads go
 * by the device position and are cut at that length, and one that finds the file ended too soon
 * sets m_short. isUnchanged() combines that flag with a fresh look at the size, so it has to be
 * asked before close().
 */
#include "fixedsizefile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

// With AT_FDCWD, openat() resolves the path as a plain open() would, so both constructors share
// one open().
FixedSizeFile::FixedSizeFile(const QString& path, QObject* parent)
    : QIODevice(parent), m_folder(AT_FDCWD), m_name(QFile::encodeName(path))
{
}

FixedSizeFile::FixedSizeFile(int folder, const QByteArray& name, QObject* parent)
    : QIODevice(parent), m_folder(folder), m_name(name)
{
}

FixedSizeFile::~FixedSizeFile()
{
    // The base class knows nothing of m_fd, so the descriptor has to be closed here.
    close();
}

bool FixedSizeFile::open(OpenMode mode)
{
    // A second open would lose the first descriptor. Text is refused too: its line end translation
    // would change the number of bytes.
    if (isOpen() || (mode & ~(ReadOnly | Unbuffered)) != 0 || !(mode & ReadOnly)) {
        setErrorString(QStringLiteral("read only"));
        return false;
    }
    int fd;
    do {
        // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the type check below
        // then turns it away.
        fd = ::openat(m_folder, m_name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setErrorString(QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    struct stat st;
    // Asked of the descriptor, not the name, so type and size belong to the very file that will be
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setErrorString(QStringLiteral("not a file"));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = st.st_size;
    m_short = false;
    // The network layer reads in chunks of its own: a buffer here would
    // only copy the bytes once more.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void FixedSizeFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    QIODevice::close();
}

bool FixedSizeFile::isSequential() const
{
    return false;
}

qint64 FixedSizeFile::size() const
{
    return m_size;
}

bool FixedSizeFile::atEnd() const
{
    return !isOpen() || pos() >= m_size;
}

bool FixedSizeFile::isUnchanged() const
{
    struct stat st;
    return m_fd >= 0 && !m_short && ::fstat(m_fd, &st) == 0 && st.st_size == m_size;
}

qint64 FixedSizeFile::readData(char* data, qint64 maxSize)
{
    const qint64 offset = pos();
    // With a size of 1000 and the position at 900, a request for 400 becomes 100; at 1000 it
    // becomes 0, the normal end.
    const qint64 wanted = std::min(maxSize, m_size - offset);
    if (wanted <= 0)
        return 0;
    ssize_t got;
    do {
        // The offset is passed each time, so a seek on the device needs no lseek() on the
        // descriptor.
        got = ::pread(m_fd, data, size_t(wanted), offset);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // Shorter than announced: the body could only be other bytes.
        m_short = true;
        setErrorString(got < 0 ? QString::fromLocal8Bit(::strerror(errno)) : QStringLiteral("file shrank"));
        return -1;
    }
    return got;
}

qint64 FixedSizeFile::writeData(const char*, qint64)
{
    return -1;
}

} // namespace Marlin
