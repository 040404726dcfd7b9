// scripts/run as a user runs it, on this build tree and the X display: the
// window in one run and the open dialog in another at the same time. The
// second run joins the bus of the first, where one VFS service serves both,
// so the dialog's favourites are the window's; the bus lives while either
// run does and goes, with its folder, when the last one leaves, whichever
// it is. A bus that a crashed run left dead is not joined, and the runs
// keep what they share nowhere but in a folder of the user's alone, which no
// other user can take first. File operations still running when the window
// quits go on to their end before the bus goes, unless the run is
// interrupted meanwhile.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDir>
#include <QDirIterator>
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

#include "faultfsmount.h"

// Last: X11's macros clash with names of Qt's headers.
#include <X11/Xlib.h>

#include "x11windows.h"
#include "xtestscript.h"

using MarlinTest::FaultFsMount;
using MarlinTest::windowPid;
using MarlinTest::windowsNamed;
using MarlinTest::windowsOf;

namespace {

// A folder as the bus carries entries, (path, local path, type), without
// the VFS library.
struct FolderRecord
{
    QString path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const FolderRecord& folder)
{
    argument.beginStructure();
    argument << folder.path << folder.path << 10001;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FolderRecord& folder)
{
    QString localPath;
    int type = 0;
    argument.beginStructure();
    argument >> folder.path >> localPath >> type;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(FolderRecord)
Q_DECLARE_METATYPE(QList<FolderRecord>)

namespace {

const QString vfsServiceName = QStringLiteral("kavolinux.marlin.vfs");
const QString fopsServiceName = QStringLiteral("kavolinux.marlin.fops");

// One scripts/run: the script, and the program it runs once its window
// shows.
struct Run
{
    std::unique_ptr<QProcess> script = std::make_unique<QProcess>();
    bool dialog = false;
    QString report;
    Window window = None;
    qint64 pid = -1;
    // Where the script's standard error goes instead of the test's, with
    // that of all it starts.
    QString errors;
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

// Asks the file-operation service on the bus at address to move source into
// target, as the window's paste does; true once it has taken the request.
bool startMove(const QString& address, const QString& source, const QString& target)
{
    bool taken = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("mover"));
        QDBusMessage move = QDBusMessage::createMethodCall(
            fopsServiceName, QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.FileOperation"),
            QStringLiteral("move"));
        move << QStringLiteral("quit during move") << QVariant::fromValue(QList<FolderRecord>{{source}})
             << QVariant::fromValue(FolderRecord{target});
        taken = bus.isConnected() && bus.call(move, QDBus::Block, 60000).type() == QDBusMessage::ReplyMessage;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("mover"));
    return taken;
}

// The files below folder, by their paths relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The rectangle of a top-level window on the screen.
QRect windowRect(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return QRect();
    return QRect(attributes.x, attributes.y, attributes.width, attributes.height);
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
    void quitDuringMove_data();
    void quitDuringMove();

private:
    bool start(Run& run, bool dialog, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    bool leave(Run& run, int exitCode);
    bool focus(const Run& run, const QRect& avoid);

    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QString m_folder;
    QStringList m_favorites;
    QList<Run*> m_runs;
    int m_reports = 0;
};

void TestRunSession::initTestCase()
{
    qDBusRegisterMetaType<FolderRecord>();
    qDBusRegisterMetaType<QList<FolderRecord>>();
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
// runs show whose run is not known. The runs are terminated too, so that
// none waits for a file operation that a failed check left.
void TestRunSession::cleanup()
{
    QList<qint64> programs;
    for (const QByteArray& title : {QByteArray(m_folder.toUtf8() + " (2 items)"), QByteArray("Open file")}) {
        for (Window window : windowsNamed(m_display, title))
            programs << windowPid(m_display, window);
    }
    for (const Run* run : qAsConst(m_runs))
        programs << run->pid << run->script->processId();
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
    if (run.errors.isEmpty()) {
        run.script->setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        run.script->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        run.script->setStandardErrorFile(run.errors);
    }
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

// Makes the run's window the one the keys go to, with a click into its
// folder panel outside avoid: with no window manager the program takes the
// focus itself on the click.
bool TestRunSession::focus(const Run& run, const QRect& avoid)
{
    const QRect window = windowRect(m_display, run.window);
    for (const QPointF& at : {QPointF(0.95, 0.85), QPointF(0.5, 0.9), QPointF(0.95, 0.5)}) {
        const QPoint point = window.topLeft() + QPoint(int(window.width() * at.x()), int(window.height() * at.y()));
        if (avoid.contains(point))
            continue;
        MarlinTest::clickAt(m_display, point);
        const bool focused = QTest::qWaitFor(
            [&] {
                Window focused = None;
                int revert = 0;
                XGetInputFocus(m_display, &focused, &revert);
                return focused == run.window;
            },
            10000);
        if (focused)
            return true;
    }
    return false;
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

namespace {

// How the window quits during the move, and what comes while the run waits.
enum class Quit { Key, CloseButton, CloseThenInterrupt, CloseThenJoin };

} // namespace

void TestRunSession::quitDuringMove_data()
{
    QTest::addColumn<int>("quit");
    QTest::newRow("Ctrl+Q: the move goes on to its end") << int(Quit::Key);
    QTest::newRow("the last window closed: the move goes on to its end") << int(Quit::CloseButton);
    QTest::newRow("the run interrupted while it waits: stopped at once") << int(Quit::CloseThenInterrupt);
    QTest::newRow("a run joins while it waits: the bus is the new run's") << int(Quit::CloseThenJoin);
}

// A move of a folder of thousands of small files to another file system,
// held at a file in the middle while the window quits: the run waits, says
// so, and keeps the bus and the service; let go, the move ends with every
// file once on the target and none at the source, and only then the bus
// goes. Interrupted while it waits, the run stops the bus at once; a run
// that joins meanwhile is not held up, and takes the bus over.
void TestRunSession::quitDuringMove()
{
    QFETCH(int, quit);

    static int rows = 0;
    const QString backing = m_dir.filePath(QStringLiteral("backing%1").arg(++rows));
    const QString source = m_dir.filePath(QStringLiteral("source%1").arg(rows));
    const QString target = m_dir.filePath(QStringLiteral("target%1").arg(rows));
    constexpr int count = 3000;
    const auto name = [](int i) { return QStringLiteral("many/d%1/f%2").arg(i % 20).arg(i); };
    QStringList names;
    for (int i = 0; i < count; ++i) {
        if (i < 20)
            QVERIFY(QDir().mkpath(backing + QStringLiteral("/many/d%1").arg(i)));
        QFile file(backing + QLatin1Char('/') + name(i));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(i)) > 0);
        names << name(i);
    }
    names.sort();
    QVERIFY(QDir().mkpath(target));
    // The source on a file system of its own, whose first read of a file in
    // d5 (after 15 of the 20 folders in path order) waits until let go.
    FaultFsMount fuse(backing, source);
    QVERIFY(fuse.isMounted());
    const QString held = source + QLatin1Char('/') + name(5);
    QVERIFY(FaultFsMount::setFault(held, "read-hold", "0"));

    m_runs << new Run;
    Run& run = *m_runs.at(0);
    run.errors = m_dir.filePath(QStringLiteral("errors%1").arg(rows));
    QVERIFY(start(run, false));
    const QString bus = QString::fromUtf8(environmentValue(run.pid, "DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY(!bus.isEmpty());
    QVERIFY(startMove(bus, source + QStringLiteral("/many"), target));
    QTRY_COMPARE_WITH_TIMEOUT(FaultFsMount::readFault(held, "held"), QByteArray("1"), 60000);
    const qint64 service = ownerPid(bus, fopsServiceName);
    QVERIFY(service > 0);
    // The progress window first: shown later, it could take the keys.
    QVERIFY(QTest::qWaitFor([&] { return !windowsOf(m_display, service).isEmpty(); }, 30000));

    if (Quit(quit) == Quit::Key) {
        QVERIFY(focus(run, windowRect(m_display, windowsOf(m_display, service).constLast())));
        MarlinTest::pressKey(m_display, XK_q, {XK_Control_L});
    } else {
        MarlinTest::closeWindow(m_display, run.window);
    }
    QVERIFY(QTest::qWaitFor([&] { return processEnded(run.pid); }, 30000));
    const QByteArray waiting = "run: waiting for the file operations to finish";
    QVERIFY(QTest::qWaitFor(
        [&] { return contents(run.errors).contains(waiting) || run.script->state() == QProcess::NotRunning; },
        30000));
    QVERIFY2(contents(run.errors).contains(waiting), contents(run.errors).constData());
    QCOMPARE(run.script->state(), QProcess::Running);
    QCOMPARE(ownerPid(bus, fopsServiceName), service);

    if (Quit(quit) == Quit::CloseThenInterrupt) {
        // As Ctrl+C in its terminal: the run ends while the move is held.
        ::kill(pid_t(run.script->processId()), SIGINT);
        QVERIFY(QTest::qWaitFor([&] { return run.script->state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(FaultFsMount::readFault(held, "held"), QByteArray("1"));
        QVERIFY(!busAnswers(bus));
        QVERIFY(!QFileInfo::exists(socketFolder(bus)));
        // The service, without its bus, ends once its worker is let go.
        QVERIFY(FaultFsMount::setFault(held, "release", "1"));
        QVERIFY(QTest::qWaitFor([&] { return processEnded(service); }, 60000));
        return;
    }
    // The run that leaves the bus at last.
    Run* last = &run;
    if (Quit(quit) == Quit::CloseThenJoin) {
        m_runs << new Run;
        last = m_runs.at(1);
        QVERIFY(start(*last, false));
        QCOMPARE(QString::fromUtf8(environmentValue(last->pid, "DBUS_SESSION_BUS_ADDRESS")), bus);
        // The waiting run leaves the move to the new one.
        QVERIFY(QTest::qWaitFor([&] { return run.script->state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(run.script->exitCode(), 0);
        QCOMPARE(FaultFsMount::readFault(held, "held"), QByteArray("1"));
        QCOMPARE(ownerPid(bus, fopsServiceName), service);
    }

    QVERIFY(FaultFsMount::setFault(held, "release", "1"));
    // The new run, closed at once, waits for the move in turn.
    if (last != &run)
        MarlinTest::closeWindow(m_display, last->window);
    QVERIFY(QTest::qWaitFor([&] { return last->script->state() == QProcess::NotRunning; }, 120000));
    QCOMPARE(last->script->exitStatus(), QProcess::NormalExit);
    QCOMPARE(last->script->exitCode(), 0);
    QVERIFY(!busAnswers(bus));
    QVERIFY(!QFileInfo::exists(socketFolder(bus)));
    // Every file once on the target, whole; nothing left at the source.
    QCOMPARE(filesBelow(target), names);
    for (int i = 0; i < count; ++i)
        QCOMPARE(contents(target + QLatin1Char('/') + name(i)), QByteArray::number(i));
    QCOMPARE(QDir(backing).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
}

QTEST_MAIN(TestRunSession)
#include "tst_runsession_x11.moc"
