// The watchers against the bare system calls and the tools a user would
// pick, printed as a table:
//   - MountsWatcher::mountTypes with many tmpfs mounts, against a bare stat
//     and `findmnt -T` (a process per query);
//   - a ProcMountsInfo rescan of the whole table, against a bare libmount
//     parse and a getmntent loop of the same table;
//   - files created and closed in a folder watched by the InotifyWatcher:
//     when the last path signal arrives after the last close, against
//     `inotifywait -m` on the same work;
//   - EntryWatcher::listDir of a large folder, against VFS::childs on the
//     calling thread, with the longest stall of the calling thread's event
//     loop while the listing runs, and the memory per listed entry.
//
//   bench_watchers [--mounts=N] [--files=N] [--entries=N]
//
// Needs root: it makes its own mount namespace (so that its mounts stay its
// own and vanish with it) before anything else runs.

#include "benchcommon.h"
#include "entry.h"
#include "entrylist.h"
#include "mounting/entrywatcher.h"
#include "mounting/inotifywatcher.h"
#include "mounting/mountswatcher.h"
#include "mounting/procmountsinfo.h"
#include "mounting/procmountsinfo_p.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <libmount.h>
#include <malloc.h>
#include <mntent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using Clock = std::chrono::steady_clock;

namespace {

int g_mounts = 1000;
int g_files = 10000;
int g_entries = 100000;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void row(const char* what, double ours, const char* unit, const char* peer, double theirs)
{
    std::printf("%-46s %12.3f %-4s  %-26s %12.3f %-4s  ratio %6.2f\n", what, ours, unit, peer, theirs,
                unit, theirs > 0 ? ours / theirs : 0.0);
}

void benchMountTypes(const QString& base, QStringList* mountPoints)
{
    for (int i = 0; i < g_mounts; ++i) {
        const QString dir = base + QStringLiteral("/m%1").arg(i);
        QDir().mkpath(dir);
        if (mount("bench", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=64k") != 0) {
            std::perror("mount");
            std::exit(1);
        }
        mountPoints->append(dir);
    }
    MountsWatcher watcher;
    watcher.start();

    QList<QByteArray> names;
    for (const QString& dir : qAsConst(*mountPoints))
        names.append(QFile::encodeName(dir));
    const int queries = 200000;
    volatile int sink = 0;
    auto start = Clock::now();
    for (int i = 0; i < queries; ++i)
        sink += watcher.mountTypes(mountPoints->at(i % mountPoints->size()), true);
    const double ours = microseconds(Clock::now() - start) / queries;
    start = Clock::now();
    struct stat st;
    for (int i = 0; i < queries; ++i)
        sink += ::stat(names.at(i % names.size()).constData(), &st);
    const double bare = microseconds(Clock::now() - start) / queries;

    const int calls = 20;
    start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        QProcess findmnt;
        findmnt.start(QStringLiteral("findmnt"), {QStringLiteral("-T"), mountPoints->at(i * 37 % mountPoints->size())});
        findmnt.waitForFinished();
        findmnt.readAll();
    }
    const double tool = microseconds(Clock::now() - start) / calls;
    std::printf("\n%d tmpfs mounts, %d queries\n", g_mounts, queries);
    row("mountTypes(path, true) per query", ours, "us", "bare stat", bare);
    row("mountTypes(path, true) per query", ours, "us", "findmnt -T (a process)", tool);
    (void)sink;
}

void benchRescan()
{
    ProcMountsInfo* info = ProcMountsInfo::ptr();
    const int rounds = 50;
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        info->scanMounts(false);
        // The finished scan's watcher and its result go when the event loop
        // runs; counted here, as they are part of the work.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double ours = milliseconds(Clock::now() - start) / rounds;

    start = Clock::now();
    int lines = 0;
    for (int i = 0; i < rounds; ++i) {
        libmnt_table* table = mnt_new_table_from_file("/proc/mounts");
        libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
        libmnt_fs* fs = nullptr;
        lines = 0;
        while (mnt_table_next_fs(table, iter, &fs) == 0)
            ++lines;
        mnt_free_iter(iter);
        mnt_unref_table(table);
    }
    const double libmount = milliseconds(Clock::now() - start) / rounds;

    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        FILE* table = setmntent("/proc/mounts", "r");
        mntent entry;
        char buffer[4096];
        while (getmntent_r(table, &entry, buffer, sizeof buffer))
            ;
        endmntent(table);
    }
    const double getmntent = milliseconds(Clock::now() - start) / rounds;

