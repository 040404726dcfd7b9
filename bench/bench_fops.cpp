// The copy and move jobs on trees against cp -r, rsync and mv; the copy
// worker against cp and the bare system calls on tmpfs and loop
// ext4 (where cp is followed by sync -f, as durable as the worker's syncs),
// its reflinks on xfs and btrfs against cp --reflink=always, and the job
// engine's cost per item against cp -r per small file, and the progress
// row's cost per label and value against a plain label and bar. Run as
// root: it makes its own mount namespace, file systems and loop images
// (--row-only runs the row's part alone, as any user).
// Every side runs in one environment: the jobs in this process and each
// peer as a child of it, with its home, its settings and its session bus,
// which it prints first. Run it through tests/isolate --bus, whose bus
// activates nothing: on a bus that activates GVfs, gio also keeps GVfs's
// metadata of every file it trashes through gvfsd-metadata, work the jobs
// never do. Beside each figure: the load average while its runs went.

#include "cleantrashjob.h"
#include "copyfilethread.h"
#include "copyjob.h"
#include "movejob.h"
#include "removejob.h"
#include "runtime/settings.h"
#include "standardpaths.h"
#include "trashjob.h"
#include "fopsjob.h"
#include "fopsthread.h"
#include "jobslot.h"
#include "progresswidget.h"
#include "vfs.h"

#include "benchcommon.h"
#include "benchfops.h"

#include <QApplication>
#include <QDateTime>
#include <QUrl>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <malloc.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;

