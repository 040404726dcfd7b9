/*
 * Keeps a map from mount key to entry in memory and announces each addition. When a record leaves
 * the mount table, the entries at or below its mount point are erased, without a signal.
 */
#include "networkmountsmanager.h"

#include "mounting/procmountsinfo.h"

#include <QDir>

namespace Marlin {

NetworkMountsManager::NetworkMountsManager(QObject* parent) : QObject(parent)
{
    connect(ProcMountsInfo::ptr(), &ProcMountsInfo::recordRemoved, this,
            &NetworkMountsManager::recordRemoved);
}

NetworkMountsManager::~NetworkMountsManager() = default;

StringEntryMap NetworkMountsManager::mounts() const
{
    return m_mounts;
}

void NetworkMountsManager::addMount(const QString& url, const Entry& entry)
{
    m_mounts.insert(url, entry);
    Q_EMIT mountAdded(url, entry);
}

void NetworkMountsManager::recordRemoved(const ProcMountsInfoRecord& record)
{
    // A mount point that is still listed was reported only because an
    // earlier line of the table changed.
    const QString mountPoint = record.mountPoint();
    if (mountPoint == QLatin1String("/") || ProcMountsInfo::ptr()->find(mountPoint).isValid())
        return;
    // The slash keeps siblings apart: when "/mnt/a" goes, "/mnt/a/b" goes with it and "/mnt/ab"
    // stays.
    const QString below = mountPoint + QLatin1Char('/');
    for (auto it = m_mounts.begin(); it != m_mounts.end();) {
        const QString localPath = QDir::cleanPath(it.value().localPath());
        // An entry without a local path cannot be tied to a mount point, so it is kept.
        if (!localPath.isEmpty() && (localPath == mountPoint || localPath.startsWith(below)))
            it = m_mounts.erase(it);
        else
            ++it;
    }
}

} // namespace Marlin
