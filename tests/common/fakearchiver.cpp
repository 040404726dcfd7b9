/*
 * Takes extraction calls over D-Bus and notes the destination of each, letting the call be
 * answered or holding it open. start() opens the named connection and the other methods look it up
 * again by that name, so uniqueName() and sync() need a successful start() first. Calls are
 * handled in the test's own thread, while its event loop runs.
 */
#include "fakearchiver.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>

namespace MarlinTest {

namespace {
// Numbers the connection names, so that two fakes in one process do not share a connection.
int s_count = 0;
}

FakeArchiver::FakeArchiver(Mode mode, const QString& objectPath)
    : m_mode(mode)
    , m_objectPath(objectPath)
    , m_connectionName(QStringLiteral("marlin-fake-archiver-%1").arg(++s_count))
{
}

FakeArchiver::~FakeArchiver()
{
    QDBusConnection connection(m_connectionName);
    connection.unregisterObject(m_objectPath);
    m_pending.clear();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeArchiver::start(const QString& wellKnownName)
{
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!connection.isConnected())
        return false;
    if (!connection.registerObject(m_objectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    return wellKnownName.isEmpty() || connection.registerService(wellKnownName);
}

QString FakeArchiver::uniqueName() const
{
    return QDBusConnection(m_connectionName).baseService();
}

bool FakeArchiver::sync()
{
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        uniqueName(), m_objectPath, QStringLiteral("org.kde.ark.DndExtract"), QStringLiteral("ping"));
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ping));
    QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);
    return (watcher.isFinished() || answered.wait(10000)) && !watcher.isError();
}

void FakeArchiver::extractSelectedFilesTo(const QString& destination, const QDBusMessage& message)
{
    m_destinations << destination;
    if (m_mode == NeverAnswers) {
        // Without this mark Qt D-Bus would send an empty reply itself once the slot returns.
        message.setDelayedReply(true);
        m_pending << message;
    }
    Q_EMIT called(destination);
}

} // namespace MarlinTest
