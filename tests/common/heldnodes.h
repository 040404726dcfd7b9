#pragma once

// Nodes held by the test (O_PATH, links not followed), so that the kernel
// keeps them, and FAT, exFAT and other FUSE file systems their numbers,
// however often caches are dropped meanwhile, by this test or by another
// that runs beside it. Nothing of the file system opens them: a held file
// can be removed as any other.

#include "treebytes.h"

#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MarlinTest {

class HeldNodes
{
public:
    HeldNodes() = default;
    ~HeldNodes() { release(); }
    HeldNodes(const HeldNodes&) = delete;
    HeldNodes& operator=(const HeldNodes&) = delete;

    // The node at path; false when there is none.
    bool hold(const QByteArray& path)
    {
        const int fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            m_fds << fd;
        return fd >= 0;
    }

    // The node at path and, a folder, every node below it.
    bool holdTree(const QByteArray& path)
    {
        if (!hold(path))
            return false;
        struct stat st;
        if (::fstat(m_fds.last(), &st) != 0)
            return false;
        bool all = true;
        if (S_ISDIR(st.st_mode)) {
            for (const QByteArray& name : namesIn(path))
                all = holdTree(path + '/' + name) && all;
        }
        return all;
    }

    void release()
    {
        for (const int fd : qAsConst(m_fds))
            ::close(fd);
        m_fds.clear();
    }

private:
    QList<int> m_fds;
};

} // namespace MarlinTest
