#pragma once

#include "marlinvfs_export.h"

#include <QMap>
#include <QMetaType>
#include <QString>

class QDBusArgument;

namespace Marlin {

// One archive mounted by the VFS service.
struct MARLINVFS_EXPORT ArchiveMount
{
    QString mountPath;
    bool readOnly = false;
};

// Archive path to its mount, ordered by archive path.
using ArchiveMounts = QMap<QString, ArchiveMount>;

MARLINVFS_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const ArchiveMount& mount);
MARLINVFS_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, ArchiveMount& mount);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::ArchiveMount)
Q_DECLARE_METATYPE(Marlin::ArchiveMounts)
