/*
 * Registers and lists mounted network URLs through blocking D-Bus calls and relays the service's
 * signal about new mounts.
 */
#include "clients/networkmountsmanagerproxy.h"

#include "clients/serviceproxy_p.h"

namespace Marlin {

class NetworkMountsManagerProxyPrivate
{
public:
    QWeakPointer<VFSServiceInterface> interface;
};

NetworkMountsManagerProxy::NetworkMountsManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                                                     QObject* parent)
    : QObject(parent)
    , d(new NetworkMountsManagerProxyPrivate)
{
    d->interface = interface;
    // Connects the D-Bus signal directly to this object's own signal, without a slot between. If
    // the interface is already gone, the proxy stays unconnected, since nothing connects it later.
    if (const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef())
        strong->connectSignal(QStringLiteral("mountAdded"), dbusSignature<QString, Entry>(), this,
                              SIGNAL(mountAdded(QString, Marlin::Entry)));
}

NetworkMountsManagerProxy::~NetworkMountsManagerProxy()
{
    delete d;
}

void NetworkMountsManagerProxy::addMount(const QString& url, const Entry& entry)
{
    callServiceIgnoringReply(d->interface, QStringLiteral("addMount"), url, entry);
}

StringEntryMap NetworkMountsManagerProxy::mounts()
{
    return callService<StringEntryMap>(d->interface, QStringLiteral("mounts"));
}

} // namespace Marlin
