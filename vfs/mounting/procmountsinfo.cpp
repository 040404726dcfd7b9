/*
 * Keeps a parsed copy of the mount table and reports how it differs from the copy before. The
 * constructor waits for a first scan, then a notifier on the open table calls scanMounts() for
 * each change. A scan reads, parses and compares on a pool thread, working on its arguments alone;
 * scanFinished() then stores the result in the object and emits the signals. At most one scan is
 * pending, and a newer one replaces it.
 */
#include "mounting/procmountsinfo.h"
#include "mounting/procmountsinfo_p.h"

#include <QDebug>
#include <QFile>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>

#include <errno.h>
#include <fcntl.h>
#include <mntent.h>
#include <string.h>
#include <unistd.h>

namespace Marlin {

namespace {

const char mountsPath[] = "/proc/mounts";

QString fromLocal(const char* text)
{
    // A null field becomes a null string, so record() accepts an entry that is only partly filled.
    return text ? QString::fromLocal8Bit(text) : QString();
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Undoes the table's octal escapes of blank, tab, newline and backslash;
// other backslashes stay as they are.
QByteArray unescaped(const char* begin, const char* end)
{
    QByteArray result;
    // Decoding only shortens the text, so the input length is enough.
    result.reserve(int(end - begin));
    for (const char* p = begin; p < end; ++p) {
        // A backslash and three digits must fit before the end of the field. "/mnt/My\040Disk"
        // becomes "/mnt/My Disk"; the loop's own step skips the fourth character.
        if (*p == '\\' && end - p >= 4) {
            const QByteArray code(p + 1, 3);
            const char decoded = code == "040" ? ' '
                : code == "011"                ? '\t'
                : code == "012"                ? '\n'
                : code == "134"                ? '\\'
                                               : '\0';
            if (decoded) {
                result.append(decoded);
                p += 3;
                continue;
            }
        }
        // A doubled backslash gives one, and the second is consumed with it so that it cannot
        // start an escape: "\\040" becomes the five characters "\040"'s backslash and digits, not
        // a blank.
        if (*p == '\\' && end - p >= 2 && p[1] == '\\') {
            result.append('\\');
            ++p;
            continue;
        }
        result.append(*p);
    }
    return result;
}

// One line of the table: source, mount point, type and options separated by
// blanks or tabs; blank lines and comments give an invalid record.
ProcMountsInfoRecord parseLine(const char* begin, const char* end)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    if (begin == end || *begin == '#')
        return ProcMountsInfoRecord();
    QByteArray fields[4];
    const char* p = begin;
    // Missing fields come out empty: a line with just "proc" has no mount point and so gives an
    // invalid record. Whatever follows the fourth field is ignored.
    for (QByteArray& field : fields) {
        while (p < end && isBlank(*p))
            ++p;
        const char* fieldEnd = p;
        while (fieldEnd < end && !isBlank(*fieldEnd))
            ++fieldEnd;
        field = unescaped(p, fieldEnd);
        p = fieldEnd;
    }
    // The entry only points into the fields' buffers, which live until the return; record() copies
    // the texts into strings of its own.
    struct mntent entry = {};
    entry.mnt_fsname = fields[0].data();
    entry.mnt_dir = fields[1].data();
    entry.mnt_type = fields[2].data();
    entry.mnt_opts = fields[3].data();
    return ProcMountsInfo::record(&entry);
}

// The whole table, however long its lines; complete is false when reading
// broke off before the end.
QByteArray readTable(const QByteArray& fileName, bool* complete)
{
    *complete = false;
    QByteArray table;
    const int fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return table;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the table, a negative count a failed read. What was read before a
        // failure is still returned.
        if (n <= 0) {
            *complete = n == 0;
            break;
        }
        table.append(chunk, int(n));
    }
    ::close(fd);
    return table;
}

} // namespace

QDebug operator<<(QDebug debug, const ProcMountsInfoRecord& record)
{
    // Restores the caller's spacing settings on return, after nospace() has changed them.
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
    bool complete = false;
    const QByteArray table = readTable(fileName, &complete);
    // For a broken read without a newline, lastIndexOf() gives -1 and left(0) an empty table. A
    // complete table may end without a newline and keeps its last line.
    if (complete) {
        current = parseTable(table);
    } else {
        // A read that broke off leaves a cut last line: only whole lines count.
        current = parseTable(table.left(table.lastIndexOf('\n') + 1));
    }
    return compareRecords(previous, current);
}

