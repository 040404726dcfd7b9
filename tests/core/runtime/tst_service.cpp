/*
 * Checks how long a bus service lives: it quits once idle, while a client that has captured it or
 * a method still running keeps it up. The short idle time is stored first, before the bus starts
 * any service. The tests then start services by name, follow their bus names with watchers, and
 * compare what the services report through a control interface and a log file. Clients run either
 * in a separate fixture process, which can be ended to drop its capture, or in this process, whose
 * captures last until the final cleanup tells the services to quit.
 */
#include "runtime/desktop.h"
#include "entry.h"
#include "entryfactory_p.h"
#include "runtime/serviceinterfacesingletone.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <QSettings>
#include <QtTest>

using namespace Marlin;

// The service base and its clients on a private session bus. The test
// services are started by the bus from generated activation files, and
// their idle time is a few hundred milliseconds.

namespace {

const int lifeTime = 300;
const QString idleService = QStringLiteral("org.marlin.test.IdleService");
const QString capturedService = QStringLiteral("org.marlin.test.CapturedService");
const QString desktopService = QStringLiteral("kavolinux.marlin.desktop");
const QString controlInterface = QStringLiteral("org.marlin.test.Control");

// With MARLIN_TEST_ROOT set to /tmp/t, the log of idleService is
// /tmp/t/org.marlin.test.IdleService.log.
QString logPath(const QString& service)
{
    return qEnvironmentVariable("MARLIN_TEST_ROOT") + QLatin1Char('/') + service
        + QStringLiteral(".log");
}

// A log that cannot be opened reads as empty, so callers can poll it with the QTRY macros while a
// service is still starting or writing.
QByteArray readLog(const QString& service)
{
    QFile file(logPath(service));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed reply yields a default value, so a bus error counts as not registered.
bool isRegistered(const QString& service)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value();
}

// The unique name of the instance that owns service now.
QString ownerOf(const QString& service)
{
    // Empty when the name has no owner, since the bus then answers with an error.
    return QDBusConnection::sessionBus().interface()->serviceOwner(service).value();
}

// Blocks until the answer arrives. A call to a well-known name can make the bus start the service,
// while a unique name reaches just that one instance. A reply without arguments gives an invalid
// QVariant, which converts to 0, an empty string or an empty list.
QVariant control(const QString& service, const QString& method)
{
    QDBusInterface iface(service, QStringLiteral("/"), controlInterface);
    const QDBusMessage reply = iface.call(method);
    return reply.arguments().value(0);
}

// Starts the client fixture and reads what it reports.
bool startClient(QProcess& client, const QString& service, QString* unique, bool* available)
{
    client.start(QStringLiteral(MARLIN_FIXTURE_DIR "/serviceclient"), {service});
    if (!client.waitForStarted())
        return false;
    // The first line carries the client's unique name after its first word; the second must be
    // exactly "available 1" to count as available. If the lines do not come, the outputs keep the
    // values the caller gave them.
    QStringList lines;
    while (lines.size() < 2) {
        // Both lines can arrive in one chunk. Buffered lines are therefore taken first, as waiting
        // for new data would then block for the full minute.
        if (!client.canReadLine() && !client.waitForReadyRead(60000))
            return false;
        while (client.canReadLine())
            lines << QString::fromUtf8(client.readLine()).trimmed();
    }
    *unique = lines.value(0).section(QLatin1Char(' '), 1);
    *available = lines.value(1) == QLatin1String("available 1");
    return true;
}

// Turns a bus signal into a Qt signal that a spy can wait for.
class SignalCatcher : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void catchIt() { Q_EMIT caught(); }
Q_SIGNALS:
    void caught();
};

} // namespace

class TestService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void quitsWhenIdle();
    void capturingClientKeepsItAlive();
    void runningMethodKeepsItAlive();
    void clientActivatesAndCapturesOnce();
    void missingService_data();
    void missingService();
    void desktopClient();
    void cleanupTestCase();
};

