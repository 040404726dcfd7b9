/*
 * Checks that process records and lists of them keep their content, order and D-Bus signature when
 * sent over the bus and read back. The types are registered once before the tests, and each bus
 * test then creates its own echo object. Two tests read the reply by hand, to control what the
 * target holds beforehand.
 */
#include "dbusecho.h"
#include "runtime/processinfo.h"

#include <QtTest>

using namespace Marlin;

class TestProcessInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void registeredNames();
    void defaultRecordOverBus();
    void recordRoundTrip();
    void listRoundTrip_data();
    void listRoundTrip();
    void listReadReplaces();
};

// Qt Test calls this slot before the others, so the types are registered before a value is sent.
void TestProcessInfo::initTestCase()
{
    ProcessInfo::registerMetaTypes();
}

void TestProcessInfo::registeredNames()
{
    QCOMPARE(QMetaType::type("Marlin::ProcessInfo"), qMetaTypeId<ProcessInfo>());
    QCOMPARE(QMetaType::type("Marlin::ProcessInfoList"), qMetaTypeId<ProcessInfoList>());
}

void TestProcessInfo::defaultRecordOverBus()
{
    MarlinTest::DBusEcho echo;
    QVERIFY(echo.isConnected());
    // One 32-bit integer and two strings, in a struct.
    QCOMPARE(echo.wireSignature(ProcessInfo()), QStringLiteral("(iss)"));
    // Sent into a record that holds other values, to see every field arrive.
    const QDBusMessage reply =
        echo.callWithVariant(QStringLiteral("echo"), QVariant::fromValue(ProcessInfo()));
    const QDBusArgument arg =
        reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
    // None of these values equals a default, so a field that the read skips would show up below.
    ProcessInfo back(42, QStringLiteral("x"), QStringLiteral("y"));
    arg >> back;
    QCOMPARE(back.pid(), -1);
    QVERIFY(back.name().isEmpty());
    QVERIFY(back.command().isEmpty());
}

void TestProcessInfo::recordRoundTrip()
{
    MarlinTest::DBusEcho echo;
    const ProcessInfo sent(1234, QStringLiteral("editor"), QStringLiteral("/usr/bin/editor --new ä"));
    QCOMPARE(echo.roundTrip(sent), sent);
}

void TestProcessInfo::listRoundTrip_data()
{
    QTest::addColumn<ProcessInfoList>("list");
    QTest::newRow("empty") << ProcessInfoList();
    // The pids 3, -1 and 1 are unsorted, so a list that was reordered on the way would not compare
    // equal.
    QTest::newRow("three in order")
        << ProcessInfoList{ ProcessInfo(3, QStringLiteral("c"), QString()),
                            ProcessInfo(), ProcessInfo(1, QString(), QStringLiteral("a")) };
}

void TestProcessInfo::listRoundTrip()
{
    QFETCH(ProcessInfoList, list);
    MarlinTest::DBusEcho echo;
    QCOMPARE(echo.wireSignature(list), QStringLiteral("a(iss)"));
    QCOMPARE(echo.roundTrip(list), list);
}

void TestProcessInfo::listReadReplaces()
{
    MarlinTest::DBusEcho echo;
    const ProcessInfoList sent{ ProcessInfo(7, QStringLiteral("n"), QStringLiteral("c")) };
    const QDBusMessage reply = echo.callWithVariant(QStringLiteral("echo"), QVariant::fromValue(sent));
    const QDBusArgument arg =
        reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
    // Two old entries against one sent: a read that appended would leave three.
    ProcessInfoList target{ ProcessInfo(1, QStringLiteral("old"), QString()), ProcessInfo() };
    arg >> target;
    QCOMPARE(target, sent);
}

QTEST_GUILESS_MAIN(TestProcessInfo)

#include "tst_processinfo.moc"
