// Copy, move and trash requests to the running wren-fops-service as its
// clients send them (FOps), each timed from the request to its
// operationFinished, in turn with what a user would run instead, each side
// on a fresh target: cp -r, rsync -a, cp and mv followed by sync -f where
// ours makes its copies durable, and gio trash. For each kind of work it
// prints the medians and ranges of both sides' times, of ours over the
// peer's in each pair of runs (the figure the targets are read from), the
// processor time of both sides, the service's memory per item and the load
// average while the pairs ran.
// One small file is copied in two forms: a request from a fresh client
// process (this program started with --client-copy) against cp, both with
// their process's start, and the start of this program alone (with
// --exit-at-once), the limit of any client linked as it is; and a request
// from this running client against a bare round trip to the same service
// (a call that finds no operation) and to its bus connection
// (org.freedesktop.DBus.Peer.Ping).
//
// Run it as root through
//   tests/isolate --bus --mount-ns --servicedir $PWD/build/dbus-services --
// it mounts a tmpfs and a loop ext4 image (its home, whose trash both sides
// use) in that namespace, which the service started on that bus shares.
// --runs=N (pairs, at least 5), --items=N, --size=MiB, --only=ROW,...
// (tree-tmpfs, tree-ext4, file-ext4, file-tmpfs, small, move-tree,
// move-file, trash, trash-undo), --buffered-loop (the image's page cache
// under ext4), --trash-folders (trash-undo's items are folders holding a
// file each).
// trash-undo trashes the files in one request and undoes that through the
// undo history as the window does, and prints the undo's time over the
// trash's, against the bare calls of both; no peer restores many items in
// one run here (gio's restore needs GVfs's trash backend, trash-restore
// takes one item a run).

#include "benchcommon.h"
#include "benchfops.h"

#include "actions/undohistory_p.h"
#include "entrylist.h"
#include "runtime/fops.h"
#include "vfs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Marlin;

namespace {

int g_runs = 7;
int g_items = 10000;
qint64 g_size = 1024LL << 20;
QStringList g_only;
bool g_bufferedLoop = false;
bool g_trashFolders = false;
// A request that has not ended by then is taken for one that waits for an
// answer.
constexpr int requestBoundMs = 600000;

bool wanted(const char* row)
{
    return g_only.isEmpty() || g_only.contains(QLatin1String(row));
}

// The processor time of a process and all its threads so far, in seconds.
double processorTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the name, which may hold anything up to its last ')':
    // state is the first, utime and stime the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

long statusKb(qint64 pid, const char* key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).simplified().split(' ').value(0).toLong();
    }
    return -1;
}

// A peer's commands, each in a fresh process, one after another; or a call
// in this process, which tells whether it succeeded. A peer that is a
// limit rather than the same work leaves no result to check.
struct Peer
{
    QString label;
    QList<QStringList> commands;
    std::function<bool()> call = nullptr;
    bool checked = true;
};

// The time of one side of a pair, wall and processor.
struct Side
{
    double wall = 0;
    double cpu = 0;
    long peakKb = 0;
};

