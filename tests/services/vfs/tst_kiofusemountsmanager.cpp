// The kio-fuse manager of wren-vfs-service with the real kio-fuse, in the
// test's own mount namespace and on its private bus. The service is started
// by the test and ends by its idle time, so that its clean-up runs.

#include "vfsservicetest.h"

#include "mounting/procmountsinfo.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// Milliseconds. The same value goes into the service's settings and into waitForIdleEnd(), which
// waits this long plus 20 s, so both follow when it changes.
const int lifeTime = 2000;
// Cases that need a missing or false kio-fuse bind another folder over this one, and
// runningDaemonIsKept() starts the real program from it. Where the folder does not exist the bind
// fails and BindOver::isOk() reports it.
const char libexec[] = "/usr/lib/x86_64-linux-gnu/libexec";
const QString managerPath = QStringLiteral("/KioFuseMountsManager");
const QString managerInterface = QStringLiteral("kavolinux.FileManager.KioFuseMountsManager");

QDBusMessage callManager(const QString& method, const QVariantList& arguments = {})
{
    return callVfsService(managerPath, managerInterface, method, arguments);
}

// Reads the kernel's table directly, so the result does not depend on ProcMountsInfo. The source
// must be exactly "kio-fuse", since the match starts at the line's beginning, and the blank after
// the path keeps "/a/b" from matching "/a/bc". The path must hold no blanks itself, as the kernel
// writes those as octal escapes. An unreadable table counts as not mounted.
bool isKioFuseMountedAt(const QString& path)
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QByteArray expected = "kio-fuse " + QFile::encodeName(path) + ' ';
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        if (line.startsWith(expected))
            return true;
    }
    return false;
}

// Returns the process id behind the bus name, or 0 when nobody owns it. Cases compare the id
// before and after a call to see that no second daemon took over.
uint kioFuseOwner()
{
    const QDBusReply<uint> pid =
        QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.kde.KIOFuse"));
    return pid.isValid() ? pid.value() : 0;
}

// Asks the daemon itself, not the service, for the local path of a URL, and blocks for up to 20 s.
// It gives the cases a path that they can then send through the service's urlForLocalPath in the
// other direction.
QString mountUrl(const QUrl& url)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KIOFuse"), QStringLiteral("/org/kde/KIOFuse"),
        QStringLiteral("org.kde.KIOFuse.VFS"), QStringLiteral("mountUrl"));
    call.setArguments({url.toString()});
    return variantOf(QDBusConnection::sessionBus().call(call, QDBus::Block, 20000)).toString();
}

bool writeBytes(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Hides the folder's content behind an empty one (or the given one) for
// the life of the object.
class BindOver
{
public:
    // The service runs in the same mount namespace as the test, so a bind made after its start is
    // visible to it as well. Check isOk() before relying on it, since a failed mount leaves the
    // real folder in view.
    BindOver(const QString& source, const QString& target) : m_target(QFile::encodeName(target))
    {
        m_ok = ::mount(QFile::encodeName(source).constData(), m_target.constData(), nullptr,
                       MS_BIND, nullptr) == 0;
    }
    ~BindOver()
    {
        // Only a bind that succeeded is undone, otherwise this could take off a mount that belongs
        // to someone else. MNT_DETACH lets it go even while something still uses it.
        if (m_ok)
            ::umount2(m_target.constData(), MNT_DETACH);
    }
    bool isOk() const { return m_ok; }

private:
    QByteArray m_target;
    bool m_ok = false;
};

} // namespace

class TestKioFuseMountsManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void urlBeforeAnyStart();
    void programMissing();
    void daemonThatNeverAnswers();
    void startsMapsAndUnmounts();
    void byteNamesMapBack();
    void mountOfAnotherSourceDoesNotCount();
    void runningDaemonIsKept();

private:
    bool startService();
    // Waits for the idle end, which runs the managers' clean-up.
    bool waitForIdleEnd();

    QString m_mountPath;
    // One process object serves all cases in turn, so cleanup() has to see it finished before the
    // next init() can start it again.
    QProcess m_service;
};

void TestKioFuseMountsManager::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    writeFileManagerSettings(lifeTime);
    m_mountPath = VFS::settings()->kioFuseMountPath();
    // cleanup() unmounts and removes this path, so it has to lie below the test's root before any
    // case runs.
    QVERIFY(m_mountPath.startsWith(qEnvironmentVariable("MARLIN_TEST_ROOT")));
}

bool TestKioFuseMountsManager::startService()
{
    m_service.setProcessChannelMode(QProcess::MergedChannels);
    m_service.start(vfsServiceProgram(), QStringList());
    return m_service.waitForStarted() && waitForVfsService(true);
}

bool TestKioFuseMountsManager::waitForIdleEnd()
{
    // A crash also ends the process, hence the check of the exit status. Call this while the
    // service is still running: waitForFinished() returns false once QProcess has already noticed
    // the end.
    return m_service.waitForFinished(lifeTime + 20000) && m_service.exitStatus() == QProcess::NormalExit
        && waitForVfsService(false);
}

