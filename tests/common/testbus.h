#pragma once

// Helpers around the test's private session bus, for tests and for the
// services that the bus starts for them.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTimer>

namespace MarlinTest {

// A service started by the test's bus goes away with the bus: the event
// loop ends with status 3 once the connection is lost.
inline void exitWithBus(QCoreApplication* app, const QDBusConnection& bus)
{
    auto* check = new QTimer(app);
    QObject::connect(check, &QTimer::timeout, app, [bus] {
        if (!bus.isConnected())
            QCoreApplication::exit(3);
    });
    check->start(200);
}

// Makes link a symbolic link to the socket of the test's session bus, as the
// "bus" socket of a user's runtime folder is.
inline bool linkSessionBus(const QString& link)
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const int start = address.indexOf(QLatin1String("path="));
    if (start < 0)
        return false;
    const int end = address.indexOf(QLatin1Char(','), start);
    return QFile::link(address.mid(start + 5, end < 0 ? -1 : end - start - 5), link);
}

} // namespace MarlinTest