    // Where the rescan's time goes: the scan on this thread, and the
    // comparison with the previous table alone.
    const QList<ProcMountsInfoRecord> previous = info->records();
    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        ProcMountsInfoPrivate::scanRecords("/proc/mounts", previous);
    const double scan = milliseconds(Clock::now() - start) / rounds;
    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        ProcMountsInfoPrivate::compareRecords(previous, previous);
    const double compare = milliseconds(Clock::now() - start) / rounds;
    std::printf("\nmount table of %d lines (%d records kept)\n", lines, int(info->records().size()));
    row("ProcMountsInfo rescan (scanMounts(false))", ours, "ms", "bare libmount parse", libmount);
    row("ProcMountsInfo rescan (scanMounts(false))", ours, "ms", "bare getmntent loop", getmntent);
    row("  of which the scan on the calling thread", scan, "ms", "bare libmount parse", libmount);
    row("  of which the comparison alone", compare, "ms", "bare libmount parse", libmount);
}

// Creates and closes the files in the folder; returns when the last close
// happened.
Clock::time_point createFiles(const QString& folder)
{
    const QByteArray base = QFile::encodeName(folder);
    char name[64];
    for (int i = 0; i < g_files; ++i) {
        std::snprintf(name, sizeof name, "/f%06d", i);
        const int fd = ::open(QByteArray(base + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return Clock::now();
}

void benchInotify(const QString& base)
{
    const int expected = 2 * g_files;
    // Ours.
    const QString ourFolder = base + QStringLiteral("/watched-ours");
    QDir().mkpath(ourFolder);
    InotifyWatcher watcher;
    watcher.addPath(ourFolder);
    int signals = 0;
    Clock::time_point last;
    const auto count = [&] {
        ++signals;
        last = Clock::now();
    };
    QObject::connect(&watcher, &InotifyWatcher::pathCreated, count);
    QObject::connect(&watcher, &InotifyWatcher::pathChanged, count);
    Clock::time_point lastClose;
    std::thread writer([&] { lastClose = createFiles(ourFolder); });
    QElapsedTimer limit;
    limit.start();
    while (signals < expected && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    writer.join();
    const double ours = milliseconds(last - lastClose);
    const int ourSignals = signals;

    // inotifywait.
    const QString theirFolder = base + QStringLiteral("/watched-theirs");
    QDir().mkpath(theirFolder);
    QProcess tool;
    tool.start(QStringLiteral("inotifywait"), {QStringLiteral("-m"), QStringLiteral("-e"),
                                               QStringLiteral("create,close_write"), theirFolder});
    tool.waitForStarted();
    QByteArray err;
    while (!err.contains("Watches established") && tool.waitForReadyRead(10000))
        err += tool.readAllStandardError();
    int lines = 0;
    Clock::time_point lastLine;
    Clock::time_point theirClose;
    std::thread writer2([&] { theirClose = createFiles(theirFolder); });
    limit.restart();
    QByteArray pending;
    while (lines < expected && limit.elapsed() < 60000) {
        if (!tool.waitForReadyRead(100))
            continue;
        pending += tool.readAllStandardOutput();
        const int newline = pending.lastIndexOf('\n');
        if (newline < 0)
            continue;
        lines += pending.left(newline + 1).count('\n');
        pending.remove(0, newline + 1);
        lastLine = Clock::now();
    }
    writer2.join();
    tool.kill();
    tool.waitForFinished();
    const double theirs = milliseconds(lastLine - theirClose);
    std::printf("\n%d files created and closed in a watched folder (%d path signals expected)\n",
                g_files, expected);
    std::printf("%-46s %12d       %-26s %12d\n", "signals / lines received", ourSignals,
                "inotifywait -m", lines);
    row("last signal after the last close", ours, "ms", "inotifywait -m", theirs);
}

QString makeBigFolder(const QString& base)
{
    const QString folder = base + QStringLiteral("/big");
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0755);
    const int dirFd = ::open(path.constData(), O_DIRECTORY | O_RDONLY);
    char name[32];
    char target[32];
    for (int i = 0; i < g_entries; ++i) {
        if (i % 10 == 0) {
            std::snprintf(name, sizeof name, "dir-%07d", i);
            ::mkdirat(dirFd, name, 0755);
        } else if (i % 10 == 1) {
            std::snprintf(name, sizeof name, "link-%07d", i);
            std::snprintf(target, sizeof target, "dir-%07d", i - 1);
            ::symlinkat(target, dirFd, name);
        } else {
            std::snprintf(name, sizeof name, "file-%07d", i);
            const int fd = ::openat(dirFd, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ::close(fd);
        }
    }
    ::close(dirFd);
    return folder;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void benchListDir(const QString& base)
{
    const QString folder = makeBigFolder(base);
    const Entry entry = VFS::ptr()->entry(folder);
    const int runs = 3;

    double childsBest = 1e18;
    size_t perEntry = 0;
    for (int i = 0; i < runs; ++i) {
        const size_t before = heapInUse();
        const auto start = Clock::now();
        EntryList list = VFS::ptr()->childs(entry, VFS::EntryChildFilters(), nullptr);
        childsBest = std::min(childsBest, milliseconds(Clock::now() - start));
        perEntry = list.isEmpty() ? 0 : (heapInUse() - before) / size_t(list.size());
    }

    double watchedBest = 1e18;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        EntryList list = VFS::ptr()->childs(entry, VFS::WatchDir, nullptr);
        watchedBest = std::min(watchedBest, milliseconds(Clock::now() - start));
    }
    double poolBest = 1e18;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        EntryList list;
        std::thread other([&] { list = VFS::ptr()->childs(entry, VFS::EntryChildFilters(), nullptr); });
        other.join();
        poolBest = std::min(poolBest, milliseconds(Clock::now() - start));
    }

    EntryWatcher* watcher = VFS::ptr()->entryWatcher();
    // The listing is kept, as a model keeps it, until the measuring is over:
    // its release is the model's business, not the listing's.
    QList<EntryList> kept;
    double listBest = 1e18;
    double longestStall = 0;
    int listed = 0;
    for (int i = 0; i < runs; ++i) {
        bool done = false;
        Clock::time_point start;
        Clock::time_point end;
        const auto connection = QObject::connect(
            watcher, &EntryWatcher::dirListed,
            [&](const Entry&, VFS::EntryChildFilters, const EntryList& entries) {
                end = Clock::now();
                listed = entries.size();
                kept.append(entries);
                done = true;
            });
        // A 1 ms timer on this thread: the gaps between its ticks are the
        // stalls of the event loop that the views would feel.
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        Clock::time_point lastTick = Clock::now();
        double stall = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            stall = std::max(stall, milliseconds(now - lastTick));
            lastTick = now;
        });
        ticker.start(1);
        start = Clock::now();
        lastTick = start;
        watcher->listDir(entry, VFS::EntryChildFilters());
        const double call = milliseconds(Clock::now() - start);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The delivery itself ends the stall being measured, and the watcher
        // of the finished task goes with the event loop's next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        stall = std::max({stall, call, milliseconds(Clock::now() - lastTick)});
        ticker.stop();
        QObject::disconnect(connection);
        // Released outside the measured stall, as a model releases it later.
        kept.clear();
        listBest = std::min(listBest, milliseconds(end - start));
        longestStall = std::max(longestStall, stall);
    }
    // The same ticker on an idle loop for as long: the machine's own stalls.
    double idleStall = 0;
    {
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        Clock::time_point lastTick = Clock::now();
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            idleStall = std::max(idleStall, milliseconds(now - lastTick));
            lastTick = now;
        });
        ticker.start(1);
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < qint64(listBest * runs))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    std::printf("\nlisting a folder of %d entries (%d listed), best of %d\n", g_entries, listed, runs);
    const double childsRate = g_entries / childsBest * 1000.0;
    const double listRate = g_entries / listBest * 1000.0;
    row("listDir (entries/s)", listRate, "e/s", "VFS::childs on the caller", childsRate);
    row("VFS::childs with WatchDir (entries/s)", g_entries / watchedBest * 1000.0, "e/s",
        "VFS::childs on the caller", childsRate);
    row("VFS::childs on another thread (entries/s)", g_entries / poolBest * 1000.0, "e/s",
        "VFS::childs on the caller", childsRate);
    row("longest stall of the calling thread", longestStall, "ms", "the same loop idle", idleStall);
    std::printf("%-46s %12zu bytes\n", "heap per listed entry (EntryList)", perEntry);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        g_mounts = optionValue(argv[i], "--mounts=", g_mounts);
        g_files = optionValue(argv[i], "--files=", g_files);
        g_entries = optionValue(argv[i], "--entries=", g_entries);
    }
    // Before any thread exists: a namespace of our own, nothing propagated.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("bench_watchers needs root for its own mount namespace");
        return 1;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench_watchers-XXXXXX"));
    if (!work.isValid())
        return 1;
    const QString base = QFileInfo(work.path()).canonicalFilePath();

    QStringList mountPoints;
    benchMountTypes(base + QStringLiteral("/mounts"), &mountPoints);
    benchRescan();
    for (const QString& dir : qAsConst(mountPoints))
        umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
    benchInotify(base);
    benchListDir(base);
    std::printf("\nratio: our figure over the other one (for rates above 1 is faster, for times below 1)\n");
    return 0;
}
