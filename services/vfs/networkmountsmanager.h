#pragma once

#include "stringmaps.h"

#include <QDBusContext>
#include <QObject>

namespace Marlin {

class ProcMountsInfoRecord;

// The registry of the network URLs mounted by the processes of the session,
// by mount key, each with the entry that stands for the mount. It lives in
// memory only. An entry whose mount has gone from the mount table is
// dropped, so that a later lookup mounts the server again.
class NetworkMountsManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit NetworkMountsManager(QObject* parent);
    ~NetworkMountsManager() override;

    StringEntryMap mounts() const;
    // Stores the entry, replacing one under the same key, and announces it.
    void addMount(const QString& url, const Marlin::Entry& entry);

Q_SIGNALS:
    void mountAdded(const QString& url, const Marlin::Entry& entry);

private:
    void recordRemoved(const Marlin::ProcMountsInfoRecord& record);

    StringEntryMap m_mounts;
};

} // namespace Marlin
