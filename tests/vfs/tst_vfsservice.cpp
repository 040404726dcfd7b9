// The VFS object and the VFS service, against the fake service program that
// the test bus starts by name. The object is first asked for from several
// pool threads at once, as folder listings would.

#include "mounting/entrywatcher.h"
#include "clients/favoriteplacesmanagerproxy.h"
#include "mounting/mountswatcher.h"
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
#include <vector>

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
    // Several pool threads ask for it first, all at once: one object,
    // complete before any of them gets it.
    const int callers = 6;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(qMax(pool->maxThreadCount(), callers));
    std::atomic<int> waiting{0};
    std::atomic<bool> go{false};
    std::vector<std::atomic<VFS*>> seen(callers);
    std::vector<std::atomic<QThread*>> threads(callers);
    for (int i = 0; i < callers; ++i) {
        pool->start([&, i] {
            ++waiting;
            while (!go)
                QThread::yieldCurrentThread();
            VFS* vfs = VFS::ptr();
            // Complete: its places and watchers are there.
            if (!vfs->homeEntry().path().isEmpty() && vfs->entryWatcher() && vfs->mountsWatcher())
                seen[i] = vfs;
            threads[i] = QThread::currentThread();
        });
    }
    QTRY_COMPARE(waiting.load(), callers);
    go = true;
    QVERIFY(pool->waitForDone(60000));
    for (int i = 0; i < callers; ++i) {
        QVERIFY(seen[i].load());
        QCOMPARE(seen[i].load(), seen[0].load());
        QVERIFY(threads[i].load() != QThread::currentThread());
    }
    m_builder = threads[0];
    QCOMPARE(VFS::ptr(), seen[0].load());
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