void TestKioFuseMountsManager::init()
{
    // A mount left from an earlier case would let startKioFuse succeed without starting anything.
    QVERIFY(!isKioFuseMountedAt(m_mountPath));
    QVERIFY(startService());
}

void TestKioFuseMountsManager::cleanup()
{
    // Cases that waited for the idle end arrive here with the service already gone.
    if (m_service.state() != QProcess::NotRunning) {
        stopVfsService();
        m_service.waitForFinished();
    }
    // What a case left running goes with its folder.
    while (isKioFuseMountedAt(m_mountPath))
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mountPath});
    // The daemon gives up its bus name a little after the unmount. Without this wait the next case
    // could still find the old owner.
    QTRY_COMPARE(kioFuseOwner(), 0u);
    ::umount2(QFile::encodeName(m_mountPath).constData(), MNT_DETACH);
    // rmdir() takes only an empty folder that is no mount point, so it comes last. The detach
    // before it removes the tmpfs that mountOfAnotherSourceDoesNotCount() leaves under kio-fuse;
    // where nothing is mounted it fails and the result is ignored.
    QDir::root().rmdir(m_mountPath);
}

void TestKioFuseMountsManager::urlBeforeAnyStart()
{
    // The path lies inside the mount folder, so the refusal comes from the missing connection and
    // not from the path.
    const QDBusMessage reply = callManager(QStringLiteral("urlForLocalPath"), {QVariant(m_mountPath + QStringLiteral("/x"))});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), managerInterface + QStringLiteral(".urlForLocalPathError"));
    QCOMPARE(reply.errorMessage(), QStringLiteral("Failed to connect to kio-fuse"));
}

void TestKioFuseMountsManager::programMissing()
{
    QTemporaryDir empty;
    // Declared after the temporary folder, so it is destroyed first and the bind is gone before
    // its source is deleted.
    const BindOver hidden(empty.path(), QLatin1String(libexec));
    QVERIFY(hidden.isOk());
    const QDBusMessage reply = callManager(QStringLiteral("startKioFuse"));
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), managerInterface + QStringLiteral(".startKioFuseError"));
    QCOMPARE(reply.errorMessage(), QStringLiteral("kio-fuse executable not found"));
    // A failed search for the program must not leave an empty mount folder behind.
    QVERIFY(!QFile::exists(m_mountPath));
}

void TestKioFuseMountsManager::daemonThatNeverAnswers()
{
    // A kio-fuse that starts but never takes its bus name.
    QTemporaryDir standIn;
    const QString pidFile = standIn.filePath(QStringLiteral("pid"));
    QFile script(standIn.filePath(QStringLiteral("kio-fuse")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // exec keeps the shell's process id, so the number in the pid file is that of the sleep, which
    // the end of this case kills. Thirty seconds outlast the service's probing.
    script.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 30\n");
    // Closing writes the buffered text out, and Linux refuses to execute a file that is still open
    // for writing.
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadOther | QFile::ExeOther));
    {
        const BindOver replaced(standIn.path(), QLatin1String(libexec));
        QVERIFY(replaced.isOk());
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = callManager(QStringLiteral("startKioFuse"));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // A daemon that stays silent gives a normal reply holding false, whereas a missing program
        // gives a D-Bus error.
        QCOMPARE(variantOf(reply), QVariant(false));
        // Eleven probes 100 ms apart.
        QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
        // Eleven probes have ten gaps of 100 ms, which makes the lower bound of 1000 ms. The upper
        // bound leaves 4 s for starting the script and for the call itself.
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    }
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    QVERIFY(::kill(pid_t(pid.readAll().trimmed().toInt()), SIGTERM) == 0);
}