void TestService::initTestCase()
{
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // Services are separate processes, so the value has to be on disk before the first one starts.
    // The default of 20000 would outlast the 10-second waits for a service to go.
    QSettings settings(QStringLiteral("norvale"), QStringLiteral("marlin"));
    settings.setValue(QStringLiteral("Global/serviceLifeTime"), lifeTime);
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

void TestService::init()
{
    // quitsWhenIdle() compares the whole log, so lines left by an earlier instance have to go
    // first.
    QFile::remove(logPath(idleService));
}

void TestService::quitsWhenIdle()
{
    // The watch is in place before the start, because the service may be gone again after 300 ms.
    QDBusServiceWatcher watcher(idleService, QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForUnregistration);
    QSignalSpy gone(&watcher, &QDBusServiceWatcher::serviceUnregistered);
    const QDBusReply<void> started =
        QDBusConnection::sessionBus().interface()->startService(idleService);
    QVERIFY2(started.isValid(), qPrintable(started.error().message()));
    QVERIFY(gone.wait(10000));
    // The program ended, and gave up its objects once on the way.
    QTRY_COMPARE(readLog(idleService), QByteArray("start\nrelease\nexit\n"));
}

void TestService::capturingClientKeepsItAlive()
{
    QProcess client;
    QString unique;
    bool available = false;
    QVERIFY(startClient(client, idleService, &unique, &available));
    QVERIFY(available);
    // Follow the instance that holds the capture (on a loaded machine an
    // instance may have timed out before the client's capture reached it,
    // and the call started another).
    const QString instance = ownerOf(idleService);
    QCOMPARE(control(instance, QStringLiteral("capturedClients")).toStringList(),
             QStringList{unique});
    // Watching the unique name reports the end of this very process, even if another instance
    // takes over the service name.
    QDBusServiceWatcher watcher(instance, QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForUnregistration);
    QSignalSpy gone(&watcher, &QDBusServiceWatcher::serviceUnregistered);

    // Several idle periods pass while the client lives.
    QVERIFY(!gone.wait(5 * lifeTime));
    // The same owner as before the 1500 ms wait: the service was not replaced by a fresh instance
    // in the meantime.
    QCOMPARE(ownerOf(idleService), instance);

    // End of input is what lets the client finish. With its capture gone, the service can run out
    // its idle time.
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished());
    QVERIFY(gone.wait(10000));
    // Just the end is compared, since an instance that timed out earlier may have logged its own
    // lines before.
    QTRY_VERIFY(readLog(idleService).endsWith("release\nexit\n"));
}

void TestService::runningMethodKeepsItAlive()
{
    // The call itself starts the service, so it is the first one it gets.
    QDBusConnection bus = QDBusConnection::sessionBus();
    SignalCatcher holding;
    // The empty service name accepts the signal from any sender, as the service is not running
    // yet. Connecting before the call keeps an early signal from being missed.
    QVERIFY(bus.connect(QString(), QStringLiteral("/"), controlInterface,
                        QStringLiteral("holding"), &holding, SLOT(catchIt())));
    QSignalSpy held(&holding, &SignalCatcher::caught);
    auto call = [](const QString& method) {
        return QDBusMessage::createMethodCall(idleService, QStringLiteral("/"), controlInterface,
                                              method);
    };
    // Asynchronous, because the reply to "hold" comes no sooner than "releaseHold" is called; a
    // blocking call here would stop the test before it could send that.
    QDBusPendingCallWatcher hold(bus.asyncCall(call(QStringLiteral("hold"))));
    QVERIFY(held.wait(10000));
    const QString instance = ownerOf(idleService);
    QVERIFY(!instance.isEmpty());
    QDBusServiceWatcher watcher(instance, bus, QDBusServiceWatcher::WatchForUnregistration);
    QSignalSpy gone(&watcher, &QDBusServiceWatcher::serviceUnregistered);

    // No client has captured the service, so the unanswered call alone carries it through these
    // 1500 ms, five times the idle time.
    QVERIFY(!gone.wait(5 * lifeTime));
    QVERIFY(!hold.isFinished());

    QCOMPARE(bus.call(call(QStringLiteral("releaseHold"))).type(), QDBusMessage::ReplyMessage);
    hold.waitForFinished();
    QVERIFY(!hold.isError());
    QVERIFY(gone.wait(10000));
}

