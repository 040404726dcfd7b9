// The trash shared with the desktop's other programs: what gio and trash-cli
// trash, the trash facade lists and restores, and what the facade trashes,
// trash-cli lists and restores, with the names' bytes unchanged.

#include "rawfile.h"
#include "standardpaths.h"
#include "runtime/trash.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Marlin;

namespace {

struct ToolRun
{
    int code = -1;
    QByteArray output;
};

// Runs a program with arguments that are bytes, as file names are, in the
// given folder, with input on its standard input; a run that takes over
// 20 s is stopped and has code -1.
ToolRun runTool(const QByteArray& folder, const QList<QByteArray>& argv, const QByteArray& input = QByteArray())
{
    ToolRun run;
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return run;
    }
    std::vector<char*> args;
    for (const QByteArray& arg : argv)
        args.push_back(const_cast<char*>(arg.constData()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(in[0], 0) >= 0 && ::dup2(out[1], 1) >= 0 && ::chdir(folder.constData()) == 0) {
            // gio works on local files without the desktop's VFS daemons.
            ::setenv("GIO_USE_VFS", "local", 1);
            ::execvp(args[0], args.data());
        }
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid > 0 && !input.isEmpty())
        (void)!::write(in[1], input.constData(), size_t(input.size()));
    ::close(in[1]);
    if (pid < 0) {
        ::close(out[0]);
        return run;
    }
    QElapsedTimer timer;
    timer.start();
    bool timedOut = false;
    for (;;) {
        const qint64 left = 20000 - timer.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        struct pollfd p = { out[0], POLLIN, 0 };
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
            break;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        run.output.append(buffer, int(n));
    }
    ::close(out[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.code = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

using Marlin::Test::readRaw;
using Marlin::Test::writeRaw;

bool lexists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

QStringList trashListing()
{
    return QDir(StandardPaths::trashDirPath())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QByteArray trashTop()
{
    return QFile::encodeName(qEnvironmentVariable("XDG_DATA_HOME")) + "/Trash";
}

// Names that must cross between the programs byte for byte; the longest
// that the program can handle, and longer ones for which it is shortened.
void addNames(const QList<int>& lengths, bool latin1)
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("blank") << QByteArray("my file.txt");
    QTest::newRow("percent") << QByteArray("100% %41.txt");
    QTest::newRow("newline") << QByteArray("two\nlines");
    QTest::newRow("umlaut") << QByteArray("\xc3\x84pfel");
    QTest::newRow("leading dash") << QByteArray("-rf");
    for (int length : lengths)
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(length))) << QByteArray(length - 4, 'n') + ".txt";
    if (latin1)
        QTest::newRow("Latin-1") << QByteArray("caf\xe9 \xe4");
}

} // namespace

class TestTrashInterop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void trashedByGio_data();
    void trashedByGio();
    void trashedByTrashCli_data();
    void trashedByTrashCli();
    void restoredByTrashCli_data();
    void restoredByTrashCli();

private:
    void restoreTheirs(const QList<QByteArray>& command);

    QTemporaryDir work;
};

void TestTrashInterop::init()
{
    QVERIFY(work.isValid());
    QCOMPARE(runTool("/", { "rm", "-rf", "--", trashTop() }).code, 0);
}

// The tool trashes the file; the facade lists it with its exact name, knows
// where it came from and when, and it goes back there unchanged.
void TestTrashInterop::restoreTheirs(const QList<QByteArray>& command)
{
    QFETCH(QByteArray, name);
    const QByteArray folder = QFile::encodeName(work.path());
    const QByteArray original = folder + '/' + name;
    const QByteArray contents = "contents of " + name;
    QVERIFY(writeRaw(original, contents));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // gio knows no "--".
    const QList<QByteArray> argv = command.first() == "gio" ? QList<QByteArray>(command) << "./" + name
                                                            : QList<QByteArray>(command) << "--" << name;
    QCOMPARE(runTool(folder, argv).code, 0);
    QVERIFY(!lexists(original));

    const QStringList listed = trashListing();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(QFile::encodeName(listed.first()), name);
    const QString trashed = StandardPaths::trashDirPath() + QLatin1Char('/') + listed.first();
    QVERIFY(Trash::ptr()->hasEntries(QStringList{ trashed }));
    QVERIFY(!Trash::ptr()->isEmpty());
    const QString target = Trash::ptr()->registeredFilePath(trashed);
    QCOMPARE(QFile::encodeName(target), original);
    const QDateTime date = Trash::ptr()->deletionDate(trashed);
    QVERIFY(date >= before && date <= QDateTime::currentDateTime());

    QVERIFY(QFile::rename(trashed, target));
    QVERIFY(Trash::ptr()->unregisterFile(trashed));
    QCOMPARE(readRaw(original), contents);
    QVERIFY(Trash::ptr()->isEmpty());
    QVERIFY(!lexists(trashTop() + "/info/" + name + ".trashinfo"));
}

// gio writes an empty record for names of more than 238 bytes (its
// temporary file's name passes NAME_MAX) and trashes none of 246 and more.
void TestTrashInterop::trashedByGio_data()
{
    addNames({ 238 }, true);
}

void TestTrashInterop::trashedByGio()
{
    restoreTheirs({ "gio", "trash" });
}

// trash-cli cannot trash a name that is not UTF-8 (it stops with an
// encoding error) and loops without end on names of 246 bytes and more.
void TestTrashInterop::trashedByTrashCli_data()
{
    addNames({ 245 }, false);
}

void TestTrashInterop::trashedByTrashCli()
{
    restoreTheirs({ "trash-put" });
}

// trash-cli decodes records as UTF-8, so it cannot name a Latin-1 file;
// gio lists and restores only through the desktop's VFS daemons.
void TestTrashInterop::restoredByTrashCli_data()
{
    addNames({ 245, 246, 250, 255 }, false);
}

void TestTrashInterop::restoredByTrashCli()
{
    QFETCH(QByteArray, name);
    const QByteArray folder = QFile::encodeName(work.path());
    const QByteArray original = folder + '/' + name;
    const QByteArray contents = "ours: " + name;
    QVERIFY(writeRaw(original, contents));
    QString trashed;
    QVERIFY(Trash::ptr()->registerFile(QFile::decodeName(original), trashed));
    QVERIFY(QFile::rename(QFile::decodeName(original), trashed));

    const ToolRun list = runTool(folder, { "trash-list" });
    QCOMPARE(list.code, 0);
    QVERIFY2(list.output.endsWith(' ' + original + '\n'), list.output.constData());

    // Asked which item to restore, the answer is the first (and only) one.
    const ToolRun restore = runTool(folder, { "trash-restore" }, "0\n");
    QCOMPARE(restore.code, 0);
    QCOMPARE(readRaw(original), contents);
    QVERIFY(Trash::ptr()->isEmpty());
    QVERIFY(trashListing().isEmpty());
    QVERIFY(Trash::ptr()->registeredFilePath(trashed).isEmpty());
}

QTEST_GUILESS_MAIN(TestTrashInterop)

#include "tst_trashinterop.moc"