namespace {

qint64 g_size = 1024LL << 20;
int g_items = 10000;
int g_runs = 3;
// --only=NAME[,NAME]: the parts to run (block, reflink, engine, treecopy,
// treecopy-ext4, moves, row, remove, trash, cleantrash; copyjob, movejob,
// trashjob, removejob and cleanjob alone, for a profiler, only when named); all when
// empty.
QStringList g_only;
// --buffered-loop: the ext4 loop device of the block, treecopy-ext4 and
// moves parts writes through the image's page cache, as a plain loop mount
// does.
bool g_bufferedLoop = false;

bool wanted(const char* part)
{
    return g_only.isEmpty() || g_only.contains(QLatin1String(part));
}

void removeTarget(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
    ::sync();
}

// A time in seconds, and the load average while its runs went.
struct Seconds
{
    double value = -1;
    LoadRange load;
    operator double() const { return value; }
};

// The best of g_runs runs; the target goes before each.
template <typename F>
Seconds best(const QString& target, F&& copy)
{
    Seconds fastest;
    fastest.value = 1e30;
    for (int i = 0; i < g_runs; ++i) {
        removeTarget(target);
        fastest.load.take();
        QElapsedTimer timer;
        timer.start();
        if (!copy()) {
            std::fprintf(stderr, "a copy to %s failed\n", qPrintable(target));
            return Seconds();
        }
        fastest.value = std::min(fastest.value, timer.nsecsElapsed() / 1e9);
        fastest.load.take();
    }
    removeTarget(target);
    return fastest;
}

bool workerCopy(const QString& src, const QString& folder)
{
    const PathAnalyzerPair pair(QFileInfo(src).path(), VFS::ptr()->entry(src), VFS::ptr()->entry(folder),
                                PathAnalyzerPair::MoveMode);
    CopyFileThread worker(pair, 0, 0);
    worker.start();
    worker.wait();
    return !worker.result();
}

bool rawCopy(const QString& src, const QString& dst, bool range, bool sync)
{
    const int in = ::open(QFile::encodeName(src).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(dst).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    static char buffer[131072];
    while (ok) {
        const ssize_t n = range ? ::copy_file_range(in, nullptr, out, nullptr, sizeof buffer, 0)
                                : ::read(in, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!range)
            ok = ::write(out, buffer, size_t(n)) == n;
    }
    if (ok && sync)
        ok = ::fdatasync(out) == 0;
    ::close(in);
    ::close(out);
    return ok;
}

// worker: the worker's time, to which the line is compared.
void line(const char* what, const Seconds& seconds, double worker)
{
    const double mbs = double(g_size) / (1 << 20) / seconds.value;
    std::printf("  %-42s %9.3f s %9.0f MiB/s", what, seconds.value, mbs);
    if (worker > 0)
        std::printf("   worker's speed over this: %.2f", seconds.value / worker);
    std::printf("   %s\n", seconds.load.text().constData());
}

// A source of g_size bytes in base and where its copies go.
struct Copy
{
    explicit Copy(const QString& base)
        : src(base + QStringLiteral("/src"))
        , folder(base + QStringLiteral("/out"))
        , dst(folder + QStringLiteral("/src"))
        , ready(QDir().mkpath(folder) && fill(src, g_size))
    {
    }
    ~Copy() { ::unlink(QFile::encodeName(src).constData()); }
    const QString src;
    const QString folder;
    const QString dst;
    const bool ready;
};

void benchBlockCopy(const QString& fs, const QString& base, bool durable)
{
    const Copy files(base);
    if (!files.ready)
        return;
    std::printf("%s -> %s, %lld MiB\n",
                qPrintable(fs), qPrintable(fs), g_size >> 20);
    const Seconds worker = best(files.dst, [&] { return workerCopy(files.src, files.folder); });
    const Seconds cp = best(files.dst, [&] { return run(QStringLiteral("cp"), {files.src, files.dst}); });
    line("CopyFileThread", worker, 0);
    line("cp", cp, worker);
    if (durable) {
        const Seconds cpSync = best(files.dst, [&] {
            return run(QStringLiteral("cp"), {files.src, files.dst}) && run(QStringLiteral("sync"), {QStringLiteral("-f"), files.dst});
        });
        line("cp + sync -f", cpSync, worker);
    }
    line("read/write 128 KiB", best(files.dst, [&] { return rawCopy(files.src, files.dst, false, durable); }), worker);
    line("copy_file_range 128 KiB", best(files.dst, [&] { return rawCopy(files.src, files.dst, true, durable); }), worker);
    std::printf("  (the bare loops%s are the raw limit; target: 0.95 of %s)\n",
                durable ? " with one fdatasync at the end" : "", durable ? "cp + sync -f" : "cp");
}

void benchReflink(const QString& fs, const QString& base)
{
    const Copy files(base);
    if (!files.ready)
        return;
    std::printf("%s reflink, %lld MiB\n", qPrintable(fs), g_size >> 20);
    const Seconds worker = best(files.dst, [&] { return workerCopy(files.src, files.folder); });
    const Seconds cp = best(files.dst, [&] {
        return run(QStringLiteral("cp"), {QStringLiteral("--reflink=always"), files.src, files.dst});
    });
    std::printf("  %-42s %9.4f s   %s\n  %-42s %9.4f s   worker/cp %.2f (target <= 1.1)   %s\n", "CopyFileThread",
                worker.value, worker.load.text().constData(), "cp --reflink=always", cp.value,
                worker.value / cp.value, cp.load.text().constData());
}

struct Noop : FOpsThread
{
    using FOpsThread::FOpsThread;
    void run() override {}
};

// Items that do nothing, straight on the job's thread or each through a
// worker, as files go: handed over one by one, or in runs.
class NoopJob : public FOpsJob
{
public:
    bool threads = false;
    bool batched = false;
    void begin(const EntryList& sources, const Entry& destination)
    {
        analyse(sources, destination, PathAnalyzer::CopyMode);
    }

protected:
    void processPair(const PathAnalyzerPair&, int yesMask, int skipMask) override
    {
        if (!threads) {
            Q_EMIT requestIterationFinish(0, 0, QString());
            return;
        }
        startThread(new Noop(yesMask, skipMask));
    }
    FOpsThread* batchWorker(const PathAnalyzerPair&, int yesMask, int skipMask) override
    {
        return batched ? new Noop(yesMask, skipMask) : nullptr;
    }
};

void benchEngine(const QString& base)
{
    const QString tree = base + QStringLiteral("/tree");
    QDir().mkpath(tree);
    for (int i = 0; i < g_items; ++i) {
        if (!fill(tree + QStringLiteral("/f%1").arg(i), 4096)) {
            std::perror("engine tree");
            return;
        }
    }
    QDir().mkpath(base + QStringLiteral("/jobout"));
    std::printf("engine, %d items of 4 KiB\n", g_items);
    // The analysis and the iteration (from started() on), in seconds.
    double analysis = 1e30;
    const auto job = [&](bool threads, bool batched) {
        NoopJob noop;
        noop.threads = threads;
        noop.batched = batched;
        QEventLoop loop;
        QObject::connect(&noop, &FOpsJob::finished, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        qint64 analysed = 0;
        QObject::connect(&noop, &FOpsJob::started, &noop, [&] { analysed = timer.nsecsElapsed(); });
        timer.start();
        noop.begin(EntryList() << VFS::ptr()->entry(tree), VFS::ptr()->entry(base + QStringLiteral("/jobout")));
        loop.exec();
        analysis = std::min(analysis, analysed / 1e9);
        return (timer.nsecsElapsed() - analysed) / 1e9;
    };
    double direct = 1e30, threaded = 1e30, batched = 1e30, cp = 1e30;
    // The ways go in turn within each run: one load for all.
    LoadRange load;
    for (int i = 0; i < g_runs; ++i) {
        load.take();
        direct = std::min(direct, job(false, false));
        threaded = std::min(threaded, job(true, false));
        batched = std::min(batched, job(true, true));
        QDir(base + QStringLiteral("/cpout")).removeRecursively();
        ::sync();
        QElapsedTimer timer;
        timer.start();
        run(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral("--preserve=mode,timestamps"), tree,
                                   base + QStringLiteral("/cpout")});
        cp = std::min(cp, timer.nsecsElapsed() / 1e9);
        load.take();
    }
    const auto per = [](double s) { return s / g_items * 1e6; };
    const QByteArray loadText = load.text();
    std::printf("  %-42s %9.2f us per item   %s\n", "path analysis", per(analysis), loadText.constData());
    std::printf("  %-42s %9.2f us per item   %s\n", "no-op items", per(direct), loadText.constData());
    std::printf("  %-42s %9.2f us per item   %s\n", "no-op items, a worker each, one by one", per(threaded),
                loadText.constData());
    std::printf("  %-42s %9.2f us per item   %s\n", "no-op items, a worker each, in runs", per(batched),
                loadText.constData());
    std::printf("  %-42s %9.2f us per file   %s\n", "cp -r --preserve=mode,timestamps", per(cp),
                loadText.constData());
    std::printf("  engine over cp -r: %.3f, with workers one by one %.3f, in runs %.3f (target <= 0.2)\n",
                direct / cp, threaded / cp, batched / cp);
    // The tree benchmarks after this one make their own tree of this name.
    QDir(tree).removeRecursively();
    QDir(base + QStringLiteral("/jobout")).removeRecursively();
    QDir(base + QStringLiteral("/cpout")).removeRecursively();
}

// Runs the job to its end; false on a question or error.
bool finish(std::unique_ptr<FOpsJob> job)
{
    QEventLoop loop;
    bool ok = true;
    const auto fail = [&](const QString& text) {
        std::fprintf(stderr, "job: %s\n", qPrintable(text));
        ok = false;
        job->cancel();
    };
    QObject::connect(job.get(), &FOpsJob::finished, &loop, &QEventLoop::quit);
    QObject::connect(job.get(), &FOpsJob::question, &loop, fail);
    QObject::connect(job.get(), &FOpsJob::error, &loop, fail);
    QObject::connect(job.get(), &FOpsJob::fatal2, &loop, fail);
    job->start();
    loop.exec();
    return ok;
}

// Runs a copy or move job of source into folder to its end.
bool runJob(bool move, const QString& source, const QString& folder)
{
    const EntryList sources{VFS::ptr()->entry(source)};
    const Entry target = VFS::ptr()->entry(folder);
    return finish(std::unique_ptr<FOpsJob>(move ? static_cast<FOpsJob*>(new MoveJob(sources, target, nullptr))
                                                : static_cast<FOpsJob*>(new CopyJob(sources, target, nullptr))));
}

// The bare system calls per file of a tree: openat, copy_file_range,
// close, with a data sync where durable.
bool rawTreeCopy(const QString& source, const QString& target, bool durable)
{
    if (::mkdir(QFile::encodeName(target).constData(), 0755) != 0)
        return false;
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString out = target + path.mid(source.size());
        if (it.fileInfo().isDir()) {
            if (::mkdir(QFile::encodeName(out).constData(), 0755) != 0)
                return false;
            continue;
        }
        const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        bool ok = in >= 0 && fd >= 0 && ::copy_file_range(in, nullptr, fd, nullptr, 1 << 20, 0) >= 0;
        ok = ok && (!durable || ::fdatasync(fd) == 0);
        ::close(in);
        ok = ::close(fd) == 0 && ok;
        if (!ok)
            return false;
    }
    return true;
}

Seconds timed(const std::function<bool()>& work, const std::function<void()>& reset)
{
    Seconds fastest;
    fastest.value = 1e30;
    for (int i = 0; i < g_runs; ++i) {
        reset();
        ::sync();
        fastest.load.take();
        QElapsedTimer timer;
        timer.start();
        if (!work()) {
            std::fprintf(stderr, "a run failed\n");
            return Seconds();
        }
        fastest.value = std::min(fastest.value, timer.nsecsElapsed() / 1e9);
        fastest.load.take();
    }
    reset();
    return fastest;
}

// The peak of this process's resident memory over what it held before,
// while the work ran once, per item, in KiB.
double peakKbPerItem(const std::function<bool()>& work, const std::function<void()>& reset, int items)
{
    reset();
    // What the runs before left free goes back first, so that the job's
    // own allocations show.
    ::malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    refs.close();
    const long before = residentKb();
    long peak = -1;
    if (work()) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peak = line.mid(6).simplified().split(' ').value(0).toLong();
            }
        }
    }
    reset();
    return peak < 0 || items <= 0 ? -1 : double(peak - before) / items;
}

