#include "runtime/serviceinterfacesingletone.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDebug>
#include <QList>
#include <QMutex>
#include <QSharedPointer>

namespace Marlin {

class ServiceInterfaceSingletonePrivate
{
public:
    QString serviceName;
    // Guards both: release() may come from another thread than a call.
    mutable QMutex mutex;
    QList<QSharedPointer<QDBusInterface>> interfaces;
    QDBusInterface* mainInterface = nullptr;
};

ServiceInterfaceSingletone::ServiceInterfaceSingletone(const QString& serviceName)
    : d(new ServiceInterfaceSingletonePrivate)
{
    d->serviceName = serviceName;

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus the connection still hands out an interface object, one
    // whose every call fails: the test is the connection itself.
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon) {
        qCritical() << QObject::tr("can't connect to DBus service %1, perhaps usage "
                                   "'dbus-launch <program>' can solve this problem")
                           .arg(serviceName);
        return;
    }

    const QDBusReply<QStringList> activatable =
        daemon->call(QStringLiteral("ListActivatableNames"));
    // Only a service that the bus can start is captured.
    if (!activatable.isValid() || !activatable.value().contains(serviceName)) {
        qCritical() << QObject::tr("service %1 was not installed, perhaps usage "
                                   "'dbus-launch <program>' can solve this problem")
                           .arg(serviceName);
        return;
    }

    // Already running is fine: the reply is not looked at.
    daemon->startService(serviceName);
    auto* main = new QDBusInterface(serviceName, QStringLiteral("/"),
                                    QStringLiteral("kavolinux.FileManager.Service"), bus);
    main->call(QStringLiteral("capture"));
    QMutexLocker locker(&d->mutex);
    d->mainInterface = main;
}

ServiceInterfaceSingletone::~ServiceInterfaceSingletone()
{
    delete d->mainInterface;
}

QString ServiceInterfaceSingletone::serviceName() const
{
    return d->serviceName;
}

QWeakPointer<QDBusInterface> ServiceInterfaceSingletone::createInterface(const QString& path,
                                                                        const QString& interface)
{
    // Made outside the lock: it introspects the remote object.
    QSharedPointer<QDBusInterface> created(
        new QDBusInterface(d->serviceName, path, interface, QDBusConnection::sessionBus()));
    QMutexLocker locker(&d->mutex);
    d->interfaces.append(created);
    return created;
}

bool ServiceInterfaceSingletone::isAvailable() const
{
    QMutexLocker locker(&d->mutex);
    return d->mainInterface && d->mainInterface->isValid();
}

void ServiceInterfaceSingletone::release()
{
    QDBusInterface* main = nullptr;
    QList<QSharedPointer<QDBusInterface>> interfaces;
    {
        QMutexLocker locker(&d->mutex);
        std::swap(main, d->mainInterface);
        interfaces.swap(d->interfaces);
    }
    delete main;
    // Interfaces still held by a running call go when that call ends.
    interfaces.clear();
}

} // namespace Marlin
