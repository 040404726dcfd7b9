// scripts/run as a user runs it, on this build tree and the X display: the
// window in one run and the open dialog in another at the same time. The
// second run joins the bus of the first, where one VFS service serves both,
// so the dialog's favourites are the window's; the bus lives while either
// run does and goes, with its folder, when the last one leaves, whichever
// it is. A bus that a crashed run left dead is not joined, and the runs
// keep what they share nowhere but in a folder of the user's alone, which no
// other user can take first.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Last: X11's macros clash with names of Qt's headers.
#include <X11/Xlib.h>

#include "x11windows.h"

using MarlinTest::windowPid;
using MarlinTest::windowsNamed;

namespace {

const QString vfsServiceName = QStringLiteral("kavolinux.marlin.vfs");

// One scripts/run: the script, and the program it runs once its window
// shows.
struct Run
{
    std::unique_ptr<QProcess> script = std::make_unique<QProcess>();
    bool dialog = false;
    QString report;
    Window window = None;
    qint64 pid = -1;
};

// What a process's environment holds for name, or a null array.
QByteArray environmentValue(qint64 pid, const QByteArray& name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (entry.startsWith(name + '='))
            return entry.mid(name.size() + 1);
    }
    return QByteArray();
}

// The places of a category in the order a program's report lists them.
QStringList reportedPlaces(const QString& report, const QString& category)
{
    QStringList names;
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab > 0 && QString::fromUtf8(line.left(tab)) == category)
            names << QString::fromUtf8(line.mid(tab + 1));
    }
    return names;
}

// The process id of a name's owner on the bus at address, or -1 when the
// bus does not answer or nobody owns the name.
qint64 ownerPid(const QString& address, const QString& name)
{
    static int probes = 0;
    const QString connectionName = QStringLiteral("probe%1").arg(++probes);
    qint64 pid = -1;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        if (bus.isConnected()) {
            const QDBusReply<uint> reply = bus.interface()->servicePid(name);
            if (reply.isValid())
                pid = reply.value();
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return pid;
}

bool busAnswers(const QString& address)
{
    return ownerPid(address, QStringLiteral("org.freedesktop.DBus")) > 0;
}

// The folder of the bus's socket, from its address.
QString socketFolder(const QString& address)
{
    for (const QString& part : address.section(QLatin1Char(':'), 1).split(QLatin1Char(','))) {
        if (part.startsWith(QLatin1String("path=")))
            return QFileInfo(part.mid(5)).path();
    }
    return QString();
}

// Gone, or ended and not yet reaped.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close < 0 || text.size() < close + 3 || text.at(close + 2) == 'Z' || text.at(close + 2) == 'X';
}

} // namespace

class TestRunSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void dialogBesideWindow_data();
    void dialogBesideWindow();
    void deadBusNotJoined();
    void statePlaceNotPrivate_data();
    void statePlaceNotPrivate();
    void temporaryNameTaken_data();
    void temporaryNameTaken();

private:
    bool start(Run& run, bool dialog, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    bool leave(Run& run, int exitCode);

    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QString m_folder;
    QStringList m_favorites;
    QList<Run*> m_runs;
    int m_reports = 0;
};

void TestRunSession::initTestCase()
{
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    XSetErrorHandler(&MarlinTest::ignoreXErrors);
    QVERIFY(m_dir.isValid());
    m_folder = QDir(m_dir.path()).canonicalPath() + QStringLiteral("/shown folder");
    QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/a folder")));
    QFile file(m_folder + QStringLiteral("/notes.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The favourites a fresh home gets from the VFS service: its standard
    // folders that exist.
    for (const QString& name : {QStringLiteral("Documents"), QStringLiteral("Downloads")})
        QVERIFY(QDir::home().mkpath(name));
    m_favorites = QStringList{QStringLiteral("Documents"), QStringLiteral("Downloads")};
}

void TestRunSession::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// A run that a failed check left going ends with its program, which ends
// on SIGTERM: the programs of the runs, and any window of the titles the
// runs show whose run is not known.
void TestRunSession::cleanup()
{
    QList<qint64> programs;
    for (const QByteArray& title : {QByteArray(m_folder.toUtf8() + " (2 items)"), QByteArray("Open file")}) {
        for (Window window : windowsNamed(m_display, title))
            programs << windowPid(m_display, window);
    }
    for (const Run* run : qAsConst(m_runs))
        programs << run->pid;
    for (qint64 pid : qAsConst(programs)) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    }
    for (Run* run : qAsConst(m_runs)) {
        if (!run->script->waitForFinished(60000))
            run->script->kill();
        run->script->waitForFinished();
    }
    qDeleteAll(m_runs);
    m_runs.clear();
}

// Starts scripts/run with the window or the open dialog on the folder and
// waits for its window.
bool TestRunSession::start(Run& run, bool dialog, const QProcessEnvironment& environment)
{
    run.dialog = dialog;
    run.report = m_dir.filePath(QStringLiteral("places%1").arg(++m_reports));
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("MARLIN_RUN_BUILD"), QStringLiteral(MARLIN_TEST_BINARY_DIR));
    env.insert(dialog ? QStringLiteral("FILEDIALOGHOST_PLACES") : QStringLiteral("FOLDERVIEW_PLACES"), run.report);
    run.script->setProcessEnvironment(env);
    run.script->setProcessChannelMode(QProcess::ForwardedChannels);
    run.script->start(QStringLiteral(MARLIN_TEST_SOURCE_DIR "/scripts/run"),
                      dialog ? QStringList{QStringLiteral("--file-dialog"), m_folder} : QStringList{m_folder});
    if (!run.script->waitForStarted())
        return false;
    const QByteArray title = dialog ? QByteArray("Open file") : m_folder.toUtf8() + " (2 items)";
    const auto shown = [&] {
        for (Window window : windowsNamed(m_display, title)) {
            const qint64 pid = windowPid(m_display, window);
            // Not the window of another run.
            if (std::none_of(m_runs.cbegin(), m_runs.cend(), [&](const Run* other) { return other->pid == pid; })) {
                run.window = window;
                run.pid = pid;
                return true;
            }
        }
        return run.script->state() == QProcess::NotRunning;
    };
    return QTest::qWaitFor(shown, 120000) && run.pid > 0;
}