void TestService::clientActivatesAndCapturesOnce()
{
    // The name has to be free here, or the next lines would not show that creating the client
    // starts the service.
    QVERIFY(!isRegistered(capturedService));
    ServiceInterfaceSingletone client(capturedService);
    QVERIFY(client.isAvailable());
    QVERIFY(isRegistered(capturedService));
    QCOMPARE(control(capturedService, QStringLiteral("captureCount")).toInt(), 1);
    QCOMPARE(control(capturedService, QStringLiteral("capturedClients")).toStringList(),
             QStringList{QDBusConnection::sessionBus().baseService()});

    // The client owns the interface and hands out a weak pointer. The strong reference below lasts
    // for one statement, so it does not keep the interface alive past release().
    const QWeakPointer<QDBusInterface> iface =
        client.createInterface(QStringLiteral("/"), controlInterface);
    QVERIFY(iface.toStrongRef()->isValid());
    client.release();
    QVERIFY(iface.isNull());
    QVERIFY(!client.isAvailable());
}

void TestService::missingService_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("running");
    QTest::newRow("not installed") << "org.marlin.test.Missing" << false;
    // Running is not enough: only what the bus can start is captured.
    QTest::newRow("running, not activatable") << "org.marlin.test.Running" << true;
}

void TestService::missingService()
{
    QFETCH(QString, service);
    QFETCH(bool, running);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (running)
        QVERIFY(bus.registerService(service));

    QProcess client;
    QString unique;
    // Starts as true, so the false expected below has to come from the client's report.
    bool available = true;
    QVERIFY(startClient(client, service, &unique, &available));
    QVERIFY(!available);
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished());
    QCOMPARE(client.exitCode(), 0);
    // The whole error output is compared: the message appears once and nothing else is printed.
    QCOMPARE(QString::fromLocal8Bit(client.readAllStandardError()),
             QStringLiteral("critical: \"service %1 was not installed, perhaps usage "
                            "'dbus-launch <program>' can solve this problem\"\n")
                 .arg(service));
    if (running)
        bus.unregisterService(service);
}

void TestService::desktopClient()
{
    Desktop* desktop = Desktop::ptr();
    QCOMPARE(Desktop::ptr(), desktop);
    QVERIFY(desktop->isAvailable());
    // Two calls of ptr() gave one object and one capture.
    QCOMPARE(control(desktopService, QStringLiteral("captureCount")).toInt(), 1);

    const Entry entry = EntryFactory::make(QStringLiteral("/srv/data"), QStringLiteral("/srv/data"),
                                           Entry::DirType);
    QCOMPARE(desktop->callRegularWindow(entry, Desktop::MountPoint | Desktop::FileActions), 0);
    QCOMPARE(control(desktopService, QStringLiteral("lastCall")).toString(),
             QStringLiteral("callRegularWindow /srv/data 10001 5"));
    QCOMPARE(desktop->callDesktop(), 0);
    QCOMPARE(control(desktopService, QStringLiteral("lastCall")).toString(),
             QStringLiteral("callDesktop"));
    QCOMPARE(desktop->callControlDialog(), 0);
    QCOMPARE(control(desktopService, QStringLiteral("lastCall")).toString(),
             QStringLiteral("callControlDialog"));

    // As at quit: the interfaces are gone and the calls fail.
    desktop->free();
    // The expected message has to be announced before the call that prints it; QtTest fails the
    // test if it does not appear.
    QTest::ignoreMessage(QtCriticalMsg, "Can't get valid Marlin interface");
    QCOMPARE(desktop->callDesktop(), -1);
    QTest::ignoreMessage(QtCriticalMsg,
                         "int Marlin::Desktop::callRegularWindow(const Marlin::Entry&, "
                         "Marlin::Desktop::WindowOptions) Can't get valid Marlin interface, error:");
    QCOMPARE(desktop->callRegularWindow(entry, Desktop::NoOptions), -1);
    // The failed calls did not capture the service again, and it still answers after free().
    QCOMPARE(control(desktopService, QStringLiteral("captureCount")).toInt(), 1);
}

void TestService::cleanupTestCase()
{
    // This process still holds these captured; end them before the bus goes.
    for (const QString& service : {capturedService, desktopService}) {
        // A service that is not running is skipped, as the "quit" call itself could make the bus
        // start it.
        if (!isRegistered(service))
            continue;
        QDBusServiceWatcher watcher(service, QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForUnregistration);
        QSignalSpy gone(&watcher, &QDBusServiceWatcher::serviceUnregistered);
        control(service, QStringLiteral("quit"));
        QVERIFY(gone.wait(10000));
        QTRY_VERIFY(readLog(service).endsWith("exit\n"));
    }
}

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
