#include "runtime/service.h"

#include "runtime/process_p.h"
#include "runtime/serviceadaptor.h"
#include "runtime/settings.h"
#include "wrencore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QList>
#include <QTimer>

namespace Marlin {

class ServicePrivate
{
public:
    QTimer unloaderTimer;
    int lockCount = 0;
    QDBusServiceWatcher* callerWatcher = nullptr;
};

namespace {

// Every live service, in construction order.
QList<Service*>& services()
{
    static QList<Service*> list;
    return list;
}

void serviceHaltHandler(Core::HaltReason reason)
{
    const QList<Service*> live = services();
    for (Service* service : live)
        service->wrappedHaltHandler(reason);
}

} // namespace

Service::Service(QObject* parent) : QObject(parent), d(new ServicePrivate)
{
    Core::installSignalHandlers();
    QCoreApplication::setOrganizationName(QString::fromLocal8Bit(GetOrganization()));
    // Closing a dialog of a service never ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    new ServiceAdaptor(this);
    services().append(this);
    Core::addHaltHandler(&serviceHaltHandler);

    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Service::release,
                Qt::DirectConnection);
    // Queued, so that D-Bus calls already waiting are dispatched first.
    connect(&d->unloaderTimer, &QTimer::timeout, this, &Service::unloaderTimeout,
            Qt::QueuedConnection);

    d->callerWatcher = new QDBusServiceWatcher(this);
    d->callerWatcher->setConnection(QDBusConnection::sessionBus());
    d->callerWatcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(d->callerWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &Service::slotCallingServiceUnregistered);
    // The idle timer waits for the methods that run, and a method may wait
    // for a user in a box: without its bus the service would outlive the
    // session there.
    QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                          QStringLiteral("org.freedesktop.DBus.Local"),
                                          QStringLiteral("Disconnected"), this, SLOT(busDisconnected()));
}

Service::~Service()
{
    services().removeAll(this);
}

void Service::lockUnloader()
{
    d->unloaderTimer.stop();
    ++d->lockCount;
}

void Service::unlockUnloader()
{
    --d->lockCount;
    recallUnloader();
}

void Service::recallUnloader()
{
    if (d->lockCount <= 0)
        d->unloaderTimer.start(Settings::ptr()->serviceLifeTime());
}

void Service::wrappedHaltHandler(Core::HaltReason reason)
{
    haltHandler(reason);
}

void Service::haltHandler(Core::HaltReason reason)
{
    Q_UNUSED(reason)
}

bool Service::unloadIsAllowed()
{
    return true;
}

bool Service::isBusy()
{
    return d->lockCount > 0 || !unloadIsAllowed();
}

void Service::capture()
{
    if (!calledFromDBus())
        return;
    const QString caller = message().service();
    d->callerWatcher->addWatchedService(caller);
    // A client that left before the watch was in place would never be
    // reported, and would keep the service alive for good.
    if (QDBusConnectionInterface* bus = connection().interface()) {
        const QDBusReply<bool> registered = bus->isServiceRegistered(caller);
        if (registered.isValid() && !registered.value())
            d->callerWatcher->removeWatchedService(caller);
    }
}

void Service::unloaderTimeout()
{
    // Without its bus the service serves nobody, and the clients it still
    // counts can no longer be seen leaving.
    const bool unheld =
        d->callerWatcher->watchedServices().isEmpty() || !QDBusConnection::sessionBus().isConnected();
    if (unheld && !isBusy())
        QCoreApplication::quit();
    else
        recallUnloader();
}

void Service::busDisconnected()
{
    // Every event loop ends, the nested ones of open boxes too, and no new
    // one starts: the requests return and the program ends.
    QCoreApplication::exit(0);
}

void Service::slotCallingServiceUnregistered(const QString& service)
{
    d->callerWatcher->removeWatchedService(service);
}

} // namespace Marlin