// Closes the run's window as its close button does and waits for the run
// to end with exitCode.
bool TestRunSession::leave(Run& run, int exitCode)
{
    MarlinTest::closeWindow(m_display, run.window);
    if (!QTest::qWaitFor([&] { return run.script->state() == QProcess::NotRunning; }, 60000))
        return false;
    return run.script->exitStatus() == QProcess::NormalExit && run.script->exitCode() == exitCode;
}

void TestRunSession::dialogBesideWindow_data()
{
    QTest::addColumn<bool>("dialogFirst");
    QTest::addColumn<bool>("firstLeavesFirst");
    QTest::newRow("window, then dialog; the window leaves first") << false << true;
    QTest::newRow("window, then dialog; the dialog leaves first") << false << false;
    QTest::newRow("dialog, then window; the window leaves first") << true << false;
}

void TestRunSession::dialogBesideWindow()
{
    QFETCH(bool, dialogFirst);
    QFETCH(bool, firstLeavesFirst);

    m_runs << new Run << new Run;
    Run& first = *m_runs.at(0);
    Run& second = *m_runs.at(1);
    QVERIFY(start(first, dialogFirst));
    QVERIFY(start(second, !dialogFirst));

    // One bus for both, whose VFS service lists the same favourites to
    // each.
    const QByteArray address = environmentValue(first.pid, "DBUS_SESSION_BUS_ADDRESS");
    QVERIFY(!address.isEmpty());
    QCOMPARE(environmentValue(second.pid, "DBUS_SESSION_BUS_ADDRESS"), address);
    const QString bus = QString::fromUtf8(address);
    QVERIFY(ownerPid(bus, vfsServiceName) > 0);
    for (const Run* run : {&first, &second}) {
        const auto favorites = [run] { return reportedPlaces(run->report, QStringLiteral("Favorites")); };
        QVERIFY2(QTest::qWaitFor([&] { return favorites() == m_favorites; }, 60000),
                 qPrintable((run->dialog ? QStringLiteral("dialog: ") : QStringLiteral("window: "))
                            + favorites().join(QLatin1Char(','))));
    }

    // The bus stays while a run uses it, and goes with the last one. The
    // window quits with 0, the cancelled dialog with 1.
    Run& leavesFirst = firstLeavesFirst ? first : second;
    Run& staying = firstLeavesFirst ? second : first;
    QVERIFY(leave(leavesFirst, leavesFirst.dialog ? 1 : 0));
    QVERIFY(busAnswers(bus));
    QVERIFY(ownerPid(bus, vfsServiceName) > 0);
    QVERIFY(leave(staying, staying.dialog ? 1 : 0));
    QVERIFY(!busAnswers(bus));
    const QString folder = socketFolder(bus);
    QVERIFY(!folder.isEmpty());
    QVERIFY(!QFileInfo::exists(folder));
}

