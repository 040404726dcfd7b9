#pragma once

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Marlin {

// Paths of any length for the system calls. The kernel looks up at most
// PATH_MAX bytes in one call; a tree may be deeper than that. A longer
// path's folder is opened a part at a time, each part looked up as it would
// be in the whole path (links on the way are followed, as they would be),
// and the last name is given relative to it. A shorter path is given as it
// is, at no cost.
namespace LongPath {

// Whether the kernel takes the path in one call.
inline bool fits(const QByteArray& path)
{
    return path.size() < PATH_MAX;
}

// The first length bytes of path opened a part of less than PATH_MAX bytes
// at a time, each part cut after a whole name: openPart(dir, part, last)
// opens one part relative to dir (AT_FDCWD first for a relative path) and
// returns its descriptor, or -1 with errno. The last part's descriptor, or
// -1 with errno.
template <typename OpenPart>
int openInParts(const QByteArray& path, int length, const OpenPart& openPart)
{
    int at = AT_FDCWD;
    int start = 0;
    if (length > 0 && path.at(0) == '/') {
        at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at < 0)
            return -1;
        while (start < length && path.at(start) == '/')
            ++start;
    }
    while (start < length) {
        int end = length;
        if (end - start >= PATH_MAX) {
            // Cut after a whole name.
            end = path.lastIndexOf('/', start + PATH_MAX - 1);
            if (end <= start) {
                if (at >= 0)
                    ::close(at);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const QByteArray part = path.mid(start, end - start);
        const int next = openPart(at, part.constData(), end == length);
        const int error = errno;
        if (at >= 0)
            ::close(at);
        errno = error;
        if (next < 0)
            return -1;
        at = next;
        start = end;
        while (start < length && path.at(start) == '/')
            ++start;
    }
    // "/" alone, or a relative path of no name.
    return at == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC) : at;
}

// A name in a folder the process holds open, as "/proc/self/fd/N/NAME"
// names it (the folder itself as "/proc/self/fd/N", which is N's "."): the
// descriptor and the offset of the name, which the *at calls take straight
// instead of the kernel going through /proc for each. False for any other
// path.
inline bool inHeldFolder(const QByteArray& path, int* fd, int* offset)
{
    static constexpr char prefix[] = "/proc/self/fd/";
    constexpr int prefixSize = int(sizeof prefix) - 1;
    if (!path.startsWith(prefix))
        return false;
    int i = prefixSize;
    long number = 0;
    while (i < path.size() && path.at(i) >= '0' && path.at(i) <= '9' && number < INT_MAX / 10)
        number = number * 10 + (path.at(i++) - '0');
    if (i == prefixSize || (i < path.size() && path.at(i) != '/') || path.indexOf('/', i + 1) >= 0)
        return false;
    *fd = int(number);
    *offset = i + 1 < path.size() ? i + 1 : -1;
    return true;
}

// open() of a path of any length.
inline int open(const QByteArray& path, int flags, mode_t mode = 0)
{
    int held = -1;
    int offset = 0;
    if (inHeldFolder(path, &held, &offset))
        return ::openat(held, offset < 0 ? "." : path.constData() + offset, flags, mode);
    if (fits(path))
        return ::open(path.constData(), flags, mode);
    return openInParts(path, path.size(), [flags, mode](int dir, const char* part, bool last) {
        return last ? ::openat(dir, part, flags, mode) : ::openat(dir, part, O_PATH | O_DIRECTORY | O_CLOEXEC);
    });
}

// The object at relative below the open folder dir, reached without
// following a link anywhere on the way or at its end (a link there gives
// ELOOP or ENOTDIR): in one call where the kernel has openat2, in parts
// for a path longer than one call takes, else a name at a time. flags as
// for open(); the descriptor, or -1 with errno.
inline int openWithoutLinks(int dir, const QByteArray& relative, int flags)
{
    if (relative.isEmpty())
        return ::openat(dir, ".", flags | O_NOFOLLOW);
    struct open_how how = {};
    how.flags = unsigned(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // Each part without a link, from dir for the first.
    const auto openPart = [dir, &how](int at, const char* part, bool last) {
        struct open_how passing = how;
        if (!last)
            passing.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        return int(::syscall(SYS_openat2, at == AT_FDCWD ? dir : at, part, &passing, sizeof passing));
    };
    int fd = fits(relative) ? openPart(AT_FDCWD, relative.constData(), true)
                            : openInParts(relative, relative.size(), openPart);
    if (fd >= 0 || errno != ENOSYS)
        return fd;
    // One name at a time where the kernel has no such call.
    const QList<QByteArray> names = relative.split('/');
    fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    for (int i = 0; fd >= 0 && i < names.size(); ++i) {
        if (names.at(i).isEmpty())
            continue;
        const bool last = [&] {
            for (int j = i + 1; j < names.size(); ++j) {
                if (!names.at(j).isEmpty())
                    return false;
            }
            return true;
        }();
        const int next = ::openat(fd, names.at(i).constData(),
                                  (last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW);
        const int error = errno;
        ::close(fd);
        fd = next;
        errno = error;
    }
    return fd;
}

// A path as a folder and a name for the *at calls.
class At
{
public:
    explicit At(const QByteArray& path)
        : m_path(path)
    {
        int held = -1;
        if (inHeldFolder(path, &held, &m_offset)) {
            m_dir = held;
            if (m_offset < 0) {
                m_path = QByteArrayLiteral(".");
                m_offset = 0;
            }
            return;
        }
        if (fits(path))
            return;
        const int slash = path.lastIndexOf('/');
        m_offset = slash + 1;
        if (slash < 0) {
            // One name longer than any.
            errno = ENAMETOOLONG;
        } else if (slash == 0) {
            m_fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        } else {
            m_fd = openInParts(path, slash, [](int dir, const char* part, bool) {
                return ::openat(dir, part, O_PATH | O_DIRECTORY | O_CLOEXEC);
            });
        }
        m_dir = m_fd;
    }
    ~At()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    At(const At&) = delete;
    At& operator=(const At&) = delete;

    // AT_FDCWD for a short path; -1 when a long path's folder could not be
    // opened, with errno as the opening left it.
    int dir() const { return m_dir; }
    const char* name() const { return m_path.constData() + m_offset; }
    bool isValid() const { return m_dir != -1; }

private:
    QByteArray m_path;
    int m_dir = AT_FDCWD;
    int m_fd = -1;
    int m_offset = 0;
};

inline int lstat(const QByteArray& path, struct stat* st)
{
    const At at(path);
    return at.isValid() ? ::fstatat(at.dir(), at.name(), st, AT_SYMLINK_NOFOLLOW) : -1;
}

inline int stat(const QByteArray& path, struct stat* st)
{
    const At at(path);
    return at.isValid() ? ::fstatat(at.dir(), at.name(), st, 0) : -1;
}

inline int unlink(const QByteArray& path)
{
    const At at(path);
    return at.isValid() ? ::unlinkat(at.dir(), at.name(), 0) : -1;
}

inline int mkdir(const QByteArray& path, mode_t mode)
{
    const At at(path);
    return at.isValid() ? ::mkdirat(at.dir(), at.name(), mode) : -1;
}

inline int utimens(const QByteArray& path, const struct timespec times[2], int flags)
{
    const At at(path);
    return at.isValid() ? ::utimensat(at.dir(), at.name(), times, flags) : -1;
}

// renameat2 from the name in fromDir (AT_FDCWD: a path of any length) to
// the path to.
inline int renameFrom(int fromDir, const QByteArray& from, const QByteArray& to, unsigned int flags = 0)
{
    const At source(fromDir == AT_FDCWD ? from : QByteArray());
    const At target(to);
    if ((fromDir == AT_FDCWD && !source.isValid()) || !target.isValid())
        return -1;
    return ::renameat2(fromDir == AT_FDCWD ? source.dir() : fromDir,
                       fromDir == AT_FDCWD ? source.name() : from.constData(), target.dir(), target.name(), flags);
}

inline int rename(const QByteArray& from, const QByteArray& to, unsigned int flags = 0)
{
    return renameFrom(AT_FDCWD, from, to, flags);
}

// renameFrom without replacing anything named to (errno EEXIST then). A
// file system without the flag (a FUSE one may lack it) gets the new name
// first as a link, which a name that appeared refuses, then loses the old
// one: where that fails, *oldNameKept says so and both names stay. Where
// it takes no links either (folders), a look just before a plain rename.
inline int renameNoReplaceFrom(int fromDir, const QByteArray& from, const QByteArray& to,
                               bool* oldNameKept = nullptr)
{
    if (oldNameKept)
        *oldNameKept = false;
    if (renameFrom(fromDir, from, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    const At source(fromDir == AT_FDCWD ? from : QByteArray());
    const At target(to);
    if ((fromDir == AT_FDCWD && !source.isValid()) || !target.isValid())
        return -1;
    const int dir = fromDir == AT_FDCWD ? source.dir() : fromDir;
    const char* name = fromDir == AT_FDCWD ? source.name() : from.constData();
    if (::linkat(dir, name, target.dir(), target.name(), 0) == 0) {
        if (::unlinkat(dir, name, 0) != 0 && oldNameKept)
            *oldNameKept = true;
        return 0;
    }
    if (errno == EEXIST || errno == ENOENT)
        return -1;
    struct stat there;
    if (::fstatat(target.dir(), target.name(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(dir, name, target.dir(), target.name());
}

// The folder and its missing parents, as QDir::mkpath makes them.
inline bool makePath(const QByteArray& path)
{
    if (path.isEmpty())
        return false;
    if (LongPath::mkdir(path, 0777) == 0)
        return true;
    struct stat st;
    if (errno == EEXIST)
        return LongPath::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    if (errno != ENOENT)
        return false;
    int slash = path.size() - 1;
    while (slash > 0 && path.at(slash) == '/')
        --slash;
    slash = path.lastIndexOf('/', slash);
    if (slash <= 0)
        return false;
    if (!makePath(path.left(slash)))
        return false;
    if (LongPath::mkdir(path, 0777) == 0)
        return true;
    return errno == EEXIST && LongPath::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace LongPath

} // namespace Marlin