void figureLine(const char* what, const Seconds& seconds, const char* note = "")
{
    std::printf("  %-46s %9.3f s   %s%s\n", what, seconds.value, seconds.load.text().constData(), note);
}

void ratioLine(const char* what, const Seconds& seconds, double job)
{
    std::printf("  %-46s %9.3f s   job's speed over this: %.2f   %s\n", what, seconds.value, seconds.value / job,
                seconds.load.text().constData());
}

// CopyJob against cp -r and rsync on one file system; on a disk rsync
// syncs each file as the job does.
void benchTreeCopy(const QString& fs, const QString& base, bool durable)
{
    const QString tree = base + QStringLiteral("/tree");
    const QString out = base + QStringLiteral("/treeout");
    if (!makeTree(tree, g_items)) {
        std::perror("tree");
        return;
    }
    const auto reset = [&] { QDir(out).removeRecursively(); QDir().mkpath(out); };
    std::printf("copy of %d files of 4 KiB in 100 folders on %s\n", g_items, qPrintable(fs));
    const Seconds job = timed([&] { return runJob(false, tree, out); }, reset);
    const Seconds raw = timed([&] { return rawTreeCopy(tree, out + QStringLiteral("/tree"), durable); }, reset);
    const Seconds cp = timed([&] {
        return run(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral("--preserve=mode,timestamps"), tree, out})
            && (!durable || run(QStringLiteral("sync"), {QStringLiteral("-f"), out}));
    }, reset);
    QStringList rsyncArgs{QStringLiteral("-a")};
    if (durable)
        rsyncArgs << QStringLiteral("--whole-file") << QStringLiteral("--fsync");
    const Seconds rsync = timed([&] { return run(QStringLiteral("rsync"), rsyncArgs + QStringList{tree, out}); }, reset);
    const double perItem = peakKbPerItem([&] { return runJob(false, tree, out); }, reset, g_items);
    figureLine("CopyJob", job);
    std::printf("  %-46s %9.2f KiB per file (peak resident growth)\n", "CopyJob's memory", perItem);
    ratioLine("bare openat/copy_file_range/close", raw, job);
    ratioLine(durable ? "cp -r --preserve=mode,timestamps; sync -f" : "cp -r --preserve=mode,timestamps", cp, job);
    ratioLine(durable ? "rsync -a --whole-file --fsync" : "rsync -a", rsync, job);
    std::printf("  targets: %s\n", durable ? "over rsync >= 1.0" : "over cp -r >= 0.8");
    QDir(tree).removeRecursively();
    QDir(out).removeRecursively();
}

