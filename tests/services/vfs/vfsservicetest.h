#pragma once

// Helpers of the tests that run wren-vfs-service on the test's private
// session bus.

#include "busname.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QSettings>
#include <QSignalSpy>
#include <QString>
#include <QVariant>

#include <signal.h>
#include <sys/types.h>

namespace MarlinTest {

inline QString vfsServiceName()
{
    return QStringLiteral("kavolinux.marlin.vfs");
}

inline QString vfsServiceProgram()
{
    return QStringLiteral(MARLIN_TEST_BINARY_DIR "/services/vfs/wren-vfs-service");
}

// The manager paths in the order the service exports them.
inline QStringList vfsManagerNames()
{
    return {QStringLiteral("StoragePlacesManager"),    QStringLiteral("FavoritePlacesManager"),
            QStringLiteral("SmbBrowser"),              QStringLiteral("FuseMountsManager"),
            QStringLiteral("NetworkPlacesManager"),    QStringLiteral("NetworkMountsManager"),
            QStringLiteral("ArchiveMountsManager"),    QStringLiteral("NetworkResourcesManager"),
            QStringLiteral("KioFuseMountsManager")};
}

// The file manager's settings file, where the service reads its idle time
// and the older place lists.
inline void writeFileManagerSettings(int serviceLifeTime, const QVariantHash& values = {})
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("norvale"),
                       QStringLiteral("marlin"));
    settings.clear();
    settings.setValue(QStringLiteral("Global/serviceLifeTime"), serviceLifeTime);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

inline QVariant fileManagerSetting(const QString& key)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("norvale"),
                       QStringLiteral("marlin"));
    settings.sync();
    return settings.value(key);
}

inline bool isVfsServiceOnBus(const QDBusConnection& bus = QDBusConnection::sessionBus())
{
    return isNameOnBus(vfsServiceName(), bus);
}

// Waits until the service's name is owned (or free, when present is false).
inline bool waitForVfsService(bool present, int timeout = 20000)
{
    return waitForBusName(vfsServiceName(), present, timeout);
}

inline QDBusMessage callVfsService(const QString& path, const QString& interface,
                                   const QString& method, const QVariantList& arguments = {},
                                   QDBusConnection bus = QDBusConnection::sessionBus())
{
    QDBusMessage call = QDBusMessage::createMethodCall(vfsServiceName(), path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 20000);
}

inline QVariant variantOf(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().constFirst()
        : QVariant();
}

// Ends the running service by SIGTERM, as the session would, and waits until
// its name is free.
inline bool stopVfsService()
{
    const QDBusReply<uint> pid =
        QDBusConnection::sessionBus().interface()->servicePid(vfsServiceName());
    if (!pid.isValid())
        return !isVfsServiceOnBus();
    ::kill(pid_t(pid.value()), SIGTERM);
    return waitForVfsService(false);
}

} // namespace MarlinTest
