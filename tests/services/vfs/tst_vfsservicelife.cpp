// wren-vfs-service where its name is not activatable: started directly on
// the test's private bus. One instance per user, the idle end (which waits
// for a delayed answer and unmounts nothing that the service did not
// mount), and what release() leaves on the bus (with the service made in
// this process).

#include "vfsservicetest.h"

#include "networkplacesmanager.h"
#include "storageplace.h"
#include "toollog.h"
#include "vfsservice.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// Long enough for the test to reach a freshly started service before its
// first idle period ends, also on a loaded machine.
const int lifeTime = 1500;

bool startService(QProcess& process,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(vfsServiceProgram(), QStringList());
    return process.waitForStarted() && waitForVfsService(true);
}

} // namespace

class TestVfsServiceLife : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void secondStartExitsAtOnce();
    void callsKeepTheServiceAlive();
    void delayedAnswerKeepsTheServiceAlive();
    void idleEndUnmountsNothingItDidNotMount();
    void releaseLeavesTheLaterManagers();
    void urlWithoutPassword_data();
    void urlWithoutPassword();
};

void TestVfsServiceLife::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    writeFileManagerSettings(lifeTime);
    QVERIFY(!isVfsServiceOnBus());
}

void TestVfsServiceLife::secondStartExitsAtOnce()
{
    QProcess first;
    QVERIFY(startService(first));
    QSignalSpy firstFinished(&first, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    // A client holds it while the second one starts. The idle time runs
    // from the end of that call at the earliest.
    QElapsedTimer clock;
    clock.start();
    {
        QDBusConnection holder =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("holder"));
        QCOMPARE(callVfsService(QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.Service"),
                                QStringLiteral("capture"), {}, holder)
                     .type(),
                 QDBusMessage::ReplyMessage);
    }

    QProcess second;
    second.start(vfsServiceProgram(), QStringList());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 255);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QVERIFY(isVfsServiceOnBus());
    QVERIFY(firstFinished.isEmpty());

    // Its last client leaves: it ends by the idle timer, with its clean-up.
    QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
    QVERIFY(firstFinished.wait(20000));
    QVERIFY(clock.elapsed() >= lifeTime);
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!isVfsServiceOnBus());
}

void TestVfsServiceLife::callsKeepTheServiceAlive()
{
    QProcess service;
    QVERIFY(startService(service));
    QSignalSpy finished(&service, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));

    // Each call restarts the idle time: calls a fifth of it apart keep the
    // service up for two idle times.
    for (int i = 0; i < 10; ++i) {
        const QDBusMessage reply = callVfsService(
            QStringLiteral("/FavoritePlacesManager"),
            QStringLiteral("kavolinux.FileManager.FavoritePlacesManager"),
            QStringLiteral("favoritePlaces"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QVERIFY(!finished.wait(lifeTime / 5));
    }
    QVERIFY(finished.wait(20000));
    QCOMPARE(service.exitCode(), 0);
}

void TestVfsServiceLife::delayedAnswerKeepsTheServiceAlive()
{
    // Solid's fake backend never reports the end of a mount: the request
    // stays pending until the service answers it with its time-out, long
    // after the idle time has run out.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SOLID_FAKEHW"), QStringLiteral(STORAGE_MACHINE));
    QProcess service;
    QVERIFY(startService(service, environment));
    QSignalSpy finished(&service, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));

    const QString path = QStringLiteral("/StoragePlacesManager");
    const QString interface = QStringLiteral("kavolinux.FileManager.StoragePlacesManager");
    StoragePlace place;
    const StoragePlaceList places = qdbus_cast<StoragePlaceList>(
        variantOf(callVfsService(path, interface, QStringLiteral("availableStoragePlaces"))));
    for (const StoragePlace& candidate : places) {
        if (candidate.udi() == QLatin1String("/org/kde/solid/fakehw/usbdisk_data"))
            place = candidate;
    }
    QVERIFY(!place.udi().isEmpty());
    QDBusMessage call = QDBusMessage::createMethodCall(vfsServiceName(), path, interface,
                                                       QStringLiteral("mountStoragePlace"));
    call.setArguments({QVariant::fromValue(place)});
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 60000);
    QDBusPendingCallWatcher watcher(pending);
    QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);

    QVERIFY(answered.wait(40000));
    QCOMPARE(pending.error().name(), QStringLiteral("org.freedesktop.DBus.Error.Timeout"));
    // Answered, it ends by its idle time.
    QVERIFY(finished.size() == 1 || finished.wait(20000));
    QCOMPARE(service.exitCode(), 0);
}

void TestVfsServiceLife::idleEndUnmountsNothingItDidNotMount()
{
    // A fusermount that only records its calls.
    QTemporaryDir tools;
    QVERIFY(tools.isValid());
    const QString program = tools.filePath(QStringLiteral("fusermount"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"fusermount $*\" >> \"" + QFile::encodeName(tools.path())
                 + "/log\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       tools.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));

    QProcess service;
    QVERIFY(startService(service, environment));
    QSignalSpy finished(&service, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    QVERIFY(finished.wait(20000));
    QCOMPARE(service.exitCode(), 0);
    // A fusermount started at the end has had its time to write.
    QTest::qWait(500);
    QCOMPARE(MarlinTest::takeToolLog(tools.path()), QStringList());
}

void TestVfsServiceLife::releaseLeavesTheLaterManagers()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* service = new VFSService;
    QVERIFY(isVfsServiceOnBus());
    QVERIFY(bus.objectRegisteredAt(QStringLiteral("/")));
    for (const QString& name : vfsManagerNames())
        QVERIFY2(bus.objectRegisteredAt(QLatin1Char('/') + name), qPrintable(name));

    service->release();
    QVERIFY(!isVfsServiceOnBus());
    QVERIFY(!bus.objectRegisteredAt(QStringLiteral("/")));
    for (const QString& name : vfsManagerNames()) {
        const bool gone = name == QLatin1String("StoragePlacesManager");
        QVERIFY2((bus.objectRegisteredAt(QLatin1Char('/') + name) == nullptr) == gone, qPrintable(name));
    }

    delete service;
    for (const QString& name : vfsManagerNames())
        QVERIFY2(!bus.objectRegisteredAt(QLatin1Char('/') + name), qPrintable(name));
}

void TestVfsServiceLife::urlWithoutPassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("stored");
    const auto row = [](const char* name, const char* url, const char* stored) {
        QTest::newRow(name) << QString::fromUtf8(url) << QString::fromUtf8(stored);
    };
    row("password", "smb://user:secret@host/share", "smb://user@host/share");
    row("encoded at sign", "ftp://u:p%40ss@h:21/a?b#c", "ftp://u@h:21/a?b#c");
    row("raw at sign", "sftp://u:p@ss@h/x", "sftp://u@h/x");
    row("empty password", "smb://u:@h/s", "smb://u@h/s");
    row("user only", "smb://u@h/s", "smb://u@h/s");
    row("port only", "davs://h:8443/a b%2F", "davs://h:8443/a b%2F");
    row("at sign in path", "smb://h/a:b@c", "smb://h/a:b@c");
    row("at sign in query", "davs://h?x=a:b@c", "davs://h?x=a:b@c");
    row("no scheme", "u:p@h", "u:p@h");
    row("empty", "", "");
}

void TestVfsServiceLife::urlWithoutPassword()
{
    QFETCH(QString, url);
    QFETCH(QString, stored);
    QCOMPARE(NetworkPlacesManager::urlWithoutPassword(url), stored);
}

QTEST_MAIN(TestVfsServiceLife)

#include "tst_vfsservicelife.moc"
