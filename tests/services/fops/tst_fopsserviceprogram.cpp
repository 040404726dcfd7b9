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
    const QDBusMessage reply = callFopsService(QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                               QStringLiteral("Introspect"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QStringList found = introspectedMembers(reply.arguments().value(0).toString());
    const QStringList expected{
        QStringLiteral("kavolinux.FileManager.FileOperation signal operationFinished()->(:s,:i,:a(ssi))"),
        QStringLiteral("kavolinux.FileManager.FileOperation method actualTrashSize()->(:t)"),
        QStringLiteral("kavolinux.FileManager.FileOperation method operationProgress(stamp:s)->(:i)"),
        QStringLiteral("kavolinux.FileManager.Service method capture()->()"),
    };
    for (const QString& member : expected)
        QVERIFY2(found.contains(member), qPrintable(found.join(QLatin1Char('\n'))));
    // Nothing more of the file-operation interface yet.
    QCOMPARE(found.filter(QStringLiteral("kavolinux.FileManager.FileOperation ")).size(), 3);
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
