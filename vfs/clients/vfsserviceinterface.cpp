/*
 * Builds D-Bus client objects for the service's managers on the session bus and subscribes
 * receivers to their signals.
 */
#include "clients/vfsserviceinterface.h"

namespace Marlin {

VFSServiceInterface::VFSServiceInterface(const QString& service, const QString& path,
                                         const QString& interface,
                                         const QDBusConnection& connection, QObject* parent)
    : QDBusAbstractInterface(service, path, interface.toLatin1().constData(), connection, parent)
{
}

VFSServiceInterface::~VFSServiceInterface() = default;

QString VFSServiceInterface::serviceName()
{
    return QStringLiteral("kavolinux.marlin.vfs");
}

QSharedPointer<VFSServiceInterface> VFSServiceInterface::createManagerInterface(const QString& name)
{
    // The name serves twice, as the object path after "/" and as the last part of the interface
    // name, so it must suit both.
    return QSharedPointer<VFSServiceInterface>::create(
        serviceName(), QLatin1Char('/') + name, QLatin1String("kavolinux.FileManager.") + name,
        QDBusConnection::sessionBus());
}

bool VFSServiceInterface::connectSignal(const QString& name, const QString& signature,
                                        QObject* receiver, const char* slot) const
{
    // Goes through the bus connection because the remote signals are not declared as Qt signals of
    // this class. False means that the subscription was not made.
    return connection().connect(service(), path(), interface(), name, signature, receiver, slot);
}

} // namespace Marlin
