#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

class QDBusArgument;

namespace Marlin {

struct CifsNotifyEvent;

// One change inside a watched folder, as the kernel reported it: the item's
// name bytes and the SMB file-notify action.
struct DirItemChange
{
    enum Action {
        ItemUnknown = 0,
        ItemAdded = 1,
        ItemRemoved = 2,
        ItemModified = 3,
        ItemRenamedFrom = 4,
        ItemRenamedTo = 5,
    };

    QByteArray name;
    int action = ItemUnknown;

    // The kernel's action code as a change's action: itself for 1 to 5, 0
    // for anything else.
    static int toDirItemAction(int code);
    // The change a kernel record reports: its name up to the first NUL,
    // never past the name field.
    static DirItemChange fromEvent(const CifsNotifyEvent& event);
    // Registers the record and its list with the meta-type system and with
    // D-Bus marshalling, (ayi) and a(ayi).
    static void registerMetaTypes();
};

QDBusArgument& operator<<(QDBusArgument& argument, const DirItemChange& change);
const QDBusArgument& operator>>(const QDBusArgument& argument, DirItemChange& change);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::DirItemChange)
Q_DECLARE_METATYPE(QList<Marlin::DirItemChange>)
