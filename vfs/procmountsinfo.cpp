/*
 * Keeps a copy of the kernel's mount table and signals how it differs from the copy before. The
 * constructor runs the first scan and waits for it; later scans start when the socket notifier
 * fires and end in scanFinished() through a future watcher. The scan itself works on a copy of the
 * known records and returns its result by value, so it touches no member state. Only
 * scanFinished() replaces the stored records, and it then emits the signals.
 */
#include "procmountsinfo.h"
#include "procmountsinfo_p.h"

#include <QDebug>
#include <QFile>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>

#include <mntent.h>
#include <stdio.h>

namespace Marlin {

namespace {

const char mountsPath[] = "/proc/mounts";

QString fromLocal(const char* text)
{
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

QDebug operator<<(QDebug debug, const ProcMountsInfoRecord& record)
{
    QDebugStateSaver saver(debug);
    debug.nospace();
    if (!record.isValid()) {
        debug << "Marlin::ProcMountsInfoRecord(Invalid)";
        return debug;
    }
    debug << "Marlin::ProcMountsInfoRecord(" << record.fsName() << ", " << record.fsType() << ", "
          << record.mountPoint() << ", " << record.mountOptions().join(QLatin1Char(',')) << ")";
    return debug;
}

ProcMountsInfoScanResult ProcMountsInfoPrivate::scanRecords(
    const QByteArray& fileName, const QList<ProcMountsInfoRecord>& previous)
{
    QList<ProcMountsInfoRecord> current;
    // If the table cannot be opened, the current list stays empty and the comparison lists every
    // previous record as removed.
    if (FILE* table = setmntent(fileName.constData(), "r")) {
        struct mntent entry;
        char buffer[1024];
        while (getmntent_r(table, &entry, buffer, sizeof buffer)) {
            // The entry's strings point into the buffer, which the next getmntent_r() call
            // overwrites; the record holds decoded copies.
            const ProcMountsInfoRecord record = ProcMountsInfo::record(&entry);
            if (record.isValid())
                current.append(record);
        }
        endmntent(table);
    }
    return compareRecords(previous, current);
}

ProcMountsInfoScanResult ProcMountsInfoPrivate::compareRecords(
    const QList<ProcMountsInfoRecord>& previous, const QList<ProcMountsInfoRecord>& current)
{
    ProcMountsInfoScanResult result;
    result.records = current;
    // Where several mounts share a mount point, the last one in the table replaces the earlier
    // ones, so find() returns that one.
    for (const ProcMountsInfoRecord& record : current)
        result.recordsByMountPoint.insert(record.mountPoint(), record);
    // The lists are compared position by position up to the first different mount. Everything
    // after it counts as removed and added: A, B, C followed by A, C stops at i = 1 and gives
    // removed B, C and added C, although C was mounted all along.
    int i = 0;
    for (; i < previous.size() && i < current.size(); ++i) {
        const ProcMountsInfoRecord& from = previous.at(i);
        const ProcMountsInfoRecord& to = current.at(i);
        if (from.mountPoint() != to.mountPoint() || from.fsName() != to.fsName())
            break;
        if (from.mountOptions() != to.mountOptions())
            result.changed.append(qMakePair(from, to));
    }
    result.removed = previous.mid(i);
    result.added = current.mid(i);
    return result;
}

ProcMountsInfo* ProcMountsInfo::ptr()
{
    static ProcMountsInfo instance;
    return &instance;
}

ProcMountsInfo::ProcMountsInfo(QObject* parent)
    : QObject(parent)
    , d(new ProcMountsInfoPrivate)
{
    qRegisterMetaType<Marlin::ProcMountsInfoRecord>();
    d->q = this;
    // The file stays open as long as this object, because the notifier watches its descriptor. If
    // it cannot be opened, nothing is scanned and the records stay empty.
    auto* file = new QFile(QString::fromLatin1(mountsPath), this);
    if (!file->open(QIODevice::ReadOnly))
        return;
    scanMounts(false);
    // The kernel flags the open table as exceptional when it changes.
    auto* notifier = new QSocketNotifier(file->handle(), QSocketNotifier::Exception, this);
    // The empty qOverload picks the scanMounts() without parameters, which scans without blocking.
    connect(notifier, &QSocketNotifier::activated, this, qOverload<>(&ProcMountsInfo::scanMounts));
}

ProcMountsInfo::~ProcMountsInfo()
{
    delete d;
}

QList<ProcMountsInfoRecord> ProcMountsInfo::records() const
{
    return d->records;
}

ProcMountsInfoRecord ProcMountsInfo::find(const QString& mountPoint, const QString& fsName) const
{
    const auto it = d->recordsByMountPoint.constFind(mountPoint);
    if (it == d->recordsByMountPoint.constEnd())
        return ProcMountsInfoRecord();
    // An empty name accepts whatever is mounted there.
    if (!fsName.isEmpty() && it->fsName() != fsName)
        return ProcMountsInfoRecord();
    return *it;
}

QList<ProcMountsInfoRecord> ProcMountsInfo::recordsForFsTypes(const QStringList& names) const
{
    QList<ProcMountsInfoRecord> result;
    for (const ProcMountsInfoRecord& record : qAsConst(d->records)) {
        if (names.contains(record.fsName()))
            result.append(record);
    }
    return result;
}

ProcMountsInfoRecord ProcMountsInfo::record(const struct mntent* entry)
{
    return ProcMountsInfoRecord(fromLocal(entry->mnt_fsname), fromLocal(entry->mnt_type),
                                fromLocal(entry->mnt_dir),
                                fromLocal(entry->mnt_opts).split(QLatin1Char(','),
                                                                  Qt::SkipEmptyParts));
}

void ProcMountsInfo::scanMounts()
{
    scanMounts(true);
}

void ProcMountsInfo::scanMounts(bool asynchronously)
{
    if (d->pending) {
        // Superseded: its result is never applied.
        disconnect(d->pending, nullptr, this, nullptr);
        d->pending->deleteLater();
        d->pending = nullptr;
    }
    // A dropped scan never updated the stored records, so this comparison still starts from the
    // last state that was signalled and loses no change.
    const QFuture<ProcMountsInfoScanResult> future =
        QtConcurrent::run(&ProcMountsInfoPrivate::scanRecords, QByteArray(mountsPath), d->records);
    d->pending = new QFutureWatcher<ProcMountsInfoScanResult>(this);
    if (asynchronously) {
        // Connected before the future is set, so that a scan which finishes at once is still
        // noticed.
        connect(d->pending, &QFutureWatcherBase::finished, this, &ProcMountsInfo::scanFinished);
        d->pending->setFuture(future);
        return;
    }
    // Here the finished signal is not connected; the direct call below applies the result instead.
    d->pending->setFuture(future);
    d->pending->waitForFinished();
    scanFinished();
}

void ProcMountsInfo::scanFinished()
{
    if (!d->pending)
        return;
    const ProcMountsInfoScanResult result = d->pending->result();
    d->pending->deleteLater();
    d->pending = nullptr;
    // Both stores are replaced before any signal goes out, so a slot that calls records() or
    // find() sees the new table.
    d->records = result.records;
    d->recordsByMountPoint = result.recordsByMountPoint;
    for (const ProcMountsInfoRecord& record : result.removed)
        Q_EMIT recordRemoved(record);
    for (const auto& pair : result.changed)
        Q_EMIT recordChanged(pair.first, pair.second);
    for (const ProcMountsInfoRecord& record : result.added)
        Q_EMIT recordAdded(record);
}

} // namespace Marlin
