// The sealed environment of tests/isolate: the private system bus applies
// the test's policy on top of a deny-by-default one, the private mount
// namespace keeps the test's mounts to itself, and nothing a test started
// outlives it, however it ends.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString runner = QStringLiteral(MARLIN_TEST_SOURCE_DIR "/tests/isolate");
const QString fixture = QStringLiteral(MARLIN_TEST_SOURCE_DIR "/tests/harness/leavebehind");

// The processes whose command line names path or, with the environment too,
// all that a run with its TMPDIR there started, the runner's own among them.
QList<pid_t> processesUnder(const QByteArray& path, bool environmentToo = true)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == ::getpid())
            continue;
        for (const char* part : {"cmdline", "environ"}) {
            if (!environmentToo && qstrcmp(part, "environ") == 0)
                break;
            QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(part)));
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(path)) {
                found << pid;
                break;
            }
        }
    }
    return found;
}

// The loop devices attached to a file under path, removed or not.
QStringList loopDevicesUnder(const QByteArray& path)
{
    QStringList found;
    const QStringList devices = QDir(QStringLiteral("/sys/block")).entryList({QStringLiteral("loop*")});
    for (const QString& device : devices) {
        QFile backing(QStringLiteral("/sys/block/%1/loop/backing_file").arg(device));
        if (backing.open(QIODevice::ReadOnly) && backing.readAll().startsWith(path))
            found << device;
    }
    return found;
}

// Kills a process and all its descendants as ctest does at a test's time
// limit: each stopped first, so that it starts no more, then killed, the
// children before their parent.
void killTree(pid_t pid)
{
    ::kill(pid, SIGSTOP);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The parent follows the state, after the command's closing parenthesis.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == pid)
            killTree(pid_t(entry.toInt()));
    }
    ::kill(pid, SIGKILL);
}

// What the processes run, for a failure's message.
QByteArray describe(const QList<pid_t>& pids)
{
    QByteArray text;
    for (pid_t pid : pids) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly))
            text += QByteArray::number(pid) + ": " + commandLine.readAll().replace('\0', ' ') + '\n';
    }
    return text;
}

// Waits for the state until the time is up: whatever was left behind will
// not go by itself, and QTRY would wait a second time to say so.
template<typename Done>
bool await(Done done, int timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool awaitLine(QProcess& process, const QByteArray& line, int timeout)
{
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        while (process.canReadLine()) {
            if (process.readLine().trimmed() == line)
                return true;
        }
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
}

} // namespace

class TestIsolate : public QObject
{
    Q_OBJECT

    // Runs the fixture through the runner with its TMPDIR in a folder of the
    // row's own, which names all that the run starts.
    void startLeaving(QProcess& run, const QStringList& options, const QString& what, const QString& end)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), m_dir->path());
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(runner, options + QStringList{QStringLiteral("--"), fixture, what, end});
    }

    QScopedPointer<QTemporaryDir> m_dir;

