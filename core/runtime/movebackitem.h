#pragma once

#include "runtime/itemidentity.h"

#include "marlincore_export.h"

#include <QByteArray>
#include <QMetaType>

class QDBusArgument;

namespace Marlin {

// One item that the undo of a move or rename takes back, as the operation
// left it: the folder it is in and its name there, what it is (with its
// kind), and the folder and name it goes back to. Each folder by a path
// without a link and the device and inode it had. Where the move emptied
// and removed the folders the item came from, the folder it goes back to is
// the nearest one left, and the removed ones below it are made again on the
// way. Paths and names are the file system's bytes. Offered as a D-Bus data
// type (ayttayttuxxuayttayay).
class MARLINCORE_EXPORT MoveBackItem
{
public:
    // The results of the service's move back besides 0 (done, with the item
    // and its new place) and -1 (failed): left in place, as what is at its
    // place does not go back as the item (takesBack()) or the folder it is
    // in is another one now, as the folder it goes back to changed, or as
    // nothing is at its place any longer (its name or its folder gone); or
    // left in place as the user cancelled the copy of a move back across
    // file systems, with the number every cancelled job reports.
    enum Result { ItemChanged = -4, BackChanged = -5, ItemGone = -6, Cancelled = 3 };

    QByteArray folder;
    quint64 folderDevice = 0;
    quint64 folderInode = 0;
    QByteArray name;
    ItemIdentity identity;
    QByteArray back;
    quint64 backDevice = 0;
    quint64 backInode = 0;
    QByteArray backName;
    // The folders below back to make again before the item goes into the
    // last of them, '/' between their names; empty when it goes into back.
    QByteArray backFolders;

    bool operator==(const MoveBackItem& other) const;
    bool operator!=(const MoveBackItem& other) const { return !(*this == other); }

    // Whether found, what is at the item's place now, goes back as the
    // item: the item itself, or a node that took its name since where
    // that is of the same kind, on the same file system and the user's
    // own (ItemIdentity::usersOwn). An editor saves a document by writing
    // a new file and renaming it over the name; to the user it is still
    // the document. Another user's node, or a link, fifo or device where a
    // file was, is not the item.
    bool takesBack(const ItemIdentity& found) const { return takesBack(identity, found); }
    static bool takesBack(const ItemIdentity& recorded, const ItemIdentity& found);

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);

    // The folder at the absolute path reached from the root, one name at a
    // time, never through a link: a descriptor (O_PATH) the caller closes,
    // or -1 when a name on the way is a link or no folder.
    static int openWithoutLinks(const QByteArray& path);
    // The same, and only when it is still the folder of that device and
    // inode; on FAT and exFAT, which number their folders anew, the folder
    // at the path on that device.
    static int reachFolder(const QByteArray& path, quint64 device, quint64 inode);
    // Whether nothing is at the absolute path any longer: a name on the way
    // or at its end is missing.
    static bool isGone(const QByteArray& path);

    // Registers MoveBackItem with the meta-type system and its D-Bus
    // operators.
    static void registerMetaTypes();
};

MARLINCORE_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const MoveBackItem& item);
MARLINCORE_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, MoveBackItem& item);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::MoveBackItem)
