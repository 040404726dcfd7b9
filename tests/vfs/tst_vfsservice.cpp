// The VFS object and the VFS service, against the fake service program that
// the test bus starts by name. The object is first asked for from a pool
// thread, as a folder listing would.

#include "entrywatcher.h"
#include "favoriteplacesmanagerproxy.h"
#include "mountswatcher.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>

using namespace Marlin;

namespace {

const char* const childArgument = "--notify-all";

QStringList captureCallers()
{
    QDBusInterface root(QStringLiteral("kavolinux.marlin.vfs"), QStringLiteral("/"),
                        QStringLiteral("kavolinux.FileManager.Service"));
    const QDBusReply<QStringList> reply = root.call(QStringLiteral("captureCallers"));
    return reply.value();
}

QStringList serviceStarts()
{
    QFile file(qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/fakevfs-starts"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The other process: tells every process of the session about one entry and
// waits until the service's rebroadcast has reached it as well.
int runChild(const QString& path)
{
    VFS* vfs = VFS::ptr();
    QSignalSpy reset(vfs->entryWatcher(), &EntryWatcher::entryReset);
    vfs->notifyAllWatchers(EntryList(vfs->entry(path)));
    return reset.wait(10000) ? 0 : 2;
}

} // namespace

class TestVfsService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void builtOnPoolThreadLivesOnApplicationThread();
    void activatedAndCapturedOnce();
    void notifyAllWatchersReachesOtherProcesses();
    void notifyWatchersStaysInProcess();

private:
    QThread* m_builder = nullptr;
};

void TestVfsService::initTestCase()
{
    std::atomic<QThread*> builder{nullptr};
    QThreadPool::globalInstance()->start([&builder] {
        VFS::ptr();
        builder = QThread::currentThread();
    });
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    m_builder = builder;
    QVERIFY(m_builder);
    QVERIFY(m_builder != QThread::currentThread());
}

void TestVfsService::builtOnPoolThreadLivesOnApplicationThread()
{
    VFS* vfs = VFS::ptr();
    QThread* const appThread = QCoreApplication::instance()->thread();
    QCOMPARE(vfs->thread(), appThread);
    QCOMPARE(vfs->entryWatcher()->thread(), appThread);
    QCOMPARE(vfs->mountsWatcher()->thread(), appThread);
    QCOMPARE(vfs->favoritePlacesManager()->thread(), appThread);
}

void TestVfsService::activatedAndCapturedOnce()
{
    VFS::ptr();
    QCOMPARE(serviceStarts().size(), 1);
    const QString me = QDBusConnection::sessionBus().baseService();
    QCOMPARE(captureCallers().count(me), 1);
}

void TestVfsService::notifyAllWatchersReachesOtherProcesses()
{
    VFS* vfs = VFS::ptr();
    const Entry entry = vfs->homeEntry();

    QThread* resetThread = nullptr;
    QSignalSpy reset(vfs->entryWatcher(), &EntryWatcher::entryReset);
    const QMetaObject::Connection recorder =
        connect(vfs->entryWatcher(), &EntryWatcher::entryReset, this,
                [&resetThread] { resetThread = QThread::currentThread(); }, Qt::DirectConnection);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(childArgument), entry.path()});
    QVERIFY(child.waitForStarted());
    const bool arrived = reset.wait(20000);
    disconnect(recorder);
    QVERIFY(arrived);
    QCOMPARE(reset.constFirst().constFirst().value<Entry>(), entry);
    // The service's signal came to the application thread, not to the
    // pool thread that built the object.
    QCOMPARE(resetThread, QCoreApplication::instance()->thread());

    // The child may have ended while the reset was awaited.
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    // The other process activated nothing and captured the service once.
    QCOMPARE(serviceStarts().size(), 1);
    QCOMPARE(captureCallers().size(), 2);
}

void TestVfsService::notifyWatchersStaysInProcess()
{
    VFS* vfs = VFS::ptr();
    QSignalSpy reset(vfs->entryWatcher(), &EntryWatcher::entryReset);
    vfs->notifyWatchers(vfs->trashEntry());
    QCOMPARE(reset.size(), 1);
    QCOMPARE(reset.constFirst().constFirst().value<Entry>(), vfs->trashEntry());
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], childArgument) == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestVfsService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vfsservice.moc"
