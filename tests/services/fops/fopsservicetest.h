#pragma once

// Helpers of the tests that run wren-fops-service, or the service object
// in a child process, on the test's private bus.

#include "busname.h"
#include "serviceprogram.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSettings>

namespace MarlinTest {

inline QString fopsServiceName()
{
    return QStringLiteral("kavolinux.marlin.fops");
}

inline QString fopsInterface()
{
    return QStringLiteral("kavolinux.FileManager.FileOperation");
}

inline QDBusMessage callFopsService(const QString& interface, const QString& method,
                                    const QVariantList& arguments = {},
                                    const QDBusConnection& bus = QDBusConnection::sessionBus())
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(fopsServiceName(), QStringLiteral("/"), interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 30000);
}

inline bool isFopsServiceOnBus()
{
    return isNameOnBus(fopsServiceName());
}

// Waits until the service's name is owned (or free, when present is false).
inline bool waitForFopsService(bool present, int timeout = 20000)
{
    return waitForBusName(fopsServiceName(), present, timeout);
}

// Holds the service from a connection of its own named name, until the
// test disconnects it with QDBusConnection::disconnectFromBus(name).
inline bool captureFopsService(const QString& name)
{
    const QDBusConnection holder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    return callFopsService(QStringLiteral("kavolinux.FileManager.Service"), QStringLiteral("capture"), {}, holder)
               .type()
        == QDBusMessage::ReplyMessage;
}

} // namespace MarlinTest
