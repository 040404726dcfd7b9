// A session service for the tests of the service base and its clients,
// started by the bus from a generated activation file:
//
//   testservice BUSNAME
//
// Besides the base's "capture" it offers org.marlin.test.Control (hold a
// method call open, count captures, list captured clients, quit) and, under the
// desktop service's name, a recording stand-in of kavolinux.FileManager.Desktop.
// It appends "start", "release" and "exit" to $MARLIN_TEST_ROOT/BUSNAME.log.

#include "entry.h"
#include "runtime/service.h"
#include "runtime/serviceadaptor.h"
#include "testbus.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFile>

using namespace Marlin;

namespace {

int captures = 0;

// The base's adaptor, counting the captures that reach it.
class CountingServiceAdaptor : public ServiceAdaptor
{
    Q_OBJECT
public:
    using ServiceAdaptor::ServiceAdaptor;

public Q_SLOTS:
    void capture()
    {
        ++captures;
        ServiceAdaptor::capture();
    }
};

void log(const QString& line)
{
    QFile file(qEnvironmentVariable("MARLIN_TEST_ROOT") + QLatin1Char('/')
               + QCoreApplication::arguments().value(1) + QStringLiteral(".log"));
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

class TestService : public Service
{
    Q_OBJECT
public:
    explicit TestService(const QString& name) : m_name(name) {}

    void release() override
    {
        log(QStringLiteral("release"));
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/"));
        bus.unregisterService(m_name);
    }

    QString lastCall;

private:
    QString m_name;
};

class ControlAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.marlin.test.Control")
public:
    explicit ControlAdaptor(TestService* service) : QDBusAbstractAdaptor(service), m_service(service)
    {
    }

public Q_SLOTS:
    // A method that runs until releaseHold() is called, as one that shows
    // a dialog does.
    void hold()
    {
        m_service->lockUnloader();
        Q_EMIT holding();
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
        m_service->unlockUnloader();
    }
    void releaseHold()
    {
        m_service->lockUnloader();
        if (m_loop)
            m_loop->quit();
        m_service->unlockUnloader();
    }
    int captureCount() { return captures; }
    QStringList capturedClients()
    {
        auto* watcher = m_service->findChild<QDBusServiceWatcher*>();
        return watcher ? watcher->watchedServices() : QStringList();
    }
    QString lastCall() { return m_service->lastCall; }
    // Lets a test end a service that it still holds captured.
    void quit() { QCoreApplication::quit(); }

Q_SIGNALS:
    void holding();

private:
    TestService* m_service;
    QEventLoop* m_loop = nullptr;
};

class DesktopAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.Desktop")
public:
    explicit DesktopAdaptor(TestService* service) : QDBusAbstractAdaptor(service), m_service(service)
    {
    }

public Q_SLOTS:
    void callRegularWindow(const Marlin::Entry& entry, int options)
    {
        m_service->lastCall = QStringLiteral("callRegularWindow %1 %2 %3")
                                  .arg(entry.path())
                                  .arg(entry.type())
                                  .arg(options);
    }
    void callDesktop() { m_service->lastCall = QStringLiteral("callDesktop"); }
    void callControlDialog() { m_service->lastCall = QStringLiteral("callControlDialog"); }

private:
    TestService* m_service;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString name = app.arguments().value(1);
    if (name.isEmpty())
        return 2;
    log(QStringLiteral("start"));

    TestService service(name);
    delete service.findChild<ServiceAdaptor*>();
    new CountingServiceAdaptor(&service);
    new ControlAdaptor(&service);
    if (name == QLatin1String("kavolinux.marlin.desktop"))
        new DesktopAdaptor(&service);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/"), &service, QDBusConnection::ExportAdaptors)
        || !bus.registerService(name))
        return 1;
    MarlinTest::exitWithBus(&app, bus);
    const int result = app.exec();
    log(QStringLiteral("exit"));
    return result;
}

#include "testservice.moc"
