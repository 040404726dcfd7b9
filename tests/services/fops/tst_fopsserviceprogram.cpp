// wren-fops-service as its clients meet it: started by name from the build
// tree's activation folder on the test's private bus.

#include "fopsservicetest.h"

#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace MarlinTest;

namespace {

const int lifeTime = 300;

// An Entry (ssi) of a file, as the bus carries it.
QVariant fileEntry(const QString& path)
{
    QDBusArgument entry;
    entry.beginStructure();
    entry << path << path << 10000;
    entry.endStructure();
    return QVariant::fromValue(entry);
}

} // namespace

class TestFOpsServiceProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void activatedByName();
    void introspection();
    void secondStartExitsAtOnce();
    void endsWithItsBus();
};

void TestFOpsServiceProgram::initTestCase()
{
    writeServiceLifeTime(lifeTime);
    QVERIFY(!isFopsServiceOnBus());
}

void TestFOpsServiceProgram::activatedByName()
{
    const QDBusMessage reply = callFopsService(fopsInterface(), QStringLiteral("operationProgress"),
                                               {QStringLiteral("no such stamp")});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments(), QVariantList{-1});
    const QDBusMessage size = callFopsService(fopsInterface(), QStringLiteral("actualTrashSize"));
    QCOMPARE(size.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(size.signature(), QStringLiteral("t"));
    // Nothing to do: whoever would end the bus need not wait for it.
    QCOMPARE(callFopsService(fopsInterface(), QStringLiteral("busy")).arguments(), QVariantList{false});
    // Unused, it ends by its idle timer.
    QVERIFY(waitForFopsService(false));
}

void TestFOpsServiceProgram::introspection()
{
    // The stand-in that other tests talk to, under the same name first.
    QProcess fake;
    fake.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/common/fakeservice"), {fopsServiceName()});
    QVERIFY(waitForFopsService(true));
    const QStringList faked = introspectedMembers(callFopsService(QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                      QStringLiteral("Introspect"))
                                          .arguments()
                                          .value(0)
                                          .toString());
    fake.terminate();
    QVERIFY(fake.waitForFinished(30000));
    QVERIFY(waitForFopsService(false));

    const QDBusMessage reply = callFopsService(QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                               QStringLiteral("Introspect"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QStringList found = introspectedMembers(reply.arguments().value(0).toString());
    // Names, signatures, argument names and the unnamed signal arguments;
    // the methods in the interface's order.
    const QString fileOperation = QStringLiteral("kavolinux.FileManager.FileOperation ");
    const QString methods = QStringLiteral("kavolinux.FileManager.FileOperation method ");
    QCOMPARE(found.filter(methods), faked.filter(methods));
    QStringList sortedFound = found.filter(fileOperation);
    QStringList sortedFaked = faked.filter(fileOperation);
    sortedFound.sort();
    sortedFaked.sort();
    QCOMPARE(sortedFound, sortedFaked);
    QCOMPARE(found.filter(fileOperation).size(), 21);
    QVERIFY(found.contains(
        QStringLiteral("kavolinux.FileManager.FileOperation signal operationFinished()->(:s,:i,:a(ssi))")));
    QVERIFY(found.contains(
        QStringLiteral("kavolinux.FileManager.FileOperation method copy(stamp:s,sources:a(ssi),dest:(ssi))->()")));
    for (const QString& member : faked.filter(QStringLiteral("kavolinux.FileManager.Service ")))
        QVERIFY2(found.contains(member), qPrintable(member));
}

void TestFOpsServiceProgram::secondStartExitsAtOnce()
{
    // A client holds the first one while the second starts.
    QVERIFY(captureFopsService(QStringLiteral("holder")));
    const QString owner = QDBusConnection::sessionBus().interface()->serviceOwner(fopsServiceName()).value();

    QProcess second;
    second.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/services/fops/wren-fops-service"), QStringList());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 255);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());

    // The first still answers, under the same owner.
    QTest::qWait(2 * lifeTime);
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(fopsServiceName()).value(), owner);
    QCOMPARE(callFopsService(fopsInterface(), QStringLiteral("operationProgress"), {QStringLiteral("x")})
                 .arguments(),
             QVariantList{-1});
    QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
    QVERIFY(waitForFopsService(false));
}

// A failed rename waits for the user in a box inside the call; when the
// session's bus goes meanwhile, the program ends all the same.
void TestFOpsServiceProgram::endsWithItsBus()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    for (const QString& path : {a, b}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A bus of the test's own, which the test ends.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
               QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus"))});
    QByteArray address;
    while (!address.contains('\n') && bus.waitForReadyRead(30000))
        address += bus.readAllStandardOutput();
    address = address.trimmed();
    QVERIFY(!address.isEmpty());
    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    service.setProcessEnvironment(environment);
    service.setProcessChannelMode(QProcess::ForwardedChannels);
    service.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/services/fops/wren-fops-service"), QStringList());
    QVERIFY(service.waitForStarted(30000));
    {
        QDBusConnection client = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("own bus"));
        QVERIFY(client.isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(client.interface()->isServiceRegistered(fopsServiceName()), 30000);
        QDBusMessage rename = QDBusMessage::createMethodCall(fopsServiceName(), QStringLiteral("/"), fopsInterface(),
                                                             QStringLiteral("rename"));
        rename << QStringLiteral("stamp") << fileEntry(a) << fileEntry(b);
        const QDBusPendingCall renaming = client.asyncCall(rename);
        // Answered from the box's own event loop: the rename came first and
        // has not returned.
        const QDBusMessage progress =
            client.call(QDBusMessage::createMethodCall(fopsServiceName(), QStringLiteral("/"), fopsInterface(),
                                                       QStringLiteral("operationProgress"))
                        << QStringLiteral("x"));
        QCOMPARE(progress.arguments(), QVariantList{-1});
        // The request waiting for the user is work that ending the bus
        // would cut.
        const QDBusMessage busy = client.call(QDBusMessage::createMethodCall(
            fopsServiceName(), QStringLiteral("/"), fopsInterface(), QStringLiteral("busy")));
        QCOMPARE(busy.arguments(), QVariantList{true});
        QVERIFY(!renaming.isFinished());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("own bus"));
    bus.kill();
    QVERIFY(bus.waitForFinished(30000));
    const bool ended = service.waitForFinished(30000);
    if (!ended) {
        service.kill();
        service.waitForFinished(30000);
    }
    QVERIFY(ended);
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    // Nothing was renamed.
    QVERIFY(QFile::exists(a) && QFile::exists(b));
}

QTEST_MAIN(TestFOpsServiceProgram)
#include "tst_fopsserviceprogram.moc"
