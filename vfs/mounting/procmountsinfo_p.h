#pragma once

#include "marlinvfs_export.h"
#include "mounting/procmountsinforecord.h"

#include <QList>
#include <QMap>
#include <QPair>

template<typename T>
class QFutureWatcher;

namespace Marlin {

class ProcMountsInfo;

struct ProcMountsInfoScanResult
{
    QList<ProcMountsInfoRecord> records;
    QMap<QString, ProcMountsInfoRecord> recordsByMountPoint;
    QList<ProcMountsInfoRecord> removed;
    QList<QPair<ProcMountsInfoRecord, ProcMountsInfoRecord>> changed;
    QList<ProcMountsInfoRecord> added;
};

// Exported for the tests, which scan fixture tables.
class MARLINVFS_EXPORT ProcMountsInfoPrivate
{
public:
    // Reads a table in fstab format; runs on a pool thread and touches no
    // state of the object.
    static ProcMountsInfoScanResult scanRecords(const QByteArray& fileName,
                                                const QList<ProcMountsInfoRecord>& previous);
    // The valid records of a table's text, in order. Lines of any length are
    // read whole; a line holding a NUL byte is damaged and gives no record.
    static QList<ProcMountsInfoRecord> parseTable(const QByteArray& table);
    // Differences are positional: from the first disagreement on, the rest
    // of the old list is removed and the rest of the new one added.
    static ProcMountsInfoScanResult compareRecords(const QList<ProcMountsInfoRecord>& previous,
                                                   const QList<ProcMountsInfoRecord>& current);

    ProcMountsInfo* q = nullptr;
    QFutureWatcher<ProcMountsInfoScanResult>* pending = nullptr;
    QList<ProcMountsInfoRecord> records;
    QMap<QString, ProcMountsInfoRecord> recordsByMountPoint;
};

} // namespace Marlin
