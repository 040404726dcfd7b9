// The life of wren-open-service, started by the test on its private bus
// with an idle time of half a second, its windows on the test's X display,
// in the test's own mount namespace: what keeps it and what lets it go.

#include "argvrecords.h"
#include "entrylist.h"
#include "mimeappslistfixture.h"
#include "openservicetest.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

// Xlib's macros after Qt's headers.
#include "x11windows.h"

using namespace MarlinTest;

namespace {

const int lifeTime = 500;

} // namespace

class TestOpenServiceLife : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void secondStartExitsAtOnce();
    void life_data();
    void life();
    void terminated();

private:
    bool startService(QProcess& service);
    bool waitForWindows(qint64 pid, int count);
    bool closeOneWindow(qint64 pid);

    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QString m_root;
};

void TestOpenServiceLife::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    XSetErrorHandler(&ignoreXErrors);
    QVERIFY(m_dir.isValid());
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    writeServiceLifeTime(lifeTime);
    QVERIFY(!isNameOnBus(openServiceName()));
    QFile file(m_dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("plain text\n");
    file.close();

    // Text opens with the recorder; sshfs is a stand-in that mounts a tar
    // archive of a home folder late.
    const QString apps = setUpMimeAppsShare(m_root);
    QVERIFY(!apps.isEmpty());
    QVERIFY(!writeApplication(apps, QStringLiteral("texted.desktop"), "text/plain;", "Exec=texted %F\n").isEmpty());
    QVERIFY(installArgvRecorder(m_root, {QStringLiteral("texted")}));
    QVERIFY(!writeFixtureFile(QDir(m_root), QStringLiteral("home/docs/read me.txt"), "remote text\n").isEmpty());
    const QString archive = m_root + QStringLiteral("/home.tar");
    QCOMPARE(QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-cf"), archive, QStringLiteral("-C"),
                                                      m_root + QStringLiteral("/home"), QStringLiteral("docs")}),
             0);
    qputenv("SSHFS_STANDIN_TAR", QFile::encodeName(archive));
    qputenv("SSHFS_STANDIN_DELAY", QByteArray::number(6 * lifeTime / 1000.0));
    qputenv("PATH", MARLIN_TEST_SOURCE_DIR "/tests/services/open/standins:" + qgetenv("PATH"));
}

void TestOpenServiceLife::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool TestOpenServiceLife::startService(QProcess& service)
{
    service.setProcessChannelMode(QProcess::ForwardedChannels);
    // Started from a folder that is not home.
    service.setWorkingDirectory(m_dir.path());
    service.start(openServiceProgram(), QStringList());
    return service.waitForStarted() && waitForOpenService(true);
}

bool TestOpenServiceLife::waitForWindows(qint64 pid, int count)
{
    return QTest::qWaitFor([&] { return windowsOf(m_display, pid).size() == count; }, 60000);
}

bool TestOpenServiceLife::closeOneWindow(qint64 pid)
{
    const QList<Window> windows = windowsOf(m_display, pid);
    if (windows.isEmpty())
        return false;
    closeWindow(m_display, windows.constFirst());
    return waitForWindows(pid, windows.size() - 1);
}

void TestOpenServiceLife::secondStartExitsAtOnce()
{
    QProcess first;
    QVERIFY(startService(first));
    const QString holder = QStringLiteral("holder");
    QCOMPARE(callOpenService(QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.Service"),
                             QStringLiteral("capture"), {},
                             QDBusConnection::connectToBus(QDBusConnection::SessionBus, holder))
                 .type(),
             QDBusMessage::ReplyMessage);
    const QString owner = QDBusConnection::sessionBus().interface()->serviceOwner(openServiceName()).value();

    QProcess second;
    second.start(openServiceProgram(), QStringList());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 255);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(openServiceName()).value(), owner);

    QDBusConnection::disconnectFromBus(holder);
    QVERIFY(first.waitForFinished(20000));
    QCOMPARE(first.exitCode(), 0);
}

void TestOpenServiceLife::life_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("no client") << "no client";
    QTest::newRow("two associations dialogs") << "two dialogs";
    QTest::newRow("chooser of an open request") << "chooser";
    QTest::newRow("mount later than the idle time") << "late mount";
}