// Seconds of each run of two sides, taken in turn so that a slow spell of
// the disk falls on both.
struct Paired
{
    std::vector<double> job;
    std::vector<double> peer;
    LoadRange load;
};

Paired paired(const std::function<bool()>& job, const std::function<bool()>& peer, const std::function<void()>& reset)
{
    Paired runs;
    for (int i = 0; i < g_runs; ++i) {
        // Each side goes first in every other pair.
        for (const bool first : {i % 2 == 0, i % 2 != 0}) {
            reset();
            runs.load.take();
            QElapsedTimer timer;
            timer.start();
            if (!(first ? job() : peer())) {
                std::fprintf(stderr, "a run failed\n");
                return Paired();
            }
            (first ? runs.job : runs.peer).push_back(timer.nsecsElapsed() / 1e9);
            runs.load.take();
        }
    }
    return runs;
}

void pairedLines(const char* what, const char* peer, const Paired& runs)
{
    if (runs.job.empty())
        return;
    const auto range = [](const std::vector<double>& values) {
        return std::make_pair(*std::min_element(values.begin(), values.end()),
                              *std::max_element(values.begin(), values.end()));
    };
    const auto job = range(runs.job);
    const auto other = range(runs.peer);
    const QByteArray load = runs.load.text();
    std::printf("  %-46s %9.3f s   (%.3f-%.3f)   %s\n", what, median(runs.job), job.first, job.second,
                load.constData());
    std::printf("  %-46s %9.3f s   (%.3f-%.3f)   job's speed over this: %.2f   %s\n", peer, median(runs.peer),
                other.first, other.second, median(runs.peer) / median(runs.job), load.constData());
    std::vector<double> ratios;
    for (size_t i = 0; i < runs.job.size(); ++i)
        ratios.push_back(runs.peer[i] / runs.job[i]);
    const auto ratio = range(ratios);
    std::printf("  %-46s %9.2f     (%.2f-%.2f)   %s\n", "  ratio per pair of runs", median(ratios), ratio.first,
                ratio.second, load.constData());
}

