#pragma once

// Records the method calls on the test's private session bus with
// dbus-monitor, so that a test can tell which calls a client made between
// two markers. A marker is a NameHasOwner call for a name of the test's
// choosing, which any client makes with
// QDBusConnection::sessionBus().interface()->isServiceRegistered(name).

#include <QList>
#include <QString>

#include <memory>

class QProcess;

namespace MarlinTest {

class BusCallMonitor
{
public:
    struct Call
    {
        QString sender;
        QString destination;
        QString path;
        QString interface;
        QString member;
        // The first argument when it is a string.
        QString firstString;
    };

    BusCallMonitor();
    ~BusCallMonitor();

    // Starts dbus-monitor and waits until it sees this process's calls.
    bool start();
    // Makes the marker call from this process and waits until the monitor
    // has seen it: every call made before it has been read by then.
    bool sync(const QString& marker);
    // The calls of sender after its marker begin and before its marker end,
    // markers left out.
    QList<Call> callsBetween(const QString& sender, const QString& begin, const QString& end) const;
    void stop();

private:
    BusCallMonitor(const BusCallMonitor&) = delete;
    BusCallMonitor& operator=(const BusCallMonitor&) = delete;

    void read();
    bool seen(const QString& marker) const;

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QList<Call> m_calls;
};

} // namespace MarlinTest
