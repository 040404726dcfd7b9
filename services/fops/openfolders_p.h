#pragma once

#include <QString>

#include "runtime/pathanalyzerpair.h"

#include <cerrno>
#include <memory>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace Marlin {

// A folder a job has opened for its items to name their targets in (see
// pathIn), closed when the job and the last item that uses it have gone.
class HeldFolder
{
public:
    explicit HeldFolder(int fd)
        : m_fd(fd)
    {
    }
    ~HeldFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    int fd() const { return m_fd; }

private:
    const int m_fd;
};

// The folders the items of a run work in, each opened once per run: an
// item's calls name its files relative to them instead of walking the
// whole path each time. Kept per thread; the item runner drops them
// whenever it waits, so a folder replaced between runs is opened anew.
class OpenFolders
{
public:
    struct Folder
    {
        int fd = -1;
        // Owns fd: an item that names files through it (pathIn) keeps it
        // open for as long as it does, whatever becomes of the slot.
        std::shared_ptr<const HeldFolder> held;
        dev_t device = 0;
        ino_t inode = 0;
        uid_t owner = 0;
        // Opened without a link below a job's base.
        bool checked = false;
        __fsword_t type = 0;
        // A file asked for with mode asked was made with mode made here
        // (the umask, or a default ACL, applies); asked is -1 until seen.
        mode_t asked = mode_t(-1);
        mode_t made = 0;
        // O_TMPFILE failed here.
        bool noTmpFile = false;
        // Whether the mount is read-only, -1 until asked.
        int readOnly = -1;
    };

    // The folder at path, opened; null when it cannot be.
    static Folder* get(const QString& path);
    // The folder at path, below base (the folder a job's top-level item is
    // in, taken as given): no link below base is followed, and when device
    // or inode is given, only that folder is taken, and only when it
    // belongs to owner where one is given. Null otherwise, with errno (ELOOP
    // or ENOTDIR for a link on the way, ESTALE for another folder in its
    // place).
    static Folder* get(const QString& path, const QString& base, quint64 device, quint64 inode,
                       qint64 owner = -1);
    // The same, opened afresh for the caller, who closes it; -1 with errno.
    static int open(const QString& path, const QString& base, quint64 device, quint64 inode, qint64 owner = -1);
    // The folder the pair's source (at local) is in, as the last.
    static Folder* sourceFolder(const PathAnalyzerPair& pair, const QString& local);
    // The same, opened for the caller, who closes it; -1 with errno.
    static int openSourceFolder(const PathAnalyzerPair& pair, const QString& local);
    // Whether a failure of the two above is a refusal: the path leads
    // elsewhere than the analysis saw, and nothing is done by the path.
    static bool refused(int error) { return error == ELOOP || error == ENOTDIR || error == ESTALE; }
    static void forget(const QString& path);
    // "/proc/self/fd" opened, or -1: the way to give an unnamed file a name.
    static int descriptors();
    // The path of name in the open folder fd, for the calls that take a
    // path: the kernel reaches the folder through the descriptor, not by
    // the names that led to it, which may lead elsewhere by now.
    static QString pathIn(int fd, const QString& name);
    // Closes every folder of the calling thread.
    static void clear();
};

// Closes the calling thread's folders when it goes, if drop: an item run
// elsewhere than on the item runner, which alone says when a run ends.
class OwnedFolders
{
public:
    explicit OwnedFolders(bool drop)
        : m_drop(drop)
    {
    }
    ~OwnedFolders()
    {
        if (m_drop)
            OpenFolders::clear();
    }
    OwnedFolders(const OwnedFolders&) = delete;
    OwnedFolders& operator=(const OwnedFolders&) = delete;

private:
    const bool m_drop;
};

} // namespace Marlin
