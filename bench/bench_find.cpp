// Finds by name below a tree of about 100,000 entries (a tenth folders, three
// levels, each folder made like bench_childs' ones), with a warm cache, in
// four ways, and prints their times side by side with ratios:
//   (a) a getdents64 walk testing every name with fnmatch (the raw limit);
//   (b) find DIR ! -type l -name P, its output read to the end;
//   (c) FindThread alone, the matches collected on the GUI thread;
//   (d) the find dialog offscreen, from Find to the final status line.
// (b), (c) and (d) each run in a fresh process, (c) and (d) in one of this
// program (started with --one=c or --one=d), so that no round finds what
// the one before left in the process.
// The find returns no symbolic links, so neither do (a) and (b): all four
// do the same work, and their counts of matches are checked to be equal.
// Patterns: one matching nothing, and "*". For "*" also when the first and
// the last row appeared in the dialog's view (the last row against (b) in
// each round), the longest event-loop stall of (d) and the heap bytes per
// result row. Beside each figure, the load average while its runs went.
//
//   bench_find [--dir=FOLDER] [--fanout=N] [--runs=N] [--star-only] [--only=LETTERS]
//
// --star-only skips the pattern matching nothing; --only=cd, for profiling,
// times only the ways named.
//
// Run it under dbus-run-session.

#include "benchcommon.h"
#include "benchfolder.h"

#include "dialogs/elidedlabel.h"
#include "entry.h"
#include "entrylist.h"
#include "dialogs/finddialog.h"
#include "dialogs/findthread.h"
#include "views/folderwidget.h"
#include "models/model.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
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

// (a): names below the folder matching the pattern; symbolic links only
// with links.
long rawWalk(int parentFd, const char* name, const char* pattern, bool links = false)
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
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, entryName, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            if ((links || type != DT_LNK) && ::fnmatch(pattern, entryName, 0) == 0)
                ++matched;
            if (type == DT_DIR)
                matched += rawWalk(fd, entryName, pattern, links);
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
    find.start(QStringLiteral("find"), {root, QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("!"),
                                        QStringLiteral("-type"), QStringLiteral("l"), QStringLiteral("-name"), pattern});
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
        if (now > 120000) {
            std::fprintf(stderr, "gave up after two minutes: status \"%s\", %d rows shown\n",
                         qPrintable(status->fullText()), results->model()->rowCount());
            loop.quit();
        }
    });
    turn.start();
    dialog.findChild<QPushButton*>(QStringLiteral("pPBFind"))->click();
    loop.exec();
    run.stall = double(worst);
    if (run.rows > 0)
        run.bytesPerRow = double(qint64(heapInUse()) - qint64(heapBefore)) / double(run.rows);
    return run;
}

