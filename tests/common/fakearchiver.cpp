#include "fakearchiver.h"

#include <QDBusConnection>

namespace MarlinTest {

namespace {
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

void FakeArchiver::extractSelectedFilesTo(const QString& destination, const QDBusMessage& message)
{
    m_destinations << destination;
    if (m_mode == NeverAnswers) {
        message.setDelayedReply(true);
        m_pending << message;
    }
    Q_EMIT called(destination);
}

} // namespace MarlinTest
