#pragma once

// Waiting for a name on the test's session bus to be taken or given up.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QSignalSpy>

namespace MarlinTest {

inline bool isNameOnBus(const QString& name, const QDBusConnection& bus = QDBusConnection::sessionBus())
{
    return bus.interface()->isServiceRegistered(name).value();
}

// Waits until name is owned (or free, when present is false).
inline bool waitForBusName(const QString& name, bool present, int timeout = 20000)
{
    QDBusServiceWatcher watcher(name, QDBusConnection::sessionBus());
    QSignalSpy spy(&watcher, &QDBusServiceWatcher::serviceOwnerChanged);
    if (isNameOnBus(name) == present)
        return true;
    while (spy.wait(timeout)) {
        if (isNameOnBus(name) == present)
            return true;
    }
    return isNameOnBus(name) == present;
}

} // namespace MarlinTest
