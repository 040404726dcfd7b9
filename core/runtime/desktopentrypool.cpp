/*
 * Caches parsed desktop files for a short time. A lookup resolves the path, reuses or reloads the
 * record, or parses the file and starts the expiry timer. Each tick drops old records, and the
 * timer stops once none is left.
 */
#include "runtime/desktopentrypool_p.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QTimer>

namespace Marlin {

namespace {

struct PoolRecord
{
    WrenUIDesktopEntry entry;
    // Counts from the first parse; neither lookups nor reloads restart it.
    QElapsedTimer age;
    QDateTime lastModified;
};

} // namespace

class DesktopEntryPoolPrivate
{
public:
    // By canonical path, so that links share the record of their target.
    QMap<QString, PoolRecord> records;
    QTimer* expiryTimer = nullptr;
};

DesktopEntryPool* DesktopEntryPool::ptr()
{
    static DesktopEntryPool pool;
    return &pool;
}

DesktopEntryPool::DesktopEntryPool(int expiryInterval)
    : d(new DesktopEntryPoolPrivate)
{
    d->expiryTimer = new QTimer(this);
    d->expiryTimer->setInterval(expiryInterval);
    connect(d->expiryTimer, &QTimer::timeout, this, &DesktopEntryPool::clearDesktopEntries);
}

DesktopEntryPool::~DesktopEntryPool()
{
    delete d;
}

WrenUIDesktopEntry DesktopEntryPool::desktopEntryForPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonicalPath = info.canonicalFilePath();
    if (canonicalPath.isEmpty())
        return WrenUIDesktopEntry(QString());

    const QDateTime lastModified = info.lastModified();
    auto it = d->records.find(canonicalPath);
    if (it != d->records.end()) {
        // Any difference counts, so a file put back with an older date is reloaded too.
        if (it->lastModified != lastModified) {
            it->entry.load();
            it->lastModified = lastModified;
        }
        return it->entry;
    }

    PoolRecord record;
    record.entry = WrenUIDesktopEntry(canonicalPath);
    record.age.start();
    record.lastModified = lastModified;
    it = d->records.insert(canonicalPath, record);
    // A running timer is left alone; restarting it for each new file would put off expiry during a
    // long burst.
    if (!d->expiryTimer->isActive())
        d->expiryTimer->start();
    return it->entry;
}

void DesktopEntryPool::clearDesktopEntries()
{
    // With 5 s ticks, a record added 1 s after the start survives the first tick at age 4 s and
    // goes at the second, at 9 s.
    const qint64 lifeTime = d->expiryTimer->interval();
    for (auto it = d->records.begin(); it != d->records.end();) {
        if (it->age.hasExpired(lifeTime))
            it = d->records.erase(it);
        else
            ++it;
    }
    if (d->records.isEmpty())
        d->expiryTimer->stop();
}

} // namespace Marlin
