/*
 * Asks the session bus which processes own four daemon names and sends each distinct one SIGTERM,
 * without waiting for its end.
 */
#include "kiodaemons.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QSet>

#include <csignal>

namespace MarlinTest {

void stopKioDaemons()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // One process may own several of the names.
    QSet<uint> daemons;
    for (const char* name : {"org.kde.kiod5", "org.kde.kpasswdserver", "org.kde.kssld5", "org.kde.kcookiejar5"}) {
        const QDBusReply<uint> pid = bus->servicePid(QLatin1String(name));
        // With 0, kill() would signal the test's own process group.
        if (pid.isValid() && pid.value() != 0)
            daemons.insert(pid.value());
    }
    for (uint pid : qAsConst(daemons))
        ::kill(pid_t(pid), SIGTERM);
}

} // namespace MarlinTest
