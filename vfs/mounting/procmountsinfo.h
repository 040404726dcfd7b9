#pragma once

#include "marlinvfs_export.h"
#include "mounting/procmountsinforecord.h"

#include <QList>
#include <QObject>

struct mntent;

namespace Marlin {

class ProcMountsInfoPrivate;

// The process-wide snapshot of /proc/mounts. Rescans on a pool thread when
// the kernel reports a change and reports the differences as signals.
class MARLINVFS_EXPORT ProcMountsInfo : public QObject
{
    Q_OBJECT
public:
    // The first call blocks until the first scan has completed.
    static ProcMountsInfo* ptr();

    explicit ProcMountsInfo(QObject* parent = nullptr);
    ~ProcMountsInfo() override;

    QList<ProcMountsInfoRecord> records() const;
    // The last record at the mount point; with fsName non-empty its source
    // must match too. An invalid record when there is none.
    ProcMountsInfoRecord find(const QString& mountPoint, const QString& fsName = QString()) const;
    // The records whose source (not type) is one of names.
    QList<ProcMountsInfoRecord> recordsForFsTypes(const QStringList& names) const;

    static ProcMountsInfoRecord record(const struct mntent* entry);

Q_SIGNALS:
    void recordRemoved(const Marlin::ProcMountsInfoRecord& record);
    void recordChanged(const Marlin::ProcMountsInfoRecord& from,
                       const Marlin::ProcMountsInfoRecord& to);
    void recordAdded(const Marlin::ProcMountsInfoRecord& record);

public Q_SLOTS:
    void scanMounts(bool asynchronously);
    void scanMounts();
    void scanFinished();

private:
    Q_DISABLE_COPY(ProcMountsInfo)
    ProcMountsInfoPrivate* const d;
};

} // namespace Marlin
