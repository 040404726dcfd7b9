/*
 * Forwards requests for file manager windows to a D-Bus service. The constructor obtains the
 * interface once and keeps only a weak reference; each request turns it into a strong one and
 * returns -1 if that fails. ptr() hands out one shared object, made on first use.
 */
#include "runtime/desktop.h"

#include "entry.h"

#include <QDBusInterface>
#include <QDebug>
#include <QSharedPointer>

namespace Marlin {

class DesktopPrivate
{
public:
    int callWithoutArguments(const QString& method)
    {
        const QSharedPointer<QDBusInterface> desktop = desktopInterface.toStrongRef();
        if (!desktop) {
            qCritical() << "Can't get valid Marlin interface";
            return -1;
        }
        // The reply is not looked at, so 0 says nothing about the service's success.
        desktop->call(method);
        return 0;
    }

    // Does not keep the interface alive, so check the strong reference before each use.
    QWeakPointer<QDBusInterface> desktopInterface;
};

namespace {
Desktop* instance = nullptr;
}

Desktop* Desktop::ptr()
{
    if (!instance)
        instance = new Desktop;
    return instance;
}

Desktop::Desktop(QObject* parent)
    : QObject(parent),
      ServiceInterfaceSingletone(QStringLiteral("kavolinux.marlin.desktop")),
      d(new DesktopPrivate)
{
    d->desktopInterface =
        createInterface(QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.Desktop"));
}

Desktop::~Desktop()
{
    // Objects made directly leave the shared one alone; after the shared one is deleted, ptr()
    // makes another.
    if (instance == this)
        instance = nullptr;
}

int Desktop::callRegularWindow(const Entry& entry, WindowOptions options)
{
    const QSharedPointer<QDBusInterface> desktop = d->desktopInterface.toStrongRef();
    if (!desktop) {
        qCritical() << "int Marlin::Desktop::callRegularWindow(const Marlin::Entry&, "
                       "Marlin::Desktop::WindowOptions)"
                    << "Can't get valid Marlin interface, error:";
        return -1;
    }
    // The flags travel as a plain number: MountPoint with FileActions is sent as 5.
    desktop->call(QStringLiteral("callRegularWindow"), QVariant::fromValue(entry),
                  QVariant::fromValue(int(options)));
    return 0;
}

int Desktop::callDesktop()
{
    return d->callWithoutArguments(QStringLiteral("callDesktop"));
}

int Desktop::callControlDialog()
{
    return d->callWithoutArguments(QStringLiteral("callControlDialog"));
}

} // namespace Marlin