void TestKioFuseMountsManager::startsMapsAndUnmounts()
{
    QCOMPARE(variantOf(callManager(QStringLiteral("startKioFuse"))), QVariant(true));
    QVERIFY(isKioFuseMountedAt(m_mountPath));
    const uint daemon = kioFuseOwner();
    QVERIFY(daemon != 0);

    // Once mounted, a second start asks no one.
    QTRY_VERIFY(ProcMountsInfo::ptr()->find(m_mountPath, QStringLiteral("kio-fuse")).isValid());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(variantOf(callManager(QStringLiteral("startKioFuse"))), QVariant(true));
    // Less than one full round of probes, which takes at least 1000 ms as daemonThatNeverAnswers()
    // measures.
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(kioFuseOwner(), daemon);

    QTemporaryDir remote;
    QFile file(remote.filePath(QStringLiteral("note.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("note\n");
    file.close();
    const QString local = mountUrl(QUrl::fromLocalFile(remote.path()));
    QVERIFY(local.startsWith(m_mountPath + QLatin1Char('/')));
    QFile shown(local + QStringLiteral("/note.txt"));
    QVERIFY(shown.open(QIODevice::ReadOnly));
    QCOMPARE(shown.readAll(), QByteArray("note\n"));
    // The way back: the service turns the path under the mount into the file URL that was mounted.
    QCOMPARE(variantOf(callManager(QStringLiteral("urlForLocalPath"), {shown.fileName()})).toString(),
             QUrl::fromLocalFile(file.fileName()).toString());

    // Outside the folder, or not known to kio-fuse.
    for (const QString& path : QStringList{remote.path(), m_mountPath + QStringLiteral("/nothing/here")}) {
        const QDBusMessage reply = callManager(QStringLiteral("urlForLocalPath"), {path});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorMessage(), QStringLiteral("Failed to request remote url"));
    }

    // An open file keeps the mount busy, which can make the unmount at the service's end fail.
    shown.close();
    QVERIFY(waitForIdleEnd());
    QVERIFY(!isKioFuseMountedAt(m_mountPath));
    QVERIFY(!QFile::exists(m_mountPath));
    QTRY_COMPARE(kioFuseOwner(), 0u);
}

// Each name breaks a different shortcut. Decoded once too often, "100%25 done %" would become
// "100% done %"; an unescaped '#' would cut "a#b?c" down to "a"; "-rf" looks like an option; 250
// bytes come close to the usual limit of 255 for a name.
void TestKioFuseMountsManager::byteNamesMapBack()
{
    // One folder with every kind of name, mounted once.
    const QList<QByteArray> names{"two words", "100%25 done %", "line\nbreak", "-rf", "a#b?c",
                                  QByteArray(250, 'n')};
    QCOMPARE(variantOf(callManager(QStringLiteral("startKioFuse"))), QVariant(true));
    QTemporaryDir remote;
    const QByteArray folder = QFile::encodeName(remote.path()) + '/';
    for (const QByteArray& name : names)
        QVERIFY(writeBytes(folder + name));

    const QString local = mountUrl(QUrl::fromLocalFile(remote.path()));
    QVERIFY(!local.isEmpty());
    for (const QByteArray& name : names) {
        const QString shown = local + QLatin1Char('/') + QFile::decodeName(name);
        // Checked before the mapping, so a name that the mount does not show is told apart from
        // one that maps back wrongly.
        QVERIFY2(QFile::exists(shown), name.constData());
        const QUrl url(variantOf(callManager(QStringLiteral("urlForLocalPath"), {shown})).toString());
        // Compared as bytes after QUrl has parsed the reply, so the escaping may differ but the
        // file name may not.
        QCOMPARE(QFile::encodeName(url.toLocalFile()), folder + name);
    }
}

void TestKioFuseMountsManager::mountOfAnotherSourceDoesNotCount()
{
    QVERIFY(QDir::root().mkpath(m_mountPath));
    // The path is now a mount point, but its source is not "kio-fuse". A check for just any mount
    // there would take it for a running daemon; the service has to mount kio-fuse on top.
    QCOMPARE(::mount("not-kio-fuse", QFile::encodeName(m_mountPath).constData(), "tmpfs", 0, nullptr), 0);
    QCOMPARE(variantOf(callManager(QStringLiteral("startKioFuse"))), QVariant(true));
    QVERIFY(isKioFuseMountedAt(m_mountPath));
    QVERIFY(kioFuseOwner() != 0);
}

void TestKioFuseMountsManager::runningDaemonIsKept()
{
    // A kio-fuse that the service did not start: found, used, left alone.
    QVERIFY(QDir::root().mkpath(m_mountPath));
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -f the program stays in the foreground, so processId() is the daemon's own id and can
    // be compared with the owner of the bus name.
    daemon.start(QLatin1String(libexec) + QStringLiteral("/kio-fuse"),
                 {QStringLiteral("-f"), QStringLiteral("-oro"), m_mountPath});
    QVERIFY(daemon.waitForStarted());
    // The mount and the bus name appear at separate moments, and the service should meet a daemon
    // that has both.
    QTRY_VERIFY(isKioFuseMountedAt(m_mountPath) && kioFuseOwner() == uint(daemon.processId()));
    QTRY_VERIFY(ProcMountsInfo::ptr()->find(m_mountPath, QStringLiteral("kio-fuse")).isValid());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(variantOf(callManager(QStringLiteral("startKioFuse"))), QVariant(true));
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(kioFuseOwner(), uint(daemon.processId()));

    QVERIFY(waitForIdleEnd());
    // The same idle end as in startsMapsAndUnmounts(), but here the mount must survive it, because
    // the service did not start this daemon.
    QVERIFY(isKioFuseMountedAt(m_mountPath));
    QCOMPARE(daemon.state(), QProcess::Running);
    // Unmounting makes the daemon end by itself, before the QProcess destructor would kill it.
    QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mountPath});
    QVERIFY(daemon.waitForFinished());
}

QTEST_GUILESS_MAIN(TestKioFuseMountsManager)
#include "tst_kiofusemountsmanager.moc"
