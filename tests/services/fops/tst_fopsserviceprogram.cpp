// wren-fops-service as its clients meet it: started by name from the build
// tree's activation folder on the test's private bus.

#include "fopsservicetest.h"

#include <QProcess>
#include <QtTest>

using namespace MarlinTest;

namespace {

const int lifeTime = 300;

} // namespace

class TestFOpsServiceProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void activatedByName();
    void introspection();
    void secondStartExitsAtOnce();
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
    QCOMPARE(found.filter(fileOperation).size(), 18);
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

QTEST_MAIN(TestFOpsServiceProgram)
#include "tst_fopsserviceprogram.moc"