void TestOpenServiceLife::life()
{
    QFETCH(QString, scenario);
    QProcess service;
    QProcess caller;
    // The request of a late mount is made before the service starts: the
    // first use of the VFS object can take longer than the idle time on a
    // busy machine.
    QDBusMessage openUrl = QDBusMessage::createMethodCall(openServiceName(), QStringLiteral("/Open"),
                                                          QStringLiteral("kavolinux.FileManager.Open"),
                                                          QStringLiteral("open"));
    const QString holder = QStringLiteral("late mount holder");
    if (scenario == QLatin1String("late mount")) {
        const QString url = QStringLiteral("sftp://someone@127.0.0.1/~/docs/read%20me.txt");
        openUrl << QVariant::fromValue(Marlin::EntryList{Marlin::VFS::ptr()->entry(url)});
    }
    // Connected before the service starts, to leave it no time to go idle.
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, holder);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(startService(service));
    if (scenario == QLatin1String("late mount")) {
        // Held from its start until the request is on its way, so that it
        // cannot go idle before the request reaches it (a bus-activated
        // instance would serve it instead); from then on the request alone
        // keeps it.
        QCOMPARE(callOpenService(QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.Service"),
                                 QStringLiteral("capture"), {},
                                 QDBusConnection::connectToBus(QDBusConnection::SessionBus, holder))
                     .type(),
                 QDBusMessage::ReplyMessage);
    }
    const qint64 pid = service.processId();
    QSignalSpy finished(&service, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    // Programs it starts begin at home, whatever folder it was started in.
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).canonicalFilePath(),
             QFileInfo(QDir::homePath()).canonicalFilePath());

    if (scenario == QLatin1String("two dialogs")) {
        // Each call returns at once, with its dialog open.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(callOpenService(QStringLiteral("/MimeApps"),
                                     QStringLiteral("kavolinux.FileManager.MimeApplications"),
                                     QStringLiteral("callDialog"))
                         .type(),
                     QDBusMessage::ReplyMessage);
        QVERIFY(waitForWindows(pid, 2));
        QVERIFY(!finished.wait(4 * lifeTime));
        QVERIFY(closeOneWindow(pid));
        QVERIFY(!finished.wait(4 * lifeTime));
        QVERIFY(closeOneWindow(pid));
    } else if (scenario == QLatin1String("chooser")) {
        // The call runs the chooser inside itself: its caller waits. A
        // client holds the service until the chooser is up, so that a slow
        // start of gdbus cannot let it go idle first (the call would then
        // activate another one).
        const QString holder = QStringLiteral("chooser holder");
        QCOMPARE(callOpenService(QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.Service"),
                                 QStringLiteral("capture"), {},
                                 QDBusConnection::connectToBus(QDBusConnection::SessionBus, holder))
                     .type(),
                 QDBusMessage::ReplyMessage);
        const QString path = m_dir.filePath(QStringLiteral("notes.txt"));
        caller.start(QStringLiteral("gdbus"),
                     {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), openServiceName(),
                      QStringLiteral("--object-path"), QStringLiteral("/Open"), QStringLiteral("--method"),
                      QStringLiteral("kavolinux.FileManager.Open.open"),
                      QStringLiteral("[('%1', '%1', 10000)]").arg(path), QStringLiteral("{'dialog': <true>}")});
        QVERIFY(caller.waitForStarted());
        QVERIFY(waitForWindows(pid, 1));
        QDBusConnection::disconnectFromBus(holder);
        QVERIFY(!finished.wait(4 * lifeTime));
        QCOMPARE(caller.state(), QProcess::Running);
        QVERIFY(closeOneWindow(pid));
        QVERIFY(caller.waitForFinished(20000));
        QCOMPARE(caller.exitCode(), 0);
    } else if (scenario == QLatin1String("late mount")) {
        // The service waits for the mount, then opens the file.
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(openUrl, 120000);
        QDBusConnection::disconnectFromBus(holder);
        pending.waitForFinished();
        QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
        QTRY_VERIFY_WITH_TIMEOUT(argvRecordCount(m_root) >= 1, 120000);
        QVERIFY(finished.isEmpty());
        QVERIFY(clock.elapsed() >= 6 * lifeTime);
        const QList<ArgvRecord> records = takeArgvRecords(m_root);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).program, QByteArray("texted"));
        QCOMPARE(records.at(0).arguments,
                 QList<QByteArray>{QFile::encodeName(Marlin::VFS::settings()->mountRootPath()
                                                     + QStringLiteral("/sftp/someone@127.0.0.1~/docs/read me.txt"))});
    }

    QVERIFY(finished.size() == 1 || finished.wait(60000));
    QVERIFY(clock.elapsed() >= lifeTime);
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QVERIFY(!isNameOnBus(openServiceName()));
    QDBusConnection::disconnectFromBus(holder);
}

// SIGTERM gives up the name at once, while the process still ends.
void TestOpenServiceLife::terminated()
{
    QProcess service;
    QVERIFY(startService(service));
    const QString holder = QStringLiteral("term");
    QCOMPARE(callOpenService(QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.Service"),
                             QStringLiteral("capture"), {},
                             QDBusConnection::connectToBus(QDBusConnection::SessionBus, holder))
                 .type(),
             QDBusMessage::ReplyMessage);
    ::kill(pid_t(service.processId()), SIGTERM);
    QVERIFY(waitForOpenService(false));
    QVERIFY(service.waitForFinished(20000));
    QDBusConnection::disconnectFromBus(holder);
}

QTEST_MAIN(TestOpenServiceLife)
#include "tst_openservicelife_x11.moc"
