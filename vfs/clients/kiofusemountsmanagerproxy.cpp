/*
 * Passes the start request and the path lookup to the VFS service as blocking D-Bus calls, keeping
 * no state but a weak reference to the interface.
 */
#include "clients/kiofusemountsmanagerproxy.h"

#include "clients/serviceproxy_p.h"

namespace Marlin {

class KioFuseMountsManagerProxyPrivate
{
public:
    QWeakPointer<VFSServiceInterface> interface;
};

KioFuseMountsManagerProxy::KioFuseMountsManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                                                     QObject* parent)
    : QObject(parent)
    , d(new KioFuseMountsManagerProxyPrivate)
{
    d->interface = interface;
}

KioFuseMountsManagerProxy::~KioFuseMountsManagerProxy()
{
    delete d;
}

bool KioFuseMountsManagerProxy::startKioFuse()
{
    // False also stands for a D-Bus error or an interface that is gone.
    return callService<bool>(d->interface, QStringLiteral("startKioFuse"));
}

QString KioFuseMountsManagerProxy::urlForLocalPath(const QString& localPath)
{
    return callService<QString>(d->interface, QStringLiteral("urlForLocalPath"), localPath);
}

} // namespace Marlin
