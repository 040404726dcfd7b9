#pragma once

#include "marlincore_export.h"

#include <QByteArray>
#include <QtGlobal>

namespace Marlin {

class TreeReader;

// What makes a file or folder the one an operation left, beyond its device
// and inode, which a file made after it was removed may get again: its
// owner, its change time (a new file has its own; a rename, a write or a
// change of rights sets it anew), its birth time where the file system
// keeps one, and of a folder the state of its whole tree.
class MARLINCORE_EXPORT ItemIdentity
{
public:
    quint64 device = 0;
    quint64 inode = 0;
    quint32 owner = 0;
    // Nanoseconds since the epoch.
    qint64 changed = 0;
    // Nanoseconds since the epoch; -1 where the file system gives none.
    qint64 born = -1;
    // Of a folder, its tree's state (see TreeReader); empty otherwise.
    QByteArray tree;

    bool isNull() const { return device == 0 && inode == 0; }
    bool operator==(const ItemIdentity& other) const;
    bool operator!=(const ItemIdentity& other) const { return !(*this == other); }
    // The same file or folder, whatever happened to it since: device,
    // inode, owner and birth time, which a rename of it leaves alone.
    bool sameNode(const ItemIdentity& other) const;

    // What is at name in the folder dirFd, a link not followed; null when
    // nothing is there. An empty name: what dirFd itself is. A folder's tree is read with reader when there is
    // one (the tree stays empty when the reader's budget ran out).
    static ItemIdentity of(int dirFd, const QByteArray& name, TreeReader* reader = nullptr);
};

} // namespace Marlin
