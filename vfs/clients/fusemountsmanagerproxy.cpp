/*
 * Forwards mount registrations and queries to the VFS service as blocking D-Bus calls; once the
 * shared interface is gone, registering does nothing and the query gives an empty map.
 */
#include "clients/fusemountsmanagerproxy.h"

#include "clients/serviceproxy_p.h"

namespace Marlin {

class FuseMountsManagerProxyPrivate
{
public:
    // Weak, so the proxy does not keep the interface alive between calls.
    QWeakPointer<VFSServiceInterface> interface;
};

FuseMountsManagerProxy::FuseMountsManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                                               QObject* parent)
    : QObject(parent)
    , d(new FuseMountsManagerProxyPrivate)
{
    d->interface = interface;
}

FuseMountsManagerProxy::~FuseMountsManagerProxy()
{
    delete d;
}

void FuseMountsManagerProxy::addMount(const QString& url, const QString& localPath)
{
    callServiceIgnoringReply(d->interface, QStringLiteral("addMount"), url, localPath);
}

StringMap FuseMountsManagerProxy::mounts()
{
    return callService<StringMap>(d->interface, QStringLiteral("mounts"));
}

} // namespace Marlin
