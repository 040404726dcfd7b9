/*
 * Passes a variant from the shared session bus connection to an object on a second, named
 * connection and hands back the reply message. Both ends live in one thread, so the caller has to
 * run an event loop until the answer is in.
 */
#include "dbusecho.h"

#include <QDBusPendingCallWatcher>
#include <QSignalSpy>

namespace MarlinTest {

static const char kConnectionName[] = "marlin-test-echo";

DBusEcho::DBusEcho()
    : m_server(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QLatin1String(kConnectionName)))
{
    m_server.registerObject(QStringLiteral("/echo"), &m_object, QDBusConnection::ExportAllSlots);
}

DBusEcho::~DBusEcho()
{
    m_server.unregisterObject(QStringLiteral("/echo"));
    QDBusConnection::disconnectFromBus(QLatin1String(kConnectionName));
}

bool DBusEcho::isConnected() const
{
    return m_server.isConnected() && QDBusConnection::sessionBus().isConnected();
}

QDBusMessage DBusEcho::callWithVariant(const QString& method, const QVariant& value)
{
    // Addressed by the second connection's unique name, so no well-known name is needed.
    QDBusMessage msg = QDBusMessage::createMethodCall(m_server.baseService(),
                                                      QStringLiteral("/echo"),
                                                      QStringLiteral("org.marlin.test.Echo"),
                                                      method);
    msg << QVariant::fromValue(QDBusVariant(value));
    // The echo object lives on this thread: wait in an event loop.
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(msg));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished())
        finished.wait(10000);
    // After ten seconds without an answer this is a message of type InvalidMessage, for which
    // roundTrip() returns its result unfilled.
    return watcher.reply();
}

} // namespace MarlinTest
