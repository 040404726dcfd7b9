#pragma once

#include <QVector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Marlin {

// A descriptor closed when its holder leaves by any way.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // Kept open by the caller.
    int take()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now; the error of the close, 0 when it succeeded.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd = -1;
};

// The node at name in dirFd, held without opening it, a link not followed;
// -1 when there is none. Nothing of its file system sees an open, and the
// kernel keeps a held node, and FAT and exFAT, which number an item anew
// once the kernel forgets it, keep its number.
inline int holdNode(int dirFd, const char* name)
{
    return ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// Descriptors closed together when their holder leaves.
class Descriptors
{
public:
    Descriptors() = default;
    ~Descriptors()
    {
        for (const int fd : qAsConst(m_fds))
            ::close(fd);
    }
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;
    void append(int fd) { m_fds.append(fd); }
    const QVector<int>& fds() const { return m_fds; }

private:
    QVector<int> m_fds;
};

} // namespace Marlin