// MoveJob tmpfs -> ext4 against mv; sync -f, and within ext4 against mv.
void benchMoves(const QString& tmpfs, const QString& ext4, const QString& image)
{
    const QString big = tmpfs + QStringLiteral("/big");
    const QString tree = tmpfs + QStringLiteral("/tree");
    const QString out = ext4 + QStringLiteral("/moved");
    const auto reset = [&](bool file) {
        return [&, file] {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            QDir(tree).removeRecursively();
            ::unlink(QFile::encodeName(big).constData());
            if (file)
                fill(big, g_size);
            else
                makeTree(tree, g_items);
            settle(ext4, image);
        };
    };
    const DirectLoop loop(ext4, g_bufferedLoop);
    std::printf("moves from tmpfs to ext4, loop device %s (medians of %d runs, ranges)\n",
                loop.direct ? "with direct I/O" : "through the image's page cache", g_runs);
    for (const bool file : {true, false}) {
        const QString source = file ? big : tree;
        const Paired runs = paired([&] { return runJob(true, source, out); },
                                   [&] {
                                       return run(QStringLiteral("mv"), {source, out})
                                           && run(QStringLiteral("sync"), {QStringLiteral("-f"), out});
                                   },
                                   reset(file));
        pairedLines(file ? "MoveJob, one file" : "MoveJob, the tree", "mv; sync -f", runs);
    }
    std::printf("  target: over mv; sync -f >= 0.9\n");

    // Within ext4: one rename of the whole folder.
    const QString inside = ext4 + QStringLiteral("/tree");
    const auto resetInside = [&] {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QDir(inside).removeRecursively();
        makeTree(inside, g_items);
    };
    const Seconds job = timed([&] { return runJob(true, inside, out); }, resetInside);
    const Seconds mv = timed([&] { return run(QStringLiteral("mv"), {inside, out}); }, resetInside);
    const Seconds bare = timed([&] {
        return ::rename(QFile::encodeName(inside).constData(), QFile::encodeName(out + QStringLiteral("/tree")).constData()) == 0;
    }, resetInside);
    resetInside();
    ::sync();
    Seconds walked;
    walked.load.take();
    QElapsedTimer walk;
    walk.start();
    QDirIterator it(inside, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        it.next();
    walked.value = walk.nsecsElapsed() / 1e9;
    std::printf("move of the tree within ext4\n");
    figureLine("MoveJob (analysis and one rename)", job);
    ratioLine("mv", mv, job);
    ratioLine("bare rename", bare, job);
    figureLine("one walk of the tree", walked);
    std::printf("  target: within 2 x mv plus one walk of the tree (%.3f s)\n", 2 * mv.value + walked.value);
    resetInside();
    QDir(inside).removeRecursively();
}

// trash-empty's longest run: a peer that hangs gives no figure rather than
// no benchmark.
constexpr int cleanBoundMs = 120000;

// A program to its end or to its time bound, whichever comes first; false
// when it did not exit with 0 in time.
bool runBounded(const QString& program, const QStringList& args, int boundMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        process.waitForFinished(-1);
        std::fprintf(stderr, "%s did not end within %d s\n", qPrintable(program), boundMs / 1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The raw limit of trashing files of one folder into the home trash of the
// same file system: per file, its info file written and closed, then one
// rename into the trash.
bool rawTrash(const QStringList& paths, const QString& trashRoot)
{
    const int info = ::open(QFile::encodeName(trashRoot + QStringLiteral("/info")).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int files = ::open(QFile::encodeName(trashRoot + QStringLiteral("/files")).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = info >= 0 && files >= 0;
    const QByteArray date = QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1();
    for (int i = 0; ok && i < paths.size(); ++i) {
        const QByteArray path = QFile::encodeName(paths.at(i));
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        const QByteArray text = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(paths.at(i), "/")
            + "\nDeletionDate=" + date + "\n";
        const int fd = ::openat(info, QByteArray(name + ".trashinfo").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ok = (fd < 0 || ::close(fd) == 0) && ok;
        ok = ok && ::renameat(AT_FDCWD, path.constData(), files, name.constData()) == 0;
    }
    if (info >= 0)
        ::close(info);
    if (files >= 0)
        ::close(files);
    return ok;
}

// The trash, remove and clean-trash jobs against gio, trash-cli and rm in
// the home folder on ext4 (the home trash on the sources' file system) and
// on tmpfs; each side's result is checked to be the same.
void benchTrash(const QString& home, const QString& tmpfs, const QString& other, const QStringList& parts)
{
    const QString trash = StandardPaths::trashDirPath();
    const QString trashRoot = QFileInfo(trash).path();
    const QString folder = home + QStringLiteral("/tree");
    const auto emptyTrash = [&] {
        QDir(trashRoot).removeRecursively();
        QDir().mkpath(trash);
        QDir().mkpath(trashRoot + QStringLiteral("/info"));
    };
    // The work, then whether the trash now holds what it should.
    const auto trashed = [&](const std::function<bool()>& work, int files) {
        return [&, work, files] {
            if (!work())
                return false;
            const int found = countFiles(trash);
            if (found == files && !QFileInfo::exists(folder) && !QFileInfo::exists(home + QStringLiteral("/f0")))
                return true;
            std::fprintf(stderr, "the trash holds %d files, not %d\n", found, files);
            return false;
        };
    };
    const auto flat = [&] {
        QStringList paths;
        for (int i = 0; i < g_items; ++i)
            paths << home + QStringLiteral("/f%1").arg(i);
        return paths;
    }();
    const auto makeFlat = [&] {
        for (const QString& path : flat)
            fill(path, 4096);
    };
    const auto entries = [](const QStringList& paths) {
        EntryList list;
        for (const QString& path : paths)
            list << VFS::ptr()->entry(path);
        return list;
    };
    Settings::ptr()->setTrashSize(1ULL << 20);
    if (parts.contains(QLatin1String("trash"))) {
        std::printf("trash of a folder of %d files of 4 KiB in 100 folders within ext4\n", g_items);
        const auto reset = [&] {
            emptyTrash();
            QDir(folder).removeRecursively();
            makeTree(folder, g_items);
        };
        const Seconds job = timed(trashed([&] { return finish(std::make_unique<TrashJob>(entries({folder}), nullptr)); },
                                         g_items),
                                 reset);
        const Seconds gio = timed(trashed([&] { return run(QStringLiteral("gio"), {QStringLiteral("trash"), folder}); },
                                         g_items),
                                 reset);
        const Seconds put =
            timed(trashed([&] { return run(QStringLiteral("trash-put"), {folder}); }, g_items), reset);
        reset();
        Seconds walked;
        walked.load.take();
        QElapsedTimer walk;
        walk.start();
        countFiles(folder);
        walked.value = walk.nsecsElapsed() / 1e9;
        figureLine("TrashJob", job);
        ratioLine("gio trash", gio, job);
        ratioLine("trash-put", put, job);
        figureLine("one walk of the folder", walked);
        std::printf("  target: within 3 x gio trash plus one walk (%.3f s)\n", 3 * gio.value + walked.value);

        std::printf("trash of %d files of 4 KiB in one request within ext4\n", g_items);
        const auto resetFlat = [&] {
            emptyTrash();
            QDir(folder).removeRecursively();
            makeFlat();
        };
        const Seconds flatJob =
            timed(trashed([&] { return finish(std::make_unique<TrashJob>(entries(flat), nullptr)); }, g_items),
                  resetFlat);
        const Seconds flatGio = timed(
            trashed([&] { return run(QStringLiteral("gio"), QStringList{QStringLiteral("trash")} + flat); }, g_items),
            resetFlat);
        const Seconds flatRaw = timed(trashed([&] { return rawTrash(flat, trashRoot); }, g_items), resetFlat);
        const double perItem = peakKbPerItem(
            trashed([&] { return finish(std::make_unique<TrashJob>(entries(flat), nullptr)); }, g_items), resetFlat,
            g_items);
        figureLine("TrashJob", flatJob);
        std::printf("  %-46s %9.2f KiB per file (peak resident growth)\n", "TrashJob's memory", perItem);
        ratioLine("bare info file and rename per file", flatRaw, flatJob);
        ratioLine("gio trash with the same arguments", flatGio, flatJob);
        std::printf("  target: over gio trash >= 0.8\n");
        emptyTrash();
    }
    if (parts.contains(QLatin1String("trashjob"))) {
        // The flat trash by the job alone, for a profiler.
        const Seconds job = timed(trashed([&] { return finish(std::make_unique<TrashJob>(entries(flat), nullptr)); }, g_items),
                                 [&] { emptyTrash(); makeFlat(); });
        std::printf("TrashJob of %d files in one request alone: %.3f s\n", g_items, job.value);
        emptyTrash();
    }
    if (parts.contains(QLatin1String("cleanjob"))) {
        const Seconds job = timed([&] { return finish(std::make_unique<CleanTrashJob>(nullptr)) && countFiles(trash) == 0; },
                                 [&] {
                                     emptyTrash();
                                     makeFlat();
                                     run(QStringLiteral("gio"), QStringList{QStringLiteral("trash")} + flat);
                                 });
        std::printf("CleanTrashJob of %d items alone: %.3f s\n", g_items, job.value);
        emptyTrash();
    }
    if (parts.contains(QLatin1String("removejob"))) {
        const QString tree = tmpfs + QStringLiteral("/removed");
        const Seconds job = timed([&] { return finish(std::make_unique<RemoveJob>(entries({tree}), nullptr))
                                              && !QFileInfo::exists(tree); },
                                 [&] { QDir(tree).removeRecursively(); makeTree(tree, g_items); });
        std::printf("RemoveJob of the tree on tmpfs alone: %.3f s\n", job.value);
    }
    if (parts.contains(QLatin1String("cleantrash"))) {
        std::printf("cleaning a trash of %d items of 4 KiB\n", g_items);
        // Filled the same way for both: trashed by gio.
        const auto fillTrash = [&] {
            emptyTrash();
            makeFlat();
            run(QStringLiteral("gio"), QStringList{QStringLiteral("trash")} + flat);
        };
        const auto cleaned = [&](const std::function<bool()>& work) {
            return [&, work] {
                return work() && countFiles(trash) == 0 && countFiles(trashRoot + QStringLiteral("/info")) == 0;
            };
        };
        const Seconds job = timed(cleaned([&] { return finish(std::make_unique<CleanTrashJob>(nullptr)); }), fillTrash);
        // gio trash --empty needs GVfs's trash backend: without it, it
        // empties nothing and exits with 0; with it, it ran for minutes
        // with its daemon at a full core. trash-cli's trash-empty is the
        // peer, within a bound.
        const Seconds empty = timed(cleaned([&] {
                                       return runBounded(QStringLiteral("trash-empty"), {}, cleanBoundMs);
                                   }),
                                   fillTrash);
        figureLine("CleanTrashJob", job);
        if (empty > 0)
            ratioLine("trash-empty (trash-cli)", empty, job);
        else
            std::printf("  trash-empty (trash-cli) gave no figure within %d s\n", cleanBoundMs / 1000);
        std::printf("  target: over trash-empty >= 0.8\n");
        emptyTrash();
    }
    if (parts.contains(QLatin1String("remove"))) {
        std::printf("removal of %d files of 4 KiB in 100 folders on tmpfs\n", g_items);
        const QString tree = tmpfs + QStringLiteral("/removed");
        const auto reset = [&] {
            QDir(tree).removeRecursively();
            makeTree(tree, g_items);
        };
        const auto removed = [&](const std::function<bool()>& work) {
            return [&, work] { return work() && !QFileInfo::exists(tree); };
        };
        const Seconds job =
            timed(removed([&] { return finish(std::make_unique<RemoveJob>(entries({tree}), nullptr)); }), reset);
        const Seconds rm = timed(removed([&] { return run(QStringLiteral("rm"), {QStringLiteral("-rf"), tree}); }), reset);
        figureLine("RemoveJob", job);
        ratioLine("rm -rf", rm, job);
        std::printf("  target: over rm -rf >= 0.8\n");
    }
    if (parts.contains(QLatin1String("trash")) && !other.isEmpty()) {
        std::printf("trash of a %lld MiB file on another ext4 (printed only: different work)\n", g_size >> 20);
        const QString big = other + QStringLiteral("/big");
        const QString tmpfsTrash = other + QStringLiteral("/.Trash-") + QString::number(::getuid());
        const auto reset = [&] {
            emptyTrash();
            QDir(tmpfsTrash).removeRecursively();
            fill(big, g_size);
        };
        const auto gone = [&](const std::function<bool()>& work) {
            return [&, work] { return work() && !QFileInfo::exists(big); };
        };
        const Seconds job = timed(gone([&] { return finish(std::make_unique<TrashJob>(entries({big}), nullptr)); }), reset);
        const Seconds gio = timed(gone([&] { return run(QStringLiteral("gio"), {QStringLiteral("trash"), big}); }), reset);
        figureLine("TrashJob", job, "   (a checked copy into the home trash)");
        figureLine("gio trash", gio, "   (a rename into the mount's own trash)");
        QDir(tmpfsTrash).removeRecursively();
        emptyTrash();
    }
}

// What a job's label and value updates cost the shown row, per call,
// against the plain label and bar they end in.
double benchRow()
{
    QStringList paths;
    for (int i = 0; i < 64; ++i)
        paths.append(QStringLiteral("/home/user/photos/%1/holiday/some rather long folder name/IMG_%2.png")
                         .arg(2000 + i)
                         .arg(i * 37));
    LoadRange load;
    const auto measure = [&](const std::function<void(int)>& update) {
        double best = 1e30;
        for (int run = 0; run < g_runs; ++run) {
            load.take();
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < g_items; ++i) {
                update(i);
                if (i % 64 == 0)
                    QCoreApplication::processEvents();
            }
            QCoreApplication::processEvents();
            best = std::min(best, timer.nsecsElapsed() / 1e3 / g_items);
            load.take();
        }
        return best;
    };
    JobSlot row{QIcon()};
    row.setTotal(qulonglong(g_items) * 4096);
    row.progress(QString(), true);
    row.show();
    const double rowCost = measure([&](int i) {
        row.setElidedLabelText(QStringLiteral("Copy file: %1").arg(paths.at(i % paths.size())));
        row.setValue(qulonglong(i) * 4096);
    });
    QWidget plain;
    auto* layout = new QVBoxLayout(&plain);
    auto* label = new QLabel(&plain);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    auto* bar = new QProgressBar(&plain);
    layout->addWidget(label);
    layout->addWidget(bar);
    plain.resize(row.size());
    plain.show();
    const double plainCost = measure([&](int i) {
        label->setText(QStringLiteral("Copy file: %1").arg(paths.at(i % paths.size())));
        bar->setValue(int(qint64(i) * 100 / g_items));
    });
    std::printf("progress row, %d updates (offscreen):\n", g_items);
    std::printf("  %-42s %9.2f us per call   %s\n", "setElidedLabelText + setValue", rowCost,
                load.text().constData());
    std::printf("  %-42s %9.2f us per call   %s\n", "QLabel::setText + QProgressBar::setValue", plainCost,
                load.text().constData());
    std::printf("  row over plain widgets: %.2f (target <= 2)   %s\n", rowCost / plainCost, load.text().constData());
    return rowCost;
}

} // namespace

int main(int argc, char** argv)
{
    // Lines as they come, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int sizeMiB = int(g_size >> 20);
    bool rowOnly = false;
    for (int i = 1; i < argc; ++i) {
        rowOnly = rowOnly || std::strcmp(argv[i], "--row-only") == 0;
        g_bufferedLoop = g_bufferedLoop || std::strcmp(argv[i], "--buffered-loop") == 0;
        sizeMiB = optionValue(argv[i], "--size=", sizeMiB);
        g_items = optionValue(argv[i], "--items=", g_items);
        g_runs = optionValue(argv[i], "--runs=", g_runs);
        if (std::strncmp(argv[i], "--only=", 7) == 0)
            g_only = QString::fromLatin1(argv[i] + 7).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    g_size = qint64(sizeMiB) << 20;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (rowOnly) {
        QApplication app(argc, argv);
        benchRow();
        return 0;
    }
    // Before any thread exists: a namespace of our own, nothing propagated.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("bench_fops needs root for its own mount namespace");
        return 1;
    }
    // A home of its own, whose trash and settings the trash jobs and the
    // other tools share; a file system is mounted there for them.
    char workTemplate[] = "/tmp/bench_fops-XXXXXX";
    if (!::mkdtemp(workTemplate))
        return 1;
    const QString base = QString::fromLocal8Bit(workTemplate);
    const QByteArray home = QFile::encodeName(base + QStringLiteral("/home"));
    ::mkdir(home.constData(), 0700);
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    QApplication app(argc, argv);
    // Removed at the end, with everything mounted there gone first.
    struct Work
    {
        QString path;
        ~Work() { QDir(path).removeRecursively(); }
    } work{base};
    printEnvironment("the jobs in this process");
    std::printf("  load average at the start %.2f; beside each figure its range while the runs went\n\n",
                loadAverage());
    VFS::ptr();

    const QString tmpfs = base + QStringLiteral("/tmpfs");
    QDir().mkpath(tmpfs);
    const QByteArray options = "size=" + QByteArray::number(3 * g_size + (512 << 20));
    if (::mount("tmpfs", QFile::encodeName(tmpfs).constData(), "tmpfs", 0, options.constData()) != 0) {
        std::perror("tmpfs");
        return 1;
    }
    if (wanted("block"))
        benchBlockCopy(QStringLiteral("tmpfs"), tmpfs, false);
    const qint64 imageSize = 3 * g_size + (1LL << 30);
    const QString ext4 = base + QStringLiteral("/ext4");
    const bool hasExt4 = mountImage(base, QStringLiteral("ext4"), imageSize, ext4);
    if (hasExt4 && wanted("block")) {
        const DirectLoop loop(ext4, g_bufferedLoop);
        benchBlockCopy(QStringLiteral("ext4"), ext4, true);
    }
    for (const char* type : {"xfs", "btrfs"}) {
        const QString name = QString::fromLatin1(type);
        if (wanted("reflink") && mountImage(base, name, imageSize, base + QLatin1Char('/') + name))
            benchReflink(name, base + QLatin1Char('/') + name);
    }
    if (wanted("engine"))
        benchEngine(tmpfs);
    if (wanted("treecopy"))
        benchTreeCopy(QStringLiteral("tmpfs"), tmpfs, false);
    if (g_only.contains(QLatin1String("copyjob"))) {
        // The tmpfs tree copy by the job alone, for a profiler.
        const QString tree = tmpfs + QStringLiteral("/tree");
        const QString out = tmpfs + QStringLiteral("/treeout");
        makeTree(tree, g_items);
        const Seconds job = timed([&] { return runJob(false, tree, out); },
                                 [&] { QDir(out).removeRecursively(); QDir().mkpath(out); });
        std::printf("CopyJob of the tree on tmpfs alone: %.3f s\n", job.value);
    }
    if (hasExt4 && wanted("treecopy-ext4")) {
        const DirectLoop loop(ext4, g_bufferedLoop);
        benchTreeCopy(QStringLiteral("ext4"), ext4, true);
    }
    if (hasExt4 && wanted("moves"))
        benchMoves(tmpfs, ext4, base + QStringLiteral("/ext4.img"));
    if (hasExt4 && g_only.contains(QLatin1String("movejob"))) {
        // The tree moved tmpfs -> ext4 by the job alone, for a profiler.
        const QString tree = tmpfs + QStringLiteral("/tree");
        const QString out = ext4 + QStringLiteral("/moved");
        const DirectLoop loop(ext4, g_bufferedLoop);
        const Seconds job = timed([&] { return runJob(true, tree, out); }, [&] {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            QDir(tree).removeRecursively();
            makeTree(tree, g_items);
            settle(ext4, base + QStringLiteral("/ext4.img"));
        });
        std::printf("MoveJob of the tree from tmpfs to ext4 alone: %.3f s\n", job.value);
    }
    QStringList trashParts;
    for (const char* part : {"trash", "cleantrash", "remove"}) {
        if (wanted(part))
            trashParts << QLatin1String(part);
    }
    for (const char* part : {"trashjob", "removejob", "cleanjob"}) {
        if (g_only.contains(QLatin1String(part)))
            trashParts << QLatin1String(part);
    }
    if (!trashParts.isEmpty()) {
        const QString home = QDir::homePath();
        if (mountImage(base, QStringLiteral("ext4"), imageSize, home, QStringLiteral("home")))
            benchTrash(home, tmpfs, hasExt4 ? ext4 : QString(), trashParts);
        umount2(QFile::encodeName(home).constData(), MNT_DETACH);
    }
    if (wanted("row"))
        benchRow();
    for (const char* type : {"ext4", "xfs", "btrfs"})
        umount2(QFile::encodeName(base + QLatin1Char('/') + QLatin1String(type)).constData(), MNT_DETACH);
    umount2(QFile::encodeName(tmpfs).constData(), MNT_DETACH);
    return 0;
}
