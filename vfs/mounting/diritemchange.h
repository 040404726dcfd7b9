/*
 * Describes one folder change as it crosses D-Bus, with the streaming operators and the metatypes
 * for one change and a list.
 */
#pragma once

#include "marlinvfs_export.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

class QDBusArgument;

namespace Marlin {

// One change in a folder watched by the SMB watcher service.
struct MARLINVFS_EXPORT DirItemChange
{
    enum Action {
        ItemOther = 0,
        ItemAdded = 1,
        ItemRemoved = 2,
        ItemModified = 3,
        ItemRenamedFrom = 4,
        ItemRenamedTo = 5,
    };

    // Raw bytes, so no text encoding is assumed.
    QByteArray name;
    // An int, so reading accepts values outside Action too.
    int action = ItemOther;
};

MARLINVFS_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const DirItemChange& change);
MARLINVFS_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument,
                                                 DirItemChange& change);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::DirItemChange)
Q_DECLARE_METATYPE(QList<Marlin::DirItemChange>)