// The figures of a run of (c) or (d) in a fresh process of this program.
QHash<QByteArray, double> runFresh(const char* way, const QString& root, const QString& pattern)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--one=") + QLatin1String(way), QStringLiteral("--root=") + root,
                   QStringLiteral("--pattern=") + pattern});
    QHash<QByteArray, double> values;
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(-1);
        std::fprintf(stderr, "the run of (%s) gave no figures\n", way);
        return values;
    }
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    for (int i = 0; i + 1 < words.size(); i += 2)
        values.insert(words.at(i), words.at(i + 1).toDouble());
    return values;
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
    bool starOnly = false;
    QString only = QStringLiteral("abcd");
    QString one;
    QString oneRoot;
    QString onePattern;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            base = QFile::decodeName(argv[i] + 6);
        else if (std::strncmp(argv[i], "--fanout=", 9) == 0)
            fanout = std::max(10, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strcmp(argv[i], "--star-only") == 0)
            starOnly = true;
        else if (std::strncmp(argv[i], "--only=", 7) == 0)
            only = QString::fromLatin1(argv[i] + 7);
        else if (std::strncmp(argv[i], "--one=", 6) == 0)
            one = QString::fromLatin1(argv[i] + 6);
        else if (std::strncmp(argv[i], "--root=", 7) == 0)
            oneRoot = QFile::decodeName(argv[i] + 7);
        else if (std::strncmp(argv[i], "--pattern=", 10) == 0)
            onePattern = QString::fromLocal8Bit(argv[i] + 10);
        else {
            std::fprintf(stderr,
                         "usage: %s [--dir=FOLDER] [--fanout=N] [--runs=N] [--star-only] [--only=LETTERS]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!one.isEmpty()) {
        const Entry start = VFS::ptr()->entry(oneRoot);
        if (one == QLatin1String("c")) {
            const Timed c = timeWorker(start, onePattern);
            std::printf("ms %.3f matches %ld\n", c.ms, c.matches);
        } else {
            const DialogRun d = timeDialog(start, onePattern);
            std::printf("ms %.3f rows %ld first %.3f last %.3f stall %.3f bytes %.3f\n", d.ms, d.rows, d.firstRow,
                        d.lastRow, d.stall, d.bytesPerRow);
        }
        return 0;
    }
    QTemporaryDir work(base + QStringLiteral("/bench_find-XXXXXX"));
    const QString root = work.path() + QStringLiteral("/tree");
    if (!work.isValid() || !makeTree(QFile::encodeName(root), fanout, 1)) {
        std::fprintf(stderr, "cannot make the tree below %s\n", qPrintable(base));
        return 1;
    }
    const long entries = rawWalk(AT_FDCWD, QFile::encodeName(root).constData(), "*", true);
    const long notLinks = rawWalk(AT_FDCWD, QFile::encodeName(root).constData(), "*");
    std::printf("tree: %ld entries, %ld of them not symbolic links, %d per folder, three levels\n\n", entries,
                notLinks, fanout);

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
    const auto has = [&](char letter) { return only.contains(QLatin1Char(letter)); };
    for (const Pattern& pattern : patterns) {
        if (starOnly && pattern.typed != QLatin1String("*"))
            continue;
        const QByteArray bytes = pattern.searched.toUtf8();
        timeRaw(root, bytes);
        std::vector<double> raw, find, worker, dialog, lastRow, stall, perRow;
        LoadRange loads[4];
        Timed a, b, c;
        DialogRun d;
        // Each round times every way once, so that a slow spell of the
        // machine weighs on all of them.
        for (int r = 0; r < runs; ++r) {
            if (has('a')) {
                loads[0].take();
                a = timeRaw(root, bytes);
                raw.push_back(a.ms);
                loads[0].take();
            }
            if (has('b')) {
                loads[1].take();
                b = timeFind(root, pattern.searched);
                find.push_back(b.ms);
                loads[1].take();
            }
            if (has('c')) {
                loads[2].take();
                const QHash<QByteArray, double> values = runFresh("c", root, pattern.searched);
                loads[2].take();
                c.ms = values.value("ms", -1);
                c.matches = long(values.value("matches", -1));
                worker.push_back(c.ms);
            }
            if (has('d')) {
                loads[3].take();
                const QHash<QByteArray, double> values = runFresh("d", root, pattern.typed);
                loads[3].take();
                d.ms = values.value("ms", -1);
                d.rows = long(values.value("rows", -1));
                d.firstRow = values.value("first", -1);
                d.lastRow = values.value("last", -1);
                d.stall = values.value("stall", -1);
                d.bytesPerRow = values.value("bytes", -1);
                dialog.push_back(d.ms);
                lastRow.push_back(d.rows > 0 ? d.lastRow : d.ms);
                stall.push_back(d.stall);
                perRow.push_back(d.bytesPerRow);
            }
        }
        const double ra = median(raw);
        const double rb = median(find);
        std::printf("pattern %s, medians of %d runs (the load average over a minute while each way ran)\n",
                    pattern.label, runs);
        std::printf("  %-40s %10s %9s %8s %8s\n", "", "ms", "matches", "/ (a)", "/ (b)");
        const auto row = [&](const char* name, const std::vector<double>& t, long matches, const LoadRange& load) {
            if (t.empty())
                return;
            const double m = median(t);
            std::printf("  %-40s %10.1f %9ld %8.2f %8.2f  %s\n", name, m, matches, m / ra, m / rb,
                        load.text().constData());
        };
        row("(a) getdents64 + fnmatch, no links", raw, a.matches, loads[0]);
        row("(b) find ! -type l -name, output read", find, b.matches, loads[1]);
        row("(c) FindThread, collected", worker, c.matches, loads[2]);
        row("(d) dialog, Find to final status", dialog, d.rows, loads[3]);
        // The same work: every way found the same entries.
        std::vector<std::pair<const char*, long>> counts;
        if (has('a'))
            counts.emplace_back("(a)", a.matches);
        if (has('b'))
            counts.emplace_back("(b) find", b.matches);
        if (has('c'))
            counts.emplace_back("(c) worker", c.matches);
        if (has('d'))
            counts.emplace_back("(d) dialog", d.rows);
        bool equal = true;
        std::printf("  matches:");
        for (const auto& count : counts) {
            std::printf(" %s %ld", count.first, count.second);
            equal = equal && count.second == counts.front().second;
        }
        std::printf(" -- %s\n", equal ? "equal" : "NOT EQUAL: the ways did different work");
        if (!dialog.empty()) {
            row("(d) dialog, Find to last row shown", lastRow, d.rows, loads[3]);
            // Ratio of the last row to (b) in each round, and its range.
            std::vector<double> ratios;
            for (size_t r = 0; r < lastRow.size() && r < find.size(); ++r)
                ratios.push_back(lastRow[r] / find[r]);
            LoadRange both = loads[1];
            both.take(loads[3]);
            if (!ratios.empty())
                std::printf("  last row / (b) by round: %.2f to %.2f, median %.2f  %s\n",
                            *std::min_element(ratios.begin(), ratios.end()),
                            *std::max_element(ratios.begin(), ratios.end()), median(ratios),
                            both.text().constData());
            std::printf("  longest event-loop stall of (d): median %.1f ms, worst %.1f ms  %s\n",
                        median(stall), *std::max_element(stall.begin(), stall.end()), loads[3].text().constData());
            if (d.rows > 0)
                std::printf("  first row %.1f ms (last round)  %s; heap per result row: %.0f bytes\n", d.firstRow,
                            loads[3].text().constData(), median(perRow));
        }
        std::printf("\n");
    }
    std::printf("targets: matching nothing, (c) <= (b) and (d) <= 1.2 x (b); \"*\", the last row "
                "shown <= 2 x (b), no stall over 50 ms\n");
    return 0;
}