QList<ProcMountsInfoRecord> ProcMountsInfoPrivate::parseTable(const QByteArray& table)
{
    QList<ProcMountsInfoRecord> records;
    const char* const end = table.constData() + table.size();
    for (const char* line = table.constData(); line < end;) {
        const char* lineEnd = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
        if (!lineEnd)
            lineEnd = end;
        // The kernel escapes every byte that could break a line; a NUL is
        // left only by a damaged table.
        if (!memchr(line, '\0', size_t(lineEnd - line))) {
            const ProcMountsInfoRecord record = parseLine(line, lineEnd);
            if (record.isValid())
                records.append(record);
        }
        // After a last line without a newline this is end + 1, which also ends the loop.
        line = lineEnd + 1;
    }
    return records;
}

ProcMountsInfoScanResult ProcMountsInfoPrivate::compareRecords(
    const QList<ProcMountsInfoRecord>& previous, const QList<ProcMountsInfoRecord>& current)
{
    ProcMountsInfoScanResult result;
    result.records = current;
    // A later record replaces an earlier one with the same mount point, so the map holds the mount
    // that lies on top.
    for (const ProcMountsInfoRecord& record : current)
        result.recordsByMountPoint.insert(record.mountPoint(), record);
    int i = 0;
    // With A, B, C before and A, C now, the loop stops at index 1: B and C are removed and C is
    // added again. Option changes are collected only up to that point.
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
    // The object belongs to the thread that calls first, and that thread's event loop has to run
    // for later changes to be noticed.
    static ProcMountsInfo instance;
    return &instance;
}

ProcMountsInfo::ProcMountsInfo(QObject* parent)
    : QObject(parent)
    , d(new ProcMountsInfoPrivate)
{
    qRegisterMetaType<Marlin::ProcMountsInfoRecord>();
    d->q = this;
    // Kept open as a child for the notifier, which needs the descriptor; the scans open the table
    // for themselves. If this open fails, there is neither a scan nor a notifier and the records
    // stay empty.
    auto* file = new QFile(QString::fromLatin1(mountsPath), this);
    if (!file->open(QIODevice::ReadOnly))
        return;
    scanMounts(false);
    // The kernel flags the open table as exceptional when it changes.
    auto* notifier = new QSocketNotifier(file->handle(), QSocketNotifier::Exception, this);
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
    // The constructor takes the type before the mount point. Empty options are dropped:
    // "rw,,noatime" gives "rw" and "noatime".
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
    // The stored records are still those of the last applied scan, so the differences found by the
    // new scan also cover what the dropped one would have reported.
    if (d->pending) {
        // Superseded: its result is never applied.
        disconnect(d->pending, nullptr, this, nullptr);
        d->pending->deleteLater();
        d->pending = nullptr;
    }
    const QFuture<ProcMountsInfoScanResult> future =
        QtConcurrent::run(&ProcMountsInfoPrivate::scanRecords, QByteArray(mountsPath), d->records);
    d->pending = new QFutureWatcher<ProcMountsInfoScanResult>(this);
    if (asynchronously) {
        // Connected before setFuture(), or the end of a scan that is already done could be missed.
        connect(d->pending, &QFutureWatcherBase::finished, this, &ProcMountsInfo::scanFinished);
        d->pending->setFuture(future);
        return;
    }
    d->pending->setFuture(future);
    // The finished signal is not connected on this path, so scanFinished() is called directly and
    // runs once.
    d->pending->waitForFinished();
    scanFinished();
}

void ProcMountsInfo::scanFinished()
{
    if (!d->pending)
        return;
    // A copy, since the watcher that holds the result is given up next.
    const ProcMountsInfoScanResult result = d->pending->result();
    d->pending->deleteLater();
    d->pending = nullptr;
    // The new state is in place before the first signal, so a slot that calls records() or find()
    // sees the new table. Removals go out before additions, because a record that only moved is in
    // both lists.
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