private Q_SLOTS:
    void cleanup()
    {
        if (!m_dir)
            return;
        // What a run left behind, where the runner failed. FUSE drivers
        // unmount on SIGTERM; killed, the last process of its mount namespace
        // would wait for ever for its own answer to the unmount.
        const QByteArray path = QFile::encodeName(m_dir->path());
        for (pid_t pid : processesUnder(path))
            ::kill(pid, SIGTERM);
        await([&] { return processesUnder(path).isEmpty(); }, 10000);
        for (pid_t pid : processesUnder(path))
            ::kill(pid, SIGKILL);
        m_dir.reset();
    }

    void systemBusIsPrivate()
    {
        const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        QVERIFY(address.contains(qEnvironmentVariable("MARLIN_TEST_ROOT")));
        QDBusConnection bus = QDBusConnection::systemBus();
        QVERIFY(bus.isConnected());
        // Only the bus itself and this client are on it.
        const QStringList names = bus.interface()->registeredServiceNames().value();
        QCOMPARE(names.size(), 2);
    }

    void systemBusPolicy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the test's policy") << "kavolinux.Marlin.IsolateTest" << true;
        QTest::newRow("denied by default") << "kavolinux.Marlin.Other" << false;
    }

    void systemBusPolicy()
    {
        QFETCH(QString, name);
        QFETCH(bool, allowed);
        if (geteuid() != 0)
            QSKIP("the test's policy is written for root");
        QDBusConnection bus = QDBusConnection::systemBus();
        QCOMPARE(bus.registerService(name), allowed);
        if (allowed)
            QVERIFY(bus.unregisterService(name));
        else
            QCOMPARE(bus.lastError().type(), QDBusError::AccessDenied);
    }

    void mountNamespaceIsPrivate()
    {
        const QString dir = QDir::tempPath() + QStringLiteral("/mnt");
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(mount("marlin-isolate", QFile::encodeName(dir).constData(), "tmpfs", 0, nullptr), 0);
        QFile ownTable(QStringLiteral("/proc/self/mountinfo"));
        QVERIFY(ownTable.open(QIODevice::ReadOnly));
        QVERIFY(ownTable.readAll().contains("marlin-isolate"));
        QCOMPARE(umount(QFile::encodeName(dir).constData()), 0);
        char own[64] = {};
        QVERIFY(::readlink("/proc/self/ns/mnt", own, sizeof own - 1) > 0);
        QCOMPARE(qgetenv("MARLIN_TEST_MOUNT_NS"), QByteArray(own));

        // What a program run through the runner mounts, its caller (this
        // test) does not see.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        QProcess run;
        startLeaving(run, {QStringLiteral("--mount-ns")}, QStringLiteral("tmpfs"), QStringLiteral("wait"));
        QVERIFY(awaitLine(run, "ready", 60000));
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        QVERIFY(!table.readAll().contains(QFile::encodeName(m_dir->path())));
        run.terminate();
        QVERIFY(run.waitForFinished(60000));
    }

    // The program's PIDs are those its /proc shows.
    void procIsTheProgramsOwn()
    {
        QCOMPARE(QFileInfo(QStringLiteral("/proc/self")).symLinkTarget(),
                 QStringLiteral("/proc/%1").arg(::getpid()));
        QFile parent(QStringLiteral("/proc/%1/cmdline").arg(::getppid()));
        QVERIFY(parent.open(QIODevice::ReadOnly));
        QVERIFY(!parent.readAll().isEmpty());
    }

    void nothingOutlivesTheProgram_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("killSignal");
        QTest::addColumn<bool>("tree");
        struct End {
            const char* name;
            const char* end;
            int signal;
            bool tree;
        };
        const End ends[] = {
            {"passes", "exit", 0, false},
            {"fails", "fail", 0, false},
            {"killed", "wait", SIGKILL, false},
            {"terminated", "wait", SIGTERM, false},
            {"killed with its children", "wait", SIGKILL, true},
        };
        for (const char* what : {"daemon", "fusefat", "exfat"}) {
            for (const End& end : ends) {
                QTest::addRow("%s, %s", what, end.name)
                    << QString::fromLatin1(what) << QString::fromLatin1(end.end) << end.signal << end.tree;
            }
        }
    }

    // A program that leaves a daemon or a FUSE driver running and ends, or
    // whose runner is killed from outside, alone or with all its children as
    // ctest does at the time limit: afterwards nothing of it runs and no loop
    // device of it is attached.
    void nothingOutlivesTheProgram()
    {
        QFETCH(QString, what);
        QFETCH(QString, end);
        QFETCH(int, killSignal);
        QFETCH(bool, tree);
        QStringList options;
        if (what == QLatin1String("daemon")) {
            // Without root only tests that ask for a mount namespace get
            // namespaces.
            if (::geteuid() != 0)
                QSKIP("needs root");
        } else {
            const QStringList tools = what == QLatin1String("fusefat")
                ? QStringList{QStringLiteral("fusefat"), QStringLiteral("mkfs.vfat")}
                : QStringList{QStringLiteral("mount.exfat-fuse"), QStringLiteral("mkfs.exfat"), QStringLiteral("losetup")};
            for (const QString& tool : tools) {
                if (QStandardPaths::findExecutable(tool).isEmpty())
                    QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
            }
            if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
                QSKIP("mounting FUSE on a disk image needs root and /dev/fuse");
            options << QStringLiteral("--mount-ns");
        }
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        const QByteArray path = QFile::encodeName(m_dir->path());

        QProcess run;
        startLeaving(run, options, what, end);
        QVERIFY(awaitLine(run, "ready", 60000));
        if (killSignal) {
            // The daemon may still be on its way to the program it runs.
            QVERIFY(await([&] { return !processesUnder(path, false).isEmpty(); }, 10000));
            if (tree)
                killTree(pid_t(run.processId()));
            else
                QCOMPARE(::kill(pid_t(run.processId()), killSignal), 0);
        }
        QVERIFY(run.waitForFinished(60000));
        if (!killSignal) {
            QCOMPARE(run.exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.exitCode(), end == QLatin1String("fail") ? 1 : 0);
        }

        QVERIFY2(await([&] { return processesUnder(path).isEmpty(); }, 10000),
                 describe(processesUnder(path)).constData());
        QVERIFY2(await([&] { return loopDevicesUnder(path).isEmpty(); }, 10000),
                 qPrintable(loopDevicesUnder(path).join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(TestIsolate)
#include "tst_isolate.moc"
