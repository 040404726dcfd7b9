#include "runtime/itemidentity.h"

#include "runtime/treereader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Marlin {

namespace {

qint64 nanoseconds(const struct statx_timestamp& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool ItemIdentity::operator==(const ItemIdentity& other) const
{
    return sameNode(other) && changed == other.changed && tree == other.tree;
}

bool ItemIdentity::sameNode(const ItemIdentity& other) const
{
    return device == other.device && inode == other.inode && owner == other.owner && born == other.born;
}

ItemIdentity ItemIdentity::of(int dirFd, const QByteArray& name, TreeReader* reader)
{
    ItemIdentity identity;
    struct statx sx;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.isEmpty() ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name.constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return identity;
    identity.device = quint64(::makedev(sx.stx_dev_major, sx.stx_dev_minor));
    identity.inode = sx.stx_ino;
    identity.owner = sx.stx_uid;
    identity.changed = nanoseconds(sx.stx_ctime);
    if (sx.stx_mask & STATX_BTIME)
        identity.born = nanoseconds(sx.stx_btime);
    if (reader && S_ISDIR(sx.stx_mode) && !name.isEmpty()) {
        // Another item at the name by now is not this one's tree.
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != sx.stx_ino)
            return ItemIdentity();
        identity.tree = reader->read(dirFd, name, st, QByteArray(), {}).state;
    }
    return identity;
}

} // namespace Marlin
