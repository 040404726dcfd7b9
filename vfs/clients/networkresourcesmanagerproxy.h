#pragma once

#include "marlinvfs_export.h"
#include "networkresource.h"

#include <QObject>
#include <QWeakPointer>

namespace Marlin {

class NetworkResourcesManagerProxyPrivate;
class VFSServiceInterface;

// Client of the VFS service's mounted network resources. The list is read
// once and then follows the service's signals.
class MARLINVFS_EXPORT NetworkResourcesManagerProxy : public QObject
{
    Q_OBJECT
public:
    NetworkResourcesManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                                 QObject* parent = nullptr);
    ~NetworkResourcesManagerProxy() override;

    NetworkResourceList networkResources();

Q_SIGNALS:
    void networkResourceAdded(Marlin::NetworkResource networkResource);
    void networkResourceRemoved(Marlin::NetworkResource networkResource);

public Q_SLOTS:
    void slotNetworkResourceAdded(const Marlin::NetworkResource& networkResource);
    void slotNetworkResourceRemoved(const Marlin::NetworkResource& networkResource);

private:
    NetworkResourcesManagerProxyPrivate* const d;
};

} // namespace Marlin
