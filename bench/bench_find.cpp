// Finds by name below a tree of about 100,000 entries (a tenth folders, three
// levels, each folder made like bench_childs' ones), with a warm cache, in
// four ways, and prints their times side by side with ratios:
//   (a) a getdents64 walk testing every name with fnmatch (the raw limit);
//   (b) find DIR -name P, its output read to the end;
//   (c) FindThread alone, the matches collected on the GUI thread;
//   (d) the find dialog offscreen, from Find to the final status line.
// Patterns: one matching nothing, and "*". For "*" also when the first and
// the last row appeared in the dialog's view, the longest event-loop stall
// of (d) and the heap bytes per result row; beside them what a delivery of
// 50 matches a second would take.
//
//   bench_find [--dir=FOLDER] [--fanout=N] [--runs=N]
//
// Run it under dbus-run-session.

#include "benchcommon.h"
#include "benchfolder.h"

#include "elidedlabel.h"
#include "entry.h"
#include "entrylist.h"
#include "finddialog.h"
#include "findthread.h"
#include "folderwidget.h"
#include "model.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <functional>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace Marlin;

namespace {

struct LinuxDirent64
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Every folder of the tree holds fanout entries; its folders are filled in
// turn down to the third level.
bool makeTree(const QByteArray& folder, int fanout, int level)
{
    if (!makeFolder(folder, fanout))
        return false;
    if (level == 3)
        return true;
    char name[48];
    for (int i = 0; i < fanout; i += 10) {
        std::snprintf(name, sizeof name, "/dir-%07d", i);
        const QByteArray child = folder + name;
        if (::rmdir(child.constData()) != 0 || !makeTree(child, fanout, level + 1))
            return false;
    }
    return true;
}

// (a): names below the folder matching the pattern, links included.
long rawWalk(int parentFd, const char* name, const char* pattern)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    long matched = 0;
    alignas(8) char buffer[65536];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const char* entryName = entry->d_name;
            if (entryName[0] == '.' && (!entryName[1] || (entryName[1] == '.' && !entryName[2])))
                continue;
            if (::fnmatch(pattern, entryName, 0) == 0)
                ++matched;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, entryName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                    type = DT_DIR;
            }
            if (type == DT_DIR)
                matched += rawWalk(fd, entryName, pattern);
        }
    }
    ::close(fd);
    return matched;
}

double ms(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

size_t heapInUse()
{
    ::malloc_trim(0);
    return ::mallinfo2().uordblks;
}

struct Timed
{
    double ms = 0;
    long matches = 0;
};

Timed timeRaw(const QString& root, const QByteArray& pattern)
{
    QElapsedTimer clock;
    clock.start();
    Timed t;
    t.matches = rawWalk(AT_FDCWD, QFile::encodeName(root).constData(), pattern.constData());
    t.ms = ms(clock);
    return t;
}

Timed timeFind(const QString& root, const QString& pattern)
{
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-mindepth"), QStringLiteral("1"),
                                        QStringLiteral("-name"), pattern});
    find.waitForFinished(-1);
    const QByteArray output = find.readAllStandardOutput();
    Timed t;
    t.ms = ms(clock);
    t.matches = output.count('\n');
    return t;
}

Timed timeWorker(const Entry& start, const QString& pattern)
{
    FindThread worker;
    QObject receiver;
    QEventLoop loop;
    Timed t;
    QObject::connect(&worker, &FindThread::matchedEntries, &receiver,
                     [&](const EntryList& batch) { t.matches += batch.size(); },
                     Qt::QueuedConnection);
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    worker.setSearchOptions(pattern, false, start, true, false, false, -1);
    worker.setValidators({});
    worker.launch();
    loop.exec();
    t.ms = ms(clock);
    return t;
}

struct DialogRun
{
    double ms = 0;
    long rows = 0;
    double firstRow = -1;
    double lastRow = -1;
    double stall = 0;
    double bytesPerRow = 0;
};