// Everything of a run killed at once, its bus with it: the next run starts
// a bus of its own, which serves it.
void TestRunSession::deadBusNotJoined()
{
    m_runs << new Run;
    Run& crashed = *m_runs.at(0);
    QVERIFY(start(crashed, false));
    const QString deadBus = QString::fromUtf8(environmentValue(crashed.pid, "DBUS_SESSION_BUS_ADDRESS"));
    // The daemon, the program and the services it started: a service that
    // outlived its bus by a moment would keep the next one's from starting.
    QList<qint64> killed{crashed.pid};
    for (const QString& name : {QStringLiteral("org.freedesktop.DBus"), vfsServiceName,
                                QStringLiteral("kavolinux.marlin.fops"), QStringLiteral("kavolinux.marlin.open")}) {
        const qint64 pid = ownerPid(deadBus, name);
        if (pid > 0)
            killed << pid;
    }
    QVERIFY(killed.size() > 2);
    crashed.script->kill();
    QVERIFY(crashed.script->waitForFinished());
    for (qint64 pid : qAsConst(killed))
        ::kill(pid_t(pid), SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return std::all_of(killed.cbegin(), killed.cend(), processEnded); }, 30000));
    QVERIFY(!busAnswers(deadBus));

    m_runs << new Run;
    Run& next = *m_runs.at(1);
    QVERIFY(start(next, false));
    const QString bus = QString::fromUtf8(environmentValue(next.pid, "DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY(bus != deadBus);
    QVERIFY(busAnswers(bus));
    QVERIFY(QTest::qWaitFor([&] { return reportedPlaces(next.report, QStringLiteral("Favorites")) == m_favorites; },
                            60000));
    QVERIFY(leave(next, 0));
    QVERIFY(!busAnswers(bus));
}

void TestRunSession::statePlaceNotPrivate_data()
{
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("mode");
    QTest::newRow("a link to a folder of the user's") << true << 0700;
    QTest::newRow("a folder others may enter") << false << 0711;
}

// Without a runtime folder the runs share their bus through a folder of
// the user's in their own home; a name there that is not such a folder
// stops the run before it starts anything.
void TestRunSession::statePlaceNotPrivate()
{
    QFETCH(bool, link);
    QFETCH(int, mode);

    static int rows = 0;
    const QString stateHome = m_dir.filePath(QStringLiteral("state%1").arg(++rows));
    const QString target = m_dir.filePath(QStringLiteral("target%1").arg(rows));
    QVERIFY(QDir().mkpath(stateHome));
    const QString place = stateHome + QStringLiteral("/marlin");
    if (link) {
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(QFile::link(target, place));
    } else {
        QVERIFY(QDir().mkpath(place));
        QVERIFY(::chmod(QFile::encodeName(place).constData(), mode_t(mode)) == 0);
    }

    m_runs << new Run;
    QProcess& script = *m_runs.at(0)->script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MARLIN_RUN_BUILD"), QStringLiteral(MARLIN_TEST_BINARY_DIR));
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    script.start(QStringLiteral(MARLIN_TEST_SOURCE_DIR "/scripts/run"), {m_folder});
    QVERIFY(script.waitForStarted());
    QVERIFY(script.waitForFinished(120000));
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 1);
    QVERIFY(script.readAllStandardError().contains(QFile::encodeName(place)));
    // Nothing left behind the name.
    QCOMPARE(QDir(link ? target : place).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestRunSession::temporaryNameTaken_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("an empty folder of another user's") << false;
    QTest::newRow("a link to a folder") << true;
}

// Another user who makes first a name in the temporary folder, which every
// user may write, stops no run of the user's: without a runtime folder the
// runs share their bus through a folder in the user's home, and nothing is
// put behind that name.
void TestRunSession::temporaryNameTaken()
{
    QFETCH(bool, link);
    if (!link && ::geteuid() != 0)
        QSKIP("needs root, to give the folder to another user");

    static int rows = 0;
    const QString tmp = m_dir.filePath(QStringLiteral("shared-tmp%1").arg(++rows));
    const QString target = m_dir.filePath(QStringLiteral("elsewhere%1").arg(rows));
    const QString stateHome = m_dir.filePath(QStringLiteral("own-state%1").arg(rows));
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(::chmod(QFile::encodeName(tmp).constData(), 01777) == 0);
    const QString taken = tmp + QStringLiteral("/marlin-%1").arg(::geteuid());
    if (link) {
        QVERIFY(QDir().mkpath(target));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0700) == 0);
        QVERIFY(QFile::link(target, taken));
    } else {
        QVERIFY(QDir().mkpath(taken));
        QVERIFY(::chmod(QFile::encodeName(taken).constData(), 0700) == 0);
        // "nobody"
        QVERIFY(::chown(QFile::encodeName(taken).constData(), 65534, 65534) == 0);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    m_runs << new Run;
    Run& run = *m_runs.at(0);
    QVERIFY(start(run, false, env));
    QVERIFY(leave(run, 0));

    // The runs' folder is the user's alone, in their home.
    struct stat st;
    QVERIFY(::lstat(QFile::encodeName(stateHome + QStringLiteral("/marlin")).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 077, mode_t(0));
    QCOMPARE(QDir(link ? target : taken).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

QTEST_MAIN(TestRunSession)
#include "tst_runsession_x11.moc"
