/*
 * Carries the record of a moved item over D-Bus and answers the questions asked before it is moved
 * back. takesBack() judges what is at the item's place now, reachFolder() opens a recorded folder
 * only if it still matches, and isGone() tells a missing path from other failures. Folders are
 * handed out as descriptors, so later steps can work on the folder that was checked instead of
 * resolving its path again.
 */
#include "runtime/movebackitem.h"

#include "longpath_p.h"
#include "mounting/fatmounts.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

bool MoveBackItem::operator==(const MoveBackItem& other) const
{
    // The kind is compared separately because the identity's own comparison leaves it out.
    return folder == other.folder && folderDevice == other.folderDevice && folderInode == other.folderInode
        && name == other.name && identity == other.identity && identity.kind == other.identity.kind
        && back == other.back && backDevice == other.backDevice && backInode == other.backInode
        && backName == other.backName && backFolders == other.backFolders;
}

void MoveBackItem::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    // This order is the wire format and must match fromDBusArgument() and the declared signature.
    // Unlike the identity's other fields for the present state, the kind is sent, as takesBack()
    // needs it on the receiving side.
    argument << folder << folderDevice << folderInode << name << identity.device << identity.inode
             << identity.owner << identity.born << identity.generation << identity.kind << back << backDevice
             << backInode << backName << backFolders;
    argument.endStructure();
}

void MoveBackItem::fromDBusArgument(const QDBusArgument& argument)
{
    argument.beginStructure();
    argument >> folder >> folderDevice >> folderInode >> name >> identity.device >> identity.inode
        >> identity.owner >> identity.born >> identity.generation >> identity.kind >> back >> backDevice
        >> backInode >> backName >> backFolders;
    argument.endStructure();
}

bool MoveBackItem::takesBack(const ItemIdentity& recorded, const ItemIdentity& found)
{
    // A null identity means nothing was recorded or found; without this check two null ones would
    // compare as equal.
    if (recorded.isNull() || found.isNull())
        return false;
    // A node of another kind is never the item, also where its inode
    // number came free and was given again.
    if (recorded.kind != 0 && found.kind != recorded.kind)
        return false;
    // Kind is ruled out above, since equality does not look at it. If inode 100 was recorded and
    // 200 is found, this fails, and the last test still accepts a node of the same kind and device
    // that counts as the user's own.
    if (found == recorded)
        return true;
    // Whatever its inode; a record without its kind knows only the item.
    return recorded.kind != 0 && found.device == recorded.device && found.usersOwn;
}

int MoveBackItem::openWithoutLinks(const QByteArray& path)
{
    // The first character is cut off below, so a relative "home" would otherwise be looked up as
    // "ome".
    if (!path.startsWith('/'))
        return -1;
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return -1;
    // The path without its leading slash is resolved from the root descriptor, which is no longer
    // needed once the folder is open.
    const int fd = LongPath::openWithoutLinks(root, path.mid(1), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(root);
    return fd;
}

int MoveBackItem::reachFolder(const QByteArray& path, quint64 device, quint64 inode)
{
    // A failed open skips the checks below and is returned as -1. A different device is refused on
    // every file system; a different inode is let through only on FAT.
    const int fd = openWithoutLinks(path);
    struct stat st;
    // Where the file system numbers its folders anew once the kernel
    // forgets them, the folder at the path on that device.
    if (fd >= 0
        && (::fstat(fd, &st) != 0 || quint64(st.st_dev) != device
            || (quint64(st.st_ino) != inode && !FatMounts::isFat(fd)))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool MoveBackItem::isGone(const QByteArray& path)
{
    struct stat st;
    // ENOTDIR counts as gone because a folder on the way was replaced by something else. Other
    // errors, such as a lack of rights, do not prove absence. As lstat() does not follow a final
    // link, a dangling one still counts as present.
    return ::lstat(path.constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

void MoveBackItem::registerMetaTypes()
{
    qRegisterMetaType<MoveBackItem>("Marlin::MoveBackItem");
    // Makes QtDBus use the stream operators below for this type.
    qDBusRegisterMetaType<MoveBackItem>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const MoveBackItem& item)
{
    item.toDBusArgument(argument);
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MoveBackItem& item)
{
    item.fromDBusArgument(argument);
    return argument;
}

} // namespace Marlin