DialogRun timeDialog(const Entry& start, const QString& pattern)
{
    DialogRun run;
    FindDialog dialog(start, nullptr);
    dialog.show();
    QCoreApplication::processEvents();
    dialog.findChild<QLineEdit*>(QStringLiteral("pLEPattern"))->setText(pattern);
    auto* status = dialog.findChild<ElidedLabel*>(QStringLiteral("pTLStatus"));
    auto* results = dialog.findChild<FolderWidget*>();
    const QRegularExpression final(QStringLiteral("^Found: (\\d+)$"));
    const size_t heapBefore = heapInUse();

    QElapsedTimer clock;
    QObject::connect(results->model(), &QAbstractItemModel::rowsInserted, &dialog, [&] {
        if (run.firstRow < 0)
            run.firstRow = ms(clock);
        run.lastRow = ms(clock);
    });
    qint64 last = 0;
    qint64 worst = 0;
    QTimer turn;
    turn.setInterval(0);
    QEventLoop loop;
    clock.start();
    bool done = false;
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
        const QRegularExpressionMatch match = final.match(status->fullText());
        if (!done && match.hasMatch()) {
            done = true;
            run.ms = ms(clock);
            run.rows = match.captured(1).toLong();
        }
        // The view may still be taking the last results in.
        if (done && results->model()->rowCount() >= run.rows)
            loop.quit();
    });
    turn.start();
    dialog.findChild<QPushButton*>(QStringLiteral("pPBFind"))->click();
    loop.exec();
    run.stall = double(worst);
    if (run.rows > 0)
        run.bytesPerRow = double(qint64(heapInUse()) - qint64(heapBefore)) / double(run.rows);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    if (!useOwnConfig(config, true))
        return 1;
    QApplication app(argc, argv);
    QString base = QDir::tempPath();
    int fanout = 210;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            base = QFile::decodeName(argv[i] + 6);
        else if (std::strncmp(argv[i], "--fanout=", 9) == 0)
            fanout = std::max(10, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        else {
            std::fprintf(stderr, "usage: %s [--dir=FOLDER] [--fanout=N] [--runs=N]\n", argv[0]);
            return 2;
        }
    }
    VFS::ptr();
    QTemporaryDir work(base + QStringLiteral("/bench_find-XXXXXX"));
    const QString root = work.path() + QStringLiteral("/tree");
    if (!work.isValid() || !makeTree(QFile::encodeName(root), fanout, 1)) {
        std::fprintf(stderr, "cannot make the tree below %s\n", qPrintable(base));
        return 1;
    }
    const Entry start = VFS::ptr()->entry(root);
    const long entries = rawWalk(AT_FDCWD, QFile::encodeName(root).constData(), "*");
    std::printf("tree: %ld entries, %d per folder, three levels\n\n", entries, fanout);

    struct Pattern
    {
        const char* label;
        QString typed;
        QString searched;
    };
    const Pattern patterns[] = {
        {"matching nothing", QStringLiteral("no-such-name"), QStringLiteral("*no-such-name*")},
        {"\"*\"", QStringLiteral("*"), QStringLiteral("*")},
    };
    for (const Pattern& pattern : patterns) {
        const QByteArray bytes = pattern.searched.toUtf8();
        timeRaw(root, bytes);
        std::vector<double> raw, find;
        Timed a, b;
        for (int r = 0; r < runs; ++r) {
            a = timeRaw(root, bytes);
            raw.push_back(a.ms);
            b = timeFind(root, pattern.searched);
            find.push_back(b.ms);
        }
        // Delivering every entry takes seconds: once is enough there.
        const int slowRuns = pattern.typed == QLatin1String("*") ? 1 : runs;
        std::vector<double> worker, dialog;
        Timed c;
        DialogRun d;
        for (int r = 0; r < slowRuns; ++r) {
            c = timeWorker(start, pattern.searched);
            worker.push_back(c.ms);
            d = timeDialog(start, pattern.typed);
            dialog.push_back(d.ms);
        }
        c.ms = median(worker);
        d.ms = median(dialog);
        const double ra = median(raw);
        const double rb = median(find);
        std::printf("pattern %s\n", pattern.label);
        std::printf("  %-36s %10s %9s %8s %8s\n", "", "ms", "matches", "/ (a)", "/ (b)");
        const auto row = [&](const char* name, double t, long matches) {
            std::printf("  %-36s %10.1f %9ld %8.2f %8.2f\n", name, t, matches, t / ra, t / rb);
        };
        row("(a) getdents64 + fnmatch", ra, a.matches);
        row("(b) find -name, output read", rb, b.matches);
        row("(c) FindThread, collected", c.ms, c.matches);
        row("(d) dialog, Find to final status", d.ms, d.rows);
        if (d.rows > 0) {
            std::printf("  view: first row %.1f ms, last row %.1f ms (%.1f ms after (c) took)\n",
                        d.firstRow, d.lastRow, d.lastRow - c.ms);
            std::printf("  longest event-loop stall of (d): %.1f ms; heap per result row: %.0f bytes\n",
                        d.stall, d.bytesPerRow);
            std::printf("  50 matches a second would deliver these in %.0f s\n", double(d.rows) / 50.0);
        } else {
            std::printf("  longest event-loop stall of (d): %.1f ms\n", d.stall);
        }
        std::printf("\n");
    }
    std::printf("targets: matching nothing, (c) <= (b) and (d) <= 1.2 x (b); \"*\", the last row "
                "within one tick (1000 ms) of (c)'s end, no stall over 100 ms\n");
    return 0;
}
