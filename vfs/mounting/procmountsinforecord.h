/*
 * Carries one mount as a plain value without setters: ProcMountsInfo alone can fill a record, and
 * a default-made one stands for "no such mount".
 */
#pragma once

#include "marlinvfs_export.h"

#include <QMetaType>
#include <QStringList>

class QDebug;

namespace Marlin {

// One line of the kernel's mount table.
class MARLINVFS_EXPORT ProcMountsInfoRecord
{
public:
    ProcMountsInfoRecord() = default;

    QString fsName() const { return m_fsName; }
    QString fsType() const { return m_fsType; }
    QString mountPoint() const { return m_mountPoint; }
    QStringList mountOptions() const { return m_mountOptions; }

    // The type and the options may be empty; only the source and the mount point are required.
    bool isValid() const { return !m_mountPoint.isEmpty() && !m_fsName.isEmpty(); }

private:
    friend class ProcMountsInfo;
    ProcMountsInfoRecord(const QString& fsName, const QString& fsType, const QString& mountPoint,
                         const QStringList& mountOptions)
        : m_fsName(fsName), m_fsType(fsType), m_mountPoint(mountPoint), m_mountOptions(mountOptions)
    {
    }

    QString m_fsName;
    QString m_fsType;
    QString m_mountPoint;
    QStringList m_mountOptions;
};

MARLINVFS_EXPORT QDebug operator<<(QDebug debug, const ProcMountsInfoRecord& record);

} // namespace Marlin

// Has to stand outside the namespace; it lets records travel in QVariant and queued signals.
Q_DECLARE_METATYPE(Marlin::ProcMountsInfoRecord)
