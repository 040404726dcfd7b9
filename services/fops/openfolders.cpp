/*
 * Lets the calls on items work relative to open folders, at most four of them kept per thread. A
 * look-up tries the thread's slots first; on a miss the folder is opened, examined through its
 * descriptor and put in the least recently used slot. The look-ups given a base also refuse links
 * below it and a folder other than the expected one, while the open variants pass the slots by and
 * leave the descriptor to the caller. A returned Folder points into a slot, so it holds only until
 * that slot is reused, forgotten or cleared.
 */
#include "openfolders_p.h"

#include "longpath_p.h"
#include "nativepath_p.h"

#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

// A run goes through a source and a target folder at a time; a few more
// keep a move's or a merge's folders apart.
constexpr int slots = 4;

struct Cache
{
    QString paths[slots];
    OpenFolders::Folder folders[slots];
    // The least recently used goes first: never a folder the item at hand
    // has just asked for.
    quint64 used[slots] = {};
    quint64 clock = 0;
    // -2 until first asked for, -1 once opening has failed, else the descriptor.
    int proc = -2;

    // Drops only the slot's share of the descriptor: it stays open while an item still has a copy
    // of held.
    void close(int i)
    {
        folders[i] = OpenFolders::Folder();
        paths[i].clear();
    }
    void clear()
    {
        for (int i = 0; i < slots; ++i)
            close(i);
        if (proc >= 0)
            ::close(proc);
        proc = -2;
    }
    // The folder at path, opened as fd, in place of the least recently
    // used one.
    OpenFolders::Folder* keep(const QString& path, int fd, const struct stat& st, const struct statfs& fs,
                              bool checked)
    {
        // With used at {5, 2, 7, 3} slot 1 goes and gets the next clock value, 8. Equal values
        // give the lowest slot, so a new cache fills from slot 0.
        int i = 0;
        for (int j = 1; j < slots; ++j) {
            if (used[j] < used[i])
                i = j;
        }
        // Also resets what was learned of the old folder (asked, made, noTmpFile, readOnly), which
        // need not be true of the new one.
        close(i);
        used[i] = ++clock;
        paths[i] = path;
        folders[i].fd = fd;
        folders[i].held = std::make_shared<const HeldFolder>(fd);
        folders[i].device = st.st_dev;
        folders[i].inode = st.st_ino;
        folders[i].owner = st.st_uid;
        folders[i].type = fs.f_type;
        folders[i].checked = checked;
        return &folders[i];
    }
    ~Cache() { clear(); }
};

Cache& cache()
{
    // One per thread, so no lock is needed; its destructor closes the folders when the thread
    // ends.
    thread_local Cache own;
    return own;
}

// The folder path below base opened, following no link below base; base
// itself is taken as given. -1 with errno.
int openBelow(const QString& path, const QString& base)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // The slash keeps "/a/bc" from passing as below "/a/b". For "/a/b/c/d" below "/a/b", "c/d" is
    // opened without links.
    const QString top = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (base.isEmpty() || path == base || !path.startsWith(top))
        return LongPath::open(nativePath(path), flags);
    const int baseFd = LongPath::open(nativePath(base), flags);
    if (baseFd < 0)
        return -1;
    const int fd = LongPath::openWithoutLinks(baseFd, nativePath(path.mid(top.size())), flags);
    // close() may change errno, by which callers tell a refusal from other failures.
    const int error = errno;
    ::close(baseFd);
    errno = error;
    return fd;
}

// Device and inode both 0 mean that any folder will do, as does a negative owner.
bool isFolder(int fd, quint64 device, quint64 inode, struct stat* st, qint64 owner = -1)
{
    if (::fstat(fd, st) != 0)
        return false;
    if ((device != 0 || inode != 0) && (quint64(st->st_dev) != device || quint64(st->st_ino) != inode)) {
        errno = ESTALE;
        return false;
    }
    if (owner >= 0 && qint64(st->st_uid) != owner) {
        errno = ESTALE;
        return false;
    }
    return true;
}

QString folderOf(const QString& local)
{
    const int slash = local.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string.
    return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : local.left(slash);
}

} // namespace

OpenFolders::Folder* OpenFolders::get(const QString& path)
{
    Cache& c = cache();
    for (int i = 0; i < slots; ++i) {
        if (c.folders[i].fd >= 0 && c.paths[i] == path) {
            c.used[i] = ++c.clock;
            return &c.folders[i];
        }
    }
    const int fd = LongPath::open(nativePath(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    struct statfs fs;
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0) {
        ::close(fd);
        return nullptr;
    }
    return c.keep(path, fd, st, fs, false);
}

OpenFolders::Folder* OpenFolders::get(const QString& path, const QString& base, quint64 device, quint64 inode,
                                      qint64 owner)
{
    Cache& c = cache();
    for (int i = 0; i < slots; ++i) {
        Folder& folder = c.folders[i];
        if (folder.fd < 0 || c.paths[i] != path)
            continue;
        // Compared with the values recorded at opening, without another fstat.
        if (folder.checked
            && ((device == 0 && inode == 0)
                || (quint64(folder.device) == device && quint64(folder.inode) == inode))
            && (owner < 0 || qint64(folder.owner) == owner)) {
            c.used[i] = ++c.clock;
            return &folder;
        }
        // Opened otherwise, or another folder: looked at anew.
        c.close(i);
    }
    const int fd = openBelow(path, base);
    if (fd < 0)
        return nullptr;
    struct stat st;
    struct statfs fs;
    if (!isFolder(fd, device, inode, &st, owner) || ::fstatfs(fd, &fs) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return c.keep(path, fd, st, fs, true);
}

int OpenFolders::open(const QString& path, const QString& base, quint64 device, quint64 inode, qint64 owner)
{
    const int fd = openBelow(path, base);
    struct stat st;
    if (fd >= 0 && !isFolder(fd, device, inode, &st, owner)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

OpenFolders::Folder* OpenFolders::sourceFolder(const PathAnalyzerPair& pair, const QString& local)
{
    const QString folder = folderOf(local);
    if (folder.isEmpty()) {
        errno = ENOENT;
        return nullptr;
    }
    return get(folder, pair.basePath(), pair.folderDevice(), pair.folderInode());
}

int OpenFolders::openSourceFolder(const PathAnalyzerPair& pair, const QString& local)
{
    const QString folder = folderOf(local);
    if (folder.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    return open(folder, pair.basePath(), pair.folderDevice(), pair.folderInode());
}

void OpenFolders::forget(const QString& path)
{
    Cache& c = cache();
    for (int i = 0; i < slots; ++i) {
        if (c.paths[i] == path)
            c.close(i);
    }
}

int OpenFolders::descriptors()
{
    Cache& c = cache();
    // A failure is remembered as -1 and not tried again before clear(). The cache owns the
    // descriptor, so callers must not close it.
    if (c.proc == -2)
        c.proc = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return c.proc;
}

QString OpenFolders::pathIn(int fd, const QString& name)
{
    // Descriptor 7 and "a" give "/proc/self/fd/7/a", valid only while 7 stays open.
    return QStringLiteral("/proc/self/fd/%1/").arg(fd) + name;
}

void OpenFolders::clear()
{
    cache().clear();
}

} // namespace Marlin
