#pragma once

#include "runtime/itemidentity.h"

#include "marlincore_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QVector>

class QDBusArgument;

namespace Marlin {

// One item that the undo of a copy or creation takes away, as the
// operation left it: the folder it is in, by a path without a link and the
// device and inode it had, its name there, what it is, and the state of it
// and of everything in it (TreeReader, of nothing but what the operation
// made); no state for a folder the operation made whose contents the undo
// takes back one by one, which goes only once they left it empty. Paths
// and names are the file system's bytes. Offered as a D-Bus data type
// (ayttayttuxxay).
class MARLINCORE_EXPORT MadeItem
{
public:
    QByteArray folder;
    quint64 folderDevice = 0;
    quint64 folderInode = 0;
    QByteArray name;
    ItemIdentity identity;
    QByteArray state;

    bool operator==(const MadeItem& other) const;
    bool operator!=(const MadeItem& other) const { return !(*this == other); }

    // An absolute folder and a name that is one name of it, not "." or
    // "..": anything else names no item a removal may touch.
    bool isWellFormed() const;
    QByteArray path() const;

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);

    // Registers MadeItem and QVector<MadeItem> with the meta-type system
    // and their D-Bus operators.
    static void registerMetaTypes();
};

MARLINCORE_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const MadeItem& item);
MARLINCORE_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, MadeItem& item);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::MadeItem)
