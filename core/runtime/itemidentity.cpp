#include "runtime/itemidentity.h"

#include "mounting/fatmounts.h"

#include <QByteArray>

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Marlin {

namespace {

// The generation of the inode at name, when it is still the one of that
// device and inode number; -1 when the file system keeps none. Only files
// and folders are opened: opening a device or a fifo can act on it.
qint64 generationOf(int dirFd, const QByteArray& name, const struct statx& sx)
{
    const int kind = sx.stx_mode & S_IFMT;
    if (kind != S_IFREG && kind != S_IFDIR)
        return -1;
    int fd = dirFd;
    if (!name.isEmpty()) {
        const int flags = (kind == S_IFDIR ? O_DIRECTORY : O_NONBLOCK) | O_RDONLY | O_NOFOLLOW | O_NOCTTY
            | O_NOATIME | O_CLOEXEC;
        fd = ::openat(dirFd, name.constData(), flags);
        // O_NOATIME is the owner's alone.
        if (fd < 0 && errno == EPERM)
            fd = ::openat(dirFd, name.constData(), flags & ~O_NOATIME);
        if (fd < 0)
            return -1;
    }
    qint64 generation = -1;
    struct stat st;
    int version = 0;
    if (::fstat(fd, &st) == 0 && st.st_ino == sx.stx_ino
        && st.st_dev == ::makedev(sx.stx_dev_major, sx.stx_dev_minor) && ::ioctl(fd, FS_IOC_GETVERSION, &version) == 0)
        generation = quint32(version);
    if (fd != dirFd)
        ::close(fd);
    return generation;
}

// Whether the user may write the folder that holds name in dirFd (dirFd
// itself for a plain name, the folder of a path, the parent of dirFd for
// none).
bool mayWriteFolder(int dirFd, const QByteArray& name)
{
    const int slash = name.lastIndexOf('/');
    const QByteArray folder = name.isEmpty() ? QByteArray("..")
        : slash < 0                          ? QByteArray(".")
        : slash == 0                         ? QByteArray("/")
                                             : name.left(slash);
    return ::faccessat(dirFd, folder.constData(), W_OK, AT_EACCESS) == 0;
}

} // namespace

bool ItemIdentity::operator==(const ItemIdentity& other) const
{
    return device == other.device && inode == other.inode && owner == other.owner && born == other.born
        && generation == other.generation;
}

bool ItemIdentity::isStill(const ItemIdentity& found) const
{
    if (isNull() || found.isNull())
        return false;
    if (!found.renumbered)
        return found == *this;
    return found.device == device && found.owner == owner && (kind == 0 || found.kind == kind);
}

ItemIdentity ItemIdentity::of(int dirFd, const QByteArray& name)
{
    ItemIdentity identity;
    struct statx sx;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.isEmpty() ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name.constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return identity;
    identity.device = quint64(::makedev(sx.stx_dev_major, sx.stx_dev_minor));
    identity.inode = sx.stx_ino;
    identity.owner = sx.stx_uid;
    identity.kind = sx.stx_mode & S_IFMT;
    if (sx.stx_mask & STATX_BTIME)
        identity.born = qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    else
        identity.generation = generationOf(dirFd, name, sx);
    identity.renumbered = FatMounts::isFat(dirFd, name, identity.device);
    identity.usersOwn = identity.owner == ::geteuid() || (identity.renumbered && mayWriteFolder(dirFd, name));
    return identity;
}

} // namespace Marlin
