// The service clients when their services cannot be reached. Built twice:
// on a private bus that cannot start the services, and with no session bus
// at all (NO_SESSION_BUS).

#include "entryfactory_p.h"
#include "entrylist.h"
#include "runtime/fops.h"
#include "runtime/mimeapps.h"
#include "runtime/open.h"

#include <QtTest>

#include <unistd.h>

using namespace Marlin;

namespace {

// The client base reports the missing service once, naming it: without a
// session bus it cannot connect, on a bus that cannot start the service the
// service is not installed.
void expectMissing(const char* service)
{
    const QString name = QRegularExpression::escape(QLatin1String(service));
#ifdef NO_SESSION_BUS
    const QString pattern = QLatin1String("can't connect to DBus service ") + name
                            + QLatin1String(", perhaps usage 'dbus-launch <program>'");
#else
    const QString pattern = QLatin1String("service ") + name
                            + QLatin1String(" was not installed, perhaps usage 'dbus-launch <program>'");
#endif
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(pattern));
}

const Entry file = EntryFactory::make(QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/a.txt"),
                                      Entry::FileType);

} // namespace

class TestServiceClientsAbsent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fops();
    void open();
    void openUnderSudo();
    void mimeApps();
};

void TestServiceClientsAbsent::fops()
{
    expectMissing("kavolinux.marlin.fops");
    FOps* fops = FOps::ptr();
    QVERIFY(!fops->isAvailable());

    QSignalSpy finished(fops, &FOps::operationFinished);
    const FOpId id = fops->copy(file, file);
    QVERIFY(!id.isNull());
    QVERIFY(id.stamp().startsWith(QStringLiteral("copy")));
    QVERIFY(!fops->makeDir(file).isNull());
    QCOMPARE(fops->operationProgress(id), 0);
    QVERIFY(finished.isEmpty());
}

void TestServiceClientsAbsent::open()
{
    expectMissing("kavolinux.marlin.open");
    Open* open = Open::ptr();
    QVERIFY(!Open::shouldOpenAsUser());
    QVERIFY(!open->isAvailable());
    QVERIFY(!open->canOpen(file));
    // Goes nowhere, and says nothing.
    open->open(file, QVariantMap());
}

void TestServiceClientsAbsent::openUnderSudo()
{
    if (::geteuid() != 0)
        QSKIP("needs to run as root");
    qputenv("SUDO_USER", "tester");
    qputenv("SUDO_COMMAND", "/usr/bin/marlin");
    const bool available = Open::ptr()->isAvailable();
    qunsetenv("SUDO_USER");
    qunsetenv("SUDO_COMMAND");
    QVERIFY(available);
}

void TestServiceClientsAbsent::mimeApps()
{
    expectMissing("kavolinux.marlin.open");
    MimeApps* mimeApps = MimeApps::ptr();
    QVERIFY(!mimeApps->isAvailable());
    const QString type = QStringLiteral("text/plain");
    QVERIFY(mimeApps->defaultWebBrowserExec().isNull());
    QVERIFY(mimeApps->defaultMailClientExec().isNull());
    QVERIFY(mimeApps->defaultMailSenderExec().isNull());
    QVERIFY(mimeApps->mimeTypeApplications(type).isEmpty());
    QVERIFY(mimeApps->allRegisteredApplications().isEmpty());
    QVERIFY(mimeApps->defaultMimeTypeApplication(type).isNull());
    AppInfo app;
    app.setExec(QStringLiteral("editor"));
    QVERIFY(!mimeApps->setDefaultApplication(app));
    mimeApps->setAppsForMime(type, {app});
    mimeApps->setDefaultMimeTypeApplication(type, app);
    mimeApps->setDefaultWebBrowserExec(QStringLiteral("browser"));
    mimeApps->callDialog();
}

QTEST_GUILESS_MAIN(TestServiceClientsAbsent)

#include "tst_serviceclientsabsent.moc"
