#pragma once

#include "marlincore_export.h"

#include <QtGlobal>

namespace Marlin {

// What a file or folder is, as opposed to what was done to it: its device
// and inode, its owner, and what tells it from a later item that gets the
// same inode number once it is gone: its birth time where the file system
// keeps one, else the inode's generation where the file system gives it.
// A rename, a write, a change of rights or of times leaves all of these
// alone, so the item stays itself while the user works with it.
class MARLINCORE_EXPORT ItemIdentity
{
public:
    quint64 device = 0;
    quint64 inode = 0;
    quint32 owner = 0;
    // Nanoseconds since the epoch; -1 where the file system gives none.
    qint64 born = -1;
    // The inode's generation (FS_IOC_GETVERSION), read only where there is
    // no birth time; -1 where there is none either.
    qint64 generation = -1;
    // What kind of node it is: the S_IFMT bits of its mode; 0 where not
    // known. An inode never changes its kind, so the kind is no part of
    // what tells one item from another (==), only of whether another node
    // can stand in for it.
    quint32 kind = 0;

    // How the item may be compared now, read by of(); never part of a
    // record sent or kept. FAT and exFAT number their items anew once the
    // kernel forgets them: there the inode number tells the item only for
    // a while, and a record made earlier is compared by what the file
    // system keeps (kind, name, size, time, what a folder holds).
    bool renumbered = false;
    // The node counts as the user's own: the user's, or, on FAT and exFAT,
    // which keep no owners (every node shows the mount's owner), one in a
    // folder the user may write.
    bool usersOwn = false;

    bool isNull() const { return device == 0 && inode == 0; }
    bool operator==(const ItemIdentity& other) const;
    bool operator!=(const ItemIdentity& other) const { return !(*this == other); }

    // Whether found, read now, is still the item recorded as this: the
    // same identity, or, where the file system renumbers its items, the
    // same device, owner and kind; what else tells the item there is the
    // caller's to compare.
    bool isStill(const ItemIdentity& found) const;

    // What is at name in the folder dirFd, a link not followed; null when
    // nothing is there. An empty name: what dirFd itself is (the user's own
    // there only where it is the user's).
    static ItemIdentity of(int dirFd, const QByteArray& name);
};

} // namespace Marlin
