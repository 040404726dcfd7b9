/*
 * Sets up a D-Bus proxy in which one string is both the service name and the interface name, at
 * the object path "/".
 */
#include "mounting/smbwatcherinterface.h"

namespace Marlin {

const char* SmbWatcherInterface::serviceName()
{
    return "kavolinux.FileManager.SmbWatcher";
}

SmbWatcherInterface::SmbWatcherInterface(const QDBusConnection& connection, QObject* parent)
    : QDBusAbstractInterface(QString::fromLatin1(serviceName()), QStringLiteral("/"),
                             serviceName(), connection, parent)
{
}

SmbWatcherInterface::~SmbWatcherInterface() = default;

} // namespace Marlin
