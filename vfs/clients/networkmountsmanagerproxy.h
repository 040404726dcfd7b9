#pragma once

#include "entry.h"
#include "marlinvfs_export.h"
#include "stringmaps.h"

#include <QObject>
#include <QWeakPointer>

namespace Marlin {

class NetworkMountsManagerProxyPrivate;
class VFSServiceInterface;

// Client of the VFS service's registry of mounted network URLs. Nothing is
// cached: every read asks the service.
class MARLINVFS_EXPORT NetworkMountsManagerProxy : public QObject
{
    Q_OBJECT
public:
    NetworkMountsManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                              QObject* parent = nullptr);
    ~NetworkMountsManagerProxy() override;

    void addMount(const QString& url, const Entry& entry);
    // Mount key to mount entry; empty when the service cannot be asked.
    StringEntryMap mounts();

Q_SIGNALS:
    // Passed on from the service, also for mounts of other processes.
    void mountAdded(QString url, Marlin::Entry entry);

private:
    NetworkMountsManagerProxyPrivate* const d;
};

} // namespace Marlin