bool spawnAndWait(const QStringList& command, double* cpu)
{
    std::vector<QByteArray> bytes;
    for (const QString& arg : command)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    struct rusage usage = {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return false;
    *cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runPeer(const Peer& peer, Side* side)
{
    QElapsedTimer timer;
    timer.start();
    if (peer.call) {
        const bool ok = peer.call();
        side->wall = timer.nsecsElapsed() / 1e9;
        return ok;
    }
    for (const QStringList& command : peer.commands) {
        if (!spawnAndWait(command, &side->cpu))
            return false;
    }
    side->wall = timer.nsecsElapsed() / 1e9;
    return true;
}

// The running service, reached through the process's FOps client.
struct Service
{
    qint64 pid = 0;

    // Sends the request and waits for its result; false when it failed or
    // did not end in time.
    bool request(const std::function<FOpId()>& send, Side* side)
    {
        const double cpuBefore = processorTime(pid);
        const long residentBefore = statusKb(pid, "VmRSS:");
        // The peak from here on.
        QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
        refs.close();
        QEventLoop loop;
        FOpId id;
        int result = -100;
        qint64 ended = 0;
        QElapsedTimer timer;
        const QMetaObject::Connection connection = QObject::connect(
            FOps::ptr(), &FOps::operationFinished, &loop,
            [&](const FOpId& finished, int res, const EntryList&, FOps::OperationType, const QVariantMap&) {
                if (finished != id)
                    return;
                ended = timer.nsecsElapsed();
                result = res;
                loop.quit();
            });
        QTimer::singleShot(requestBoundMs, &loop, &QEventLoop::quit);
        timer.start();
        id = send();
        loop.exec();
        QObject::disconnect(connection);
        if (ended == 0) {
            std::fprintf(stderr, "a request did not end within %d s\n", requestBoundMs / 1000);
            return false;
        }
        side->wall = ended / 1e9;
        side->cpu = processorTime(pid) - cpuBefore;
        side->peakKb = statusKb(pid, "VmHWM:") - residentBefore;
        return result == 0;
    }
};

// One kind of work: its fresh target, our request (or the command of a
// client process that sends it), the peers and the check that a side's
// result is whole (a peer's call is checked by itself).
struct Row
{
    QString title;
    QString oursLabel = QStringLiteral("wren-fops-service");
    int items = 1;
    int runs = 0;
    std::function<bool()> reset;
    std::function<FOpId()> ours;
    QStringList oursCommand;
    QList<Peer> peers;
    std::function<bool()> check;
};

struct Range
{
    double median;
    double low;
    double high;
};

Range range(const std::vector<double>& values)
{
    return {median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

// A time and its range, in seconds or, below a tenth of one, milliseconds.
QByteArray timeText(const Range& time)
{
    char buffer[96];
    if (time.median < 0.1)
        std::snprintf(buffer, sizeof buffer, "%9.3f ms (%.3f-%.3f)", time.median * 1e3, time.low * 1e3,
                      time.high * 1e3);
    else
        std::snprintf(buffer, sizeof buffer, "%9.4f s (%.4f-%.4f)", time.median, time.low, time.high);
    return QByteArray(buffer);
}

// Runs the row's pairs, each side going first in turn, and prints them.
void runRow(Service& service, const Row& row)
{
    const int runs = std::max(row.runs, g_runs);
    const int sides = 1 + int(row.peers.size());
    std::vector<std::vector<Side>> times(static_cast<size_t>(sides));
    std::vector<LoadRange> loads(static_cast<size_t>(sides));
    const auto runSide = [&](int which, Side* side) {
        if (!row.reset()) {
            std::fprintf(stderr, "%s: the reset failed\n", qPrintable(row.title));
            return false;
        }
        loads[size_t(which)].take();
        bool ok = false;
        if (which > 0) {
            ok = runPeer(row.peers.at(which - 1), side);
        } else if (!row.oursCommand.isEmpty()) {
            // The client's processor time and the service's for its request.
            const double serviceBefore = processorTime(service.pid);
            ok = runPeer(Peer{row.oursLabel, {row.oursCommand}, {}}, side);
            side->cpu += processorTime(service.pid) - serviceBefore;
        } else {
            ok = service.request(row.ours, side);
        }
        loads[size_t(which)].take();
        const bool checked = which > 0 && !row.peers.at(which - 1).checked ? true : row.check();
        if (!ok || !checked) {
            std::fprintf(stderr, "%s: %s gave no whole result\n", qPrintable(row.title),
                         which == 0 ? "the service" : qPrintable(row.peers.at(which - 1).label));
            return false;
        }
        return true;
    };
    std::printf("%s (%d pairs: medians, ranges)\n", qPrintable(row.title), runs);
    // A round that is not counted: every side once, so that none is the
    // first to read the source.
    for (int which = 0; which < sides; ++which) {
        Side side;
        if (!runSide(which, &side))
            return;
    }
    for (int run = 0; run < runs; ++run) {
        for (int step = 0; step < sides; ++step) {
            const int which = (run + step) % sides;
            Side side;
            if (!runSide(which, &side))
                return;
            times[size_t(which)].push_back(side);
        }
    }
    row.reset();
    const auto column = [&](int which, double Side::*field) {
        std::vector<double> values;
        for (const Side& side : times[size_t(which)])
            values.push_back(side.*field);
        return values;
    };
    const Range ours = range(column(0, &Side::wall));
    const Range oursCpu = range(column(0, &Side::cpu));
    std::vector<double> peaks;
    for (const Side& side : times[0])
        peaks.push_back(double(side.peakKb));
    std::printf("  %-44s %s  processor %.3f s", qPrintable(row.oursLabel), timeText(ours).constData(),
                oursCpu.median);
    if (row.items > 1)
        std::printf("  memory %.2f KiB per item", median(peaks) / row.items);
    std::printf("  %s\n", loads[0].text().constData());
    for (int which = 1; which < sides; ++which) {
        const Range peer = range(column(which, &Side::wall));
        const Range peerCpu = range(column(which, &Side::cpu));
        std::vector<double> ratios;
        for (int run = 0; run < runs; ++run)
            ratios.push_back(times[0][size_t(run)].wall / times[size_t(which)][size_t(run)].wall);
        const Range ratio = range(ratios);
        std::printf("  %-44s %s  processor %.3f s  ours/this %.2f (%.2f-%.2f)  %s\n",
                    qPrintable(row.peers.at(which - 1).label), timeText(peer).constData(), peerCpu.median,
                    ratio.median, ratio.low, ratio.high, loads[size_t(which)].text().constData());
    }
}

qint64 sizeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

bool removeAll(const QString& path)
{
    QDir(path).removeRecursively();
    ::unlink(QFile::encodeName(path).constData());
    return !QFileInfo::exists(path);
}

// --client-copy=FILE --into=FOLDER: a client as a program is one, from its
// start: the copy requested through FOps and its result awaited; the exit
// status tells whether it succeeded.
int clientCopy(int argc, char** argv, const QString& file, const QString& folder)
{
    QCoreApplication app(argc, argv);
    VFS* vfs = VFS::ptr();
    QEventLoop loop;
    FOpId id;
    int result = -100;
    QObject::connect(FOps::ptr(), &FOps::operationFinished, &loop,
                     [&](const FOpId& finished, int res, const EntryList&, FOps::OperationType, const QVariantMap&) {
                         if (finished != id)
                             return;
                         result = res;
                         loop.quit();
                     });
    QTimer::singleShot(requestBoundMs, &loop, &QEventLoop::quit);
    id = FOps::ptr()->copy(EntryList() << vfs->entry(file), vfs->entry(folder));
    loop.exec();
    return result == 0 ? 0 : 1;
}

QString homeTrash()
{
    return QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash");
}

// The paths of the items a trash row makes in folder.
QStringList flatItems(const QString& folder)
{
    QStringList flat;
    for (int i = 0; i < g_items; ++i)
        flat << folder + QStringLiteral("/f%1").arg(i);
    return flat;
}

// Threads and open descriptors of a process, the most seen while it is
// sampled.
struct Load
{
    qint64 pid = 0;
    long threads = 0;
    long descriptors = 0;

    void sample()
    {
        threads = std::max(threads, statusKb(pid, "Threads:"));
        descriptors = std::max(descriptors, long(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                                                     .size()));
    }
};

// The bare calls of a trash: each file's record written whole and new,
// the records made durable at once (as the service does), each file
// renamed into the trash; and of its undo: each file renamed back and its
// record removed.
bool bareTrash(const QStringList& files, const QString& trashRoot)
{
    const QByteArray info = QFile::encodeName(trashRoot + QStringLiteral("/info/"));
    const QByteArray into = QFile::encodeName(trashRoot + QStringLiteral("/files/"));
    if (!QDir().mkpath(trashRoot + QStringLiteral("/info")) || !QDir().mkpath(trashRoot + QStringLiteral("/files")))
        return false;
    const QByteArray date = "\nDeletionDate=2026-01-01T00:00:00\n";
    for (const QString& file : files) {
        const QByteArray path = QFile::encodeName(file);
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        const QByteArray record = "[Trash Info]\nPath=" + path.toPercentEncoding("/") + date;
        const int fd = ::open(QByteArray(info + name + ".trashinfo").constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, record.constData(), size_t(record.size())) != record.size() || ::close(fd) != 0)
            return false;
    }
    const int folder = ::open(info.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && ::syncfs(folder) == 0;
    if (folder >= 0)
        ::close(folder);
    for (const QString& file : files) {
        const QByteArray path = QFile::encodeName(file);
        if (!synced || ::rename(path.constData(), QByteArray(into + path.mid(path.lastIndexOf('/') + 1)).constData()) != 0)
            return false;
    }
    return true;
}

bool bareRestore(const QStringList& files, const QString& trashRoot)
{
    const QByteArray info = QFile::encodeName(trashRoot + QStringLiteral("/info/"));
    const QByteArray from = QFile::encodeName(trashRoot + QStringLiteral("/files/"));
    for (const QString& file : files) {
        const QByteArray path = QFile::encodeName(file);
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        if (::rename(QByteArray(from + name).constData(), path.constData()) != 0
            || ::unlink(QByteArray(info + name + ".trashinfo").constData()) != 0)
            return false;
    }
    return true;
}

// Trashes the files in one request and undoes it through the history; the
// time of each, or false when either did not end whole.
bool trashAndUndo(Service& service, const EntryList& sources, Load* load, double* trashed, double* undone)
{
    const QSharedPointer<UndoHistory> history = UndoHistory::acquire();
    Side side;
    if (!service.request([&] { return FOps::ptr()->trash(sources, true); }, &side))
        return false;
    *trashed = side.wall;
    // The operation is on the history once its end reached the client.
    QCoreApplication::processEvents();
    if (history->newestUndo() != FOps::TrashOperation)
        return false;
    QEventLoop loop;
    QElapsedTimer timer;
    const QMetaObject::Connection connection = QObject::connect(history.data(), &UndoHistory::changed, &loop, [&] {
        if (history->newestRedo() == FOps::TrashOperation)
            loop.quit();
    });
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [load] { load->sample(); });
    sampler.start(20);
    QTimer::singleShot(requestBoundMs, &loop, &QEventLoop::quit);
    timer.start();
    history->undo();
    if (history->newestRedo() != FOps::TrashOperation)
        loop.exec();
    *undone = timer.nsecsElapsed() / 1e9;
    sampler.stop();
    QObject::disconnect(connection);
    return history->newestRedo() == FOps::TrashOperation;
}

void trashUndoRow(Service& service, const QString& folder, const QString& image, const QString& homePath,
                  const std::function<EntryList(const QStringList&)>& entries)
{
    const QString trashRoot = homeTrash();
    const QStringList flat = flatItems(folder);
    // Each item a file, or with --trash-folders a folder holding one.
    const auto make = [&] {
        bool ok = removeAll(trashRoot) && removeAll(folder) && QDir().mkpath(folder);
        for (const QString& path : qAsConst(flat)) {
            ok = ok
                && (g_trashFolders ? QDir().mkpath(path) && fill(path + QStringLiteral("/inner"), 4096)
                                   : fill(path, 4096));
        }
        settle(homePath, image);
        return ok;
    };
    // Every file back, no record left, the trash empty.
    const auto whole = [&] {
        return countFiles(folder) == g_items && countFiles(trashRoot + QStringLiteral("/files")) == 0
            && countFiles(trashRoot + QStringLiteral("/info")) == 0;
    };
    // Entries of the files as they are, as a view hands them over.
    if (!make()) {
        std::fprintf(stderr, "trash-undo: the files could not be made\n");
        return;
    }
    const EntryList sources = entries(flat);
    std::vector<double> oursTrash, oursUndo, oursRatio, bareTrashTimes, bareUndo, undoOverBare;
    Load load;
    load.pid = service.pid;
    LoadRange loads;
    std::printf("trash of %d %s of 4 KiB in one request within ext4, then its undo through the history "
                "(%d pairs: medians, ranges)\n",
                g_items, g_trashFolders ? "folders, each holding a file" : "files", g_runs);
    for (int run = 0; run <= g_runs; ++run) {
        // The first round is not counted: it reads the files first.
        double trashed = 0;
        double undone = 0;
        if (!make()) {
            std::fprintf(stderr, "trash-undo: the files could not be made\n");
            return;
        }
        loads.take();
        if (!trashAndUndo(service, sources, &load, &trashed, &undone) || !whole()) {
            std::fprintf(stderr, "trash-undo: the service's trash and undo gave no whole result (%d of %d back)\n",
                         countFiles(folder), g_items);
            return;
        }
        loads.take();
        if (!make()) {
            std::fprintf(stderr, "trash-undo: the files could not be made\n");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        if (!bareTrash(flat, trashRoot)) {
            std::perror("trash-undo: the bare calls");
            return;
        }
        const double bareTrashed = timer.nsecsElapsed() / 1e9;
        timer.start();
        if (!bareRestore(flat, trashRoot) || !whole()) {
            std::perror("trash-undo: the bare calls");
            return;
        }
        const double bareUndone = timer.nsecsElapsed() / 1e9;
        if (run == 0)
            continue;
        oursTrash.push_back(trashed);
        oursUndo.push_back(undone);
        oursRatio.push_back(undone / trashed);
        bareTrashTimes.push_back(bareTrashed);
        bareUndo.push_back(bareUndone);
        undoOverBare.push_back(undone / bareUndone);
    }
    const Range ratio = range(oursRatio);
    const Range overBare = range(undoOverBare);
    std::printf("  %-44s %s\n", "wren-fops-service: the trash", timeText(range(oursTrash)).constData());
    std::printf("  %-44s %s  undo/trash %.2f (%.2f-%.2f)  %s\n", "wren-fops-service: its undo",
                timeText(range(oursUndo)).constData(), ratio.median, ratio.low, ratio.high, loads.text().constData());
    std::printf("  %-44s at most %ld threads and %ld descriptors while undoing\n", "", load.threads,
                load.descriptors);
    std::printf("  %-44s %s\n", "bare calls: the trash", timeText(range(bareTrashTimes)).constData());
    std::printf("  %-44s %s  ours/this %.2f (%.2f-%.2f)\n", "bare calls: its undo",
                timeText(range(bareUndo)).constData(), overBare.median, overBare.low, overBare.high);
    removeAll(trashRoot);
    removeAll(folder);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--exit-at-once") == 0)
        return 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    {
        QString clientFile;
        QString clientFolder;
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], "--client-copy=", 14) == 0)
                clientFile = QFile::decodeName(argv[i] + 14);
            else if (std::strncmp(argv[i], "--into=", 7) == 0)
                clientFolder = QFile::decodeName(argv[i] + 7);
        }
        if (!clientFile.isEmpty())
            return clientCopy(argc, argv, clientFile, clientFolder);
    }
    int sizeMiB = int(g_size >> 20);
    for (int i = 1; i < argc; ++i) {
        g_bufferedLoop = g_bufferedLoop || std::strcmp(argv[i], "--buffered-loop") == 0;
        g_trashFolders = g_trashFolders || std::strcmp(argv[i], "--trash-folders") == 0;
        sizeMiB = optionValue(argv[i], "--size=", sizeMiB);
        g_items = optionValue(argv[i], "--items=", g_items);
        g_runs = std::max(5, optionValue(argv[i], "--runs=", g_runs));
        if (std::strncmp(argv[i], "--only=", 7) == 0)
            g_only = QString::fromLatin1(argv[i] + 7).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    g_size = qint64(sizeMiB) << 20;
    const char* usage = "run it as root through tests/isolate --bus --mount-ns --servicedir $PWD/build/dbus-services --";
    const QByteArray home = qgetenv("HOME");
    if (::geteuid() != 0 || qEnvironmentVariableIsEmpty("MARLIN_TEST_ROOT") || home.isEmpty()) {
        std::fprintf(stderr, "bench_fopsservice: %s\n", usage);
        return 1;
    }
    // The home on a disk of its own before the service starts: the trash
    // of both sides is there, beside the files they trash.
    const QString base = QDir::tempPath();
    const QString homePath = QFile::decodeName(home);
    const QString tmpfs = base + QStringLiteral("/tmpfs");
    QDir().mkpath(tmpfs);
    const QByteArray options = "size=" + QByteArray::number(3 * g_size + (1LL << 30));
    if (::mount("tmpfs", QFile::encodeName(tmpfs).constData(), "tmpfs", 0, options.constData()) != 0
        || !mountImage(base, QStringLiteral("ext4"), 3 * g_size + (2LL << 30), homePath, QStringLiteral("home"))) {
        std::perror("bench_fopsservice: mounting");
        std::fprintf(stderr, "bench_fopsservice: %s\n", usage);
        return 1;
    }
    const QString image = base + QStringLiteral("/home.img");
    std::printf("load average at the start %.2f (beside each figure: its range while the pairs ran)\n",
                loadAverage());
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        QDir().mkpath(QFile::decodeName(qgetenv(variable)));
    const QString ext4 = homePath + QStringLiteral("/work");
    QDir().mkpath(ext4);
    const DirectLoop loop(homePath, g_bufferedLoop);

    // The undo's notes are widgets; none shows unless something stayed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "bench_fopsservice: no session bus; %s\n", usage);
        return 1;
    }
    VFS* vfs = VFS::ptr();
    const auto entries = [vfs](const QStringList& paths) {
        EntryList list;
        for (const QString& path : paths)
            list << vfs->entry(path);
        return list;
    };

    // The service is started by a first request, which is not timed.
    Service service;
    {
        const QString first = tmpfs + QStringLiteral("/first");
        QDir().mkpath(tmpfs + QStringLiteral("/firstout"));
        fill(first, 4096);
        Side side;
        if (!service.request([&] { return FOps::ptr()->copy(entries({first}), vfs->entry(tmpfs + QStringLiteral("/firstout"))); },
                             &side)) {
            std::fprintf(stderr, "bench_fopsservice: the service did not copy a file\n");
            return 1;
        }
        service.pid = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("kavolinux.marlin.fops"));
        removeAll(first);
        removeAll(tmpfs + QStringLiteral("/firstout"));
    }
    std::printf("wren-fops-service (pid %lld) against its peers; ours/this is the time of the request, from its "
                "call to its operationFinished, over the peer's in each pair\n",
                service.pid);
    std::printf("ext4: a loop image %s\n", loop.direct ? "with direct I/O" : "through the image's page cache");
    printEnvironment("the service, started on this bus");

    const QStringList preserve{QStringLiteral("--preserve=mode,timestamps")};
    const auto sync = [](const QString& path) { return QStringList{QStringLiteral("sync"), QStringLiteral("-f"), path}; };
    const auto settled = [&](const std::function<bool()>& reset) {
        return [&, reset] {
            const bool ok = reset();
            settle(homePath, image);
            return ok;
        };
    };

    // Trees: copied into a fresh folder of the same file system.
    for (const bool onDisk : {false, true}) {
        if (!wanted(onDisk ? "tree-ext4" : "tree-tmpfs"))
            continue;
        const QString root = onDisk ? ext4 : tmpfs;
        const QString tree = root + QStringLiteral("/tree");
        const QString out = root + QStringLiteral("/treeout");
        if (!makeTree(tree, g_items)) {
            std::perror("tree");
            return 1;
        }
        Row row;
        row.title = QStringLiteral("copy of %1 files of 4 KiB in 100 folders within %2")
                        .arg(g_items)
                        .arg(onDisk ? QStringLiteral("ext4") : QStringLiteral("tmpfs"));
        row.items = g_items;
        const auto reset = [&] { return removeAll(out) && QDir().mkpath(out); };
        row.reset = onDisk ? std::function<bool()>(settled(reset)) : std::function<bool()>(reset);
        row.ours = [&] { return FOps::ptr()->copy(entries({tree}), vfs->entry(out)); };
        const QStringList cp{QStringLiteral("cp"), QStringLiteral("-r")};
        const QStringList rsync{QStringLiteral("rsync"), QStringLiteral("-a")};
        if (onDisk) {
            row.peers = {{QStringLiteral("cp -r; sync -f"), {cp + QStringList{tree, out}, sync(out)}},
                         {QStringLiteral("cp -r --preserve=mode,timestamps; sync -f"),
                          {cp + preserve + QStringList{tree, out}, sync(out)}},
                         {QStringLiteral("rsync -a; sync -f"), {rsync + QStringList{tree, out}, sync(out)}}};
        } else {
            row.peers = {{QStringLiteral("cp -r"), {cp + QStringList{tree, out}}},
                         {QStringLiteral("cp -r --preserve=mode,timestamps"), {cp + preserve + QStringList{tree, out}}},
                         {QStringLiteral("rsync -a"), {rsync + QStringList{tree, out}}}};
        }
        row.check = [&] { return countFiles(out + QStringLiteral("/tree")) == g_items; };
        runRow(service, row);
        removeAll(tree);
    }

    // One large file, copied into a fresh folder of the same file system.
    for (const bool onDisk : {true, false}) {
        if (!wanted(onDisk ? "file-ext4" : "file-tmpfs"))
            continue;
        const QString root = onDisk ? ext4 : tmpfs;
        const QString big = root + QStringLiteral("/big");
        const QString out = root + QStringLiteral("/bigout");
        if (!fill(big, g_size)) {
            std::perror("big file");
            return 1;
        }
        Row row;
        row.title = QStringLiteral("copy of a %1 MiB file within %2")
                        .arg(g_size >> 20)
                        .arg(onDisk ? QStringLiteral("ext4") : QStringLiteral("tmpfs"));
        const auto reset = [&] { return removeAll(out) && QDir().mkpath(out); };
        row.reset = onDisk ? std::function<bool()>(settled(reset)) : std::function<bool()>(reset);
        row.ours = [&] { return FOps::ptr()->copy(entries({big}), vfs->entry(out)); };
        const QStringList cp{QStringLiteral("cp"), big, out + QStringLiteral("/big")};
        if (onDisk)
            row.peers = {{QStringLiteral("cp; sync -f"), {cp, sync(out + QStringLiteral("/big"))}}};
        else
            row.peers = {{QStringLiteral("cp"), {cp}}};
        row.check = [&] { return sizeOf(out + QStringLiteral("/big")) == g_size; };
        runRow(service, row);
        removeAll(big);
    }

    // One small file, in two forms: from a fresh client process against a
    // cp process, both from their start; and the request's way to its result
    // in this running client against a bare round trip to the service.
    if (wanted("small")) {
        const QString small = tmpfs + QStringLiteral("/small");
        const QString out = tmpfs + QStringLiteral("/smallout");
        fill(small, 4096);
        QDir().mkpath(out);
        Row row;
        row.title = QStringLiteral("copy of one file of 4 KiB within tmpfs, from a fresh client process, "
                                   "process start to exit");
        row.oursLabel = QStringLiteral("a client process's request");
        row.runs = 5 * g_runs;
        row.reset = [&] { return removeAll(out + QStringLiteral("/small")); };
        row.oursCommand = QStringList{QCoreApplication::applicationFilePath(),
                                      QStringLiteral("--client-copy=") + small, QStringLiteral("--into=") + out};
        row.peers = {{QStringLiteral("cp"), {{QStringLiteral("cp"), small, out + QStringLiteral("/small")}}},
                     {QStringLiteral("this program's start alone"),
                      {{QCoreApplication::applicationFilePath(), QStringLiteral("--exit-at-once")}}, nullptr, false}};
        row.check = [&] { return sizeOf(out + QStringLiteral("/small")) == 4096; };
        runRow(service, row);

        row.title = QStringLiteral("copy of one file of 4 KiB within tmpfs, request to result in a running client");
        row.oursLabel = QStringLiteral("wren-fops-service");
        row.oursCommand.clear();
        row.ours = [&] { return FOps::ptr()->copy(entries({small}), vfs->entry(out)); };
        row.peers = {
            {QStringLiteral("round trip: a call finding no operation"), {},
             [] { return FOps::ptr()->operationProgress(FOpId(QStringLiteral("none"))) == -1; }, false},
            {QStringLiteral("round trip: org.freedesktop.DBus.Peer.Ping"), {}, [] {
                 const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                     QStringLiteral("kavolinux.marlin.fops"), QStringLiteral("/"),
                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
                 return reply.type() == QDBusMessage::ReplyMessage;
             }, false}};
        runRow(service, row);
        removeAll(small);
        removeAll(out);
    }

    // Moves from tmpfs onto the disk, made anew each time.
    for (const bool file : {false, true}) {
        if (!wanted(file ? "move-file" : "move-tree"))
            continue;
        const QString source = tmpfs + (file ? QStringLiteral("/big") : QStringLiteral("/tree"));
        const QString out = ext4 + QStringLiteral("/moved");
        const QString moved = out + (file ? QStringLiteral("/big") : QStringLiteral("/tree"));
        Row row;
        row.title = file ? QStringLiteral("move of a %1 MiB file from tmpfs onto ext4").arg(g_size >> 20)
                         : QStringLiteral("move of %1 files of 4 KiB in 100 folders from tmpfs onto ext4").arg(g_items);
        row.items = file ? 1 : g_items;
        row.reset = settled([&, file] {
            return removeAll(out) && QDir().mkpath(out) && removeAll(source)
                && (file ? fill(source, g_size) : makeTree(source, g_items));
        });
        row.ours = [&] { return FOps::ptr()->move(entries({source}), vfs->entry(out)); };
        row.peers = {{QStringLiteral("mv; sync -f"), {{QStringLiteral("mv"), source, out}, sync(out)}}};
        row.check = [&, file] {
            return !QFileInfo::exists(source) && (file ? sizeOf(moved) == g_size : countFiles(moved) == g_items);
        };
        runRow(service, row);
        removeAll(source);
        removeAll(out);
    }

    // Files of the home trashed in one request.
    if (wanted("trash")) {
        const QString folder = homePath + QStringLiteral("/trashed");
        const QString trashRoot = homeTrash();
        const QStringList flat = flatItems(folder);
        const auto make = [&] {
            bool ok = removeAll(trashRoot) && removeAll(folder) && QDir().mkpath(folder);
            for (const QString& path : qAsConst(flat))
                ok = ok && fill(path, 4096);
            return ok;
        };
        make();
        const EntryList sources = entries(flat);
        Row row;
        row.title = QStringLiteral("trash of %1 files of 4 KiB in one request within ext4").arg(g_items);
        row.items = g_items;
        row.reset = settled(make);
        row.ours = [&] { return FOps::ptr()->trash(sources, true); };
        row.peers = {{QStringLiteral("gio trash"), {QStringList{QStringLiteral("gio"), QStringLiteral("trash")} + flat}}};
        row.check = [&] {
            return countFiles(trashRoot + QStringLiteral("/files")) == g_items
                && countFiles(trashRoot + QStringLiteral("/info")) == g_items && countFiles(folder) == 0;
        };
        runRow(service, row);
        removeAll(trashRoot);
        removeAll(folder);
    }

    // The same files trashed in one request, then that trash undone as the
    // window's Ctrl+Z undoes it (the history's own requests), against the
    // bare calls that do the same: a record written and the file renamed
    // into the trash, the file renamed back and its record removed.
    if (wanted("trash-undo"))
        trashUndoRow(service, homePath + QStringLiteral("/undone"), image, homePath, entries);

    removeAll(ext4);
    return 0;
}
