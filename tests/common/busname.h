#pragma once

// Waiting for a name on the test's session bus to be taken or given up,
// and for the program that held it to end.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFile>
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

// The process that owns name; 0 for none.
inline uint ownerPid(const QString& name)
{
    return QDBusConnection::sessionBus().interface()->servicePid(name).value();
}

// Gone, or a zombie: its descriptors, and the locks they held, are closed.
inline bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace MarlinTest
