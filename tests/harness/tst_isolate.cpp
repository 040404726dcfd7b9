// The sealed environment of tests/isolate: the private system bus applies
// the test's policy on top of a deny-by-default one, and the private mount
// namespace keeps the test's mounts to itself.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

class TestIsolate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void systemBusIsPrivate()
    {
        const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        QVERIFY(address.contains(qEnvironmentVariable("MARLIN_TEST_ROOT")));
        QDBusConnection bus = QDBusConnection::systemBus();
        QVERIFY(bus.isConnected());
        // Only the bus itself and this client are on it.
        const QStringList names = bus.interface()->registeredServiceNames().value();
        QCOMPARE(names.size(), 2);
    }

    void systemBusPolicy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the test's policy") << "kavolinux.Marlin.IsolateTest" << true;
        QTest::newRow("denied by default") << "kavolinux.Marlin.Other" << false;
    }

    void systemBusPolicy()
    {
        QFETCH(QString, name);
        QFETCH(bool, allowed);
        if (geteuid() != 0)
            QSKIP("the test's policy is written for root");
        QDBusConnection bus = QDBusConnection::systemBus();
        QCOMPARE(bus.registerService(name), allowed);
        if (allowed)
            QVERIFY(bus.unregisterService(name));
        else
            QCOMPARE(bus.lastError().type(), QDBusError::AccessDenied);
    }

    void mountNamespaceIsPrivate()
    {
        const QString dir = QDir::tempPath() + QStringLiteral("/mnt");
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(mount("marlin-isolate", QFile::encodeName(dir).constData(), "tmpfs", 0, nullptr), 0);
        QFile ownTable(QStringLiteral("/proc/self/mountinfo"));
        QVERIFY(ownTable.open(QIODevice::ReadOnly));
        QVERIFY(ownTable.readAll().contains("marlin-isolate"));
        // The machine's first process does not see it.
        QFile machineTable(QStringLiteral("/proc/1/mountinfo"));
        if (machineTable.open(QIODevice::ReadOnly))
            QVERIFY(!machineTable.readAll().contains("marlin-isolate"));
        QCOMPARE(umount(QFile::encodeName(dir).constData()), 0);
    }
};

QTEST_GUILESS_MAIN(TestIsolate)
#include "tst_isolate.moc"
