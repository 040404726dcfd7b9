// The folder item model against the bare system calls, VFS::childs and the
// file manager a user would otherwise pick (KIO's KDirModel behind its
// sorting proxy); a plain program printing a table.
//
//   bench_model [--dir=FOLDER] [--sizes=N,N,...] [--only=LETTERS]
//
// On one folder with a warm kernel cache, until the listing is shown:
//   (a) readdir and an lstat of every object, name and type kept;
//   (b) VFS::childs;
//   (c) Model::rebuild until dirListed, sorted by name, then every row's
//       display text read once; locale sorting off, and (c') locale and
//       numeric sorting on; listed again and again in one process;
//   (d) KDirModel with KDirSortFilterProxyModel sorted by name, until the
//       lister completed, then every row's display text read once.
// KIO keeps what it listed in a process-wide cache, which only a user who
// opens the folder again meets: (d) is the first listing in a fresh
// process, as are (c1) and (c'1), ours beside it, each run a process of its
// own (the program starts itself with --one=LETTER); (d2) is KIO's cached
// listing, in this process after a first one. KIO sorts naturally, as (c')
// does.
// Then, on a listed model of the largest folder: re-sorting by name
// descending and by a plug-in column, and 10,000 created entries inserted
// into the sorted model. Bytes per entry: the resident growth, after
// malloc_trim, while what was listed is kept. Run it under dbus-run-session:
// KIO talks to the session bus.
//
// The folders are made like bench_childs' folders: a tenth folders, a tenth
// symbolic links, the rest empty files, a few of them archives.

#include "benchcommon.h"
#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "entryfactory_p.h"
#include "entrylist.h"
#include "runtime/entryviewparameters.h"
#include "models/model.h"
#include "models/model_p.h"
#include "models/propertyenumerator.h"
#include "models/props.h"
#include "vfs.h"

#include "benchfolder.h"

#include <KDirLister>
#include <KDirModel>
#include <KDirSortFilterProxyModel>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Marlin;

namespace {

volatile quint64 g_sink = 0;

long residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

struct PlainChild
{
    QString name;
    int mode;
};

} // namespace

Q_DECLARE_TYPEINFO(PlainChild, Q_MOVABLE_TYPE);

namespace {

// (a)
qint64 listLstat(const QByteArray& folder, QVector<PlainChild>* kept)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return -1;
    while (const dirent* record = ::readdir(dir)) {
        const char* name = record->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            kept->append({QFile::decodeName(name), int(st.st_mode)});
    }
    ::closedir(dir);
    return kept->size();
}

// Every row's display text, once.
qint64 readRows(const QAbstractItemModel& model)
{
    quint64 sum = 0;
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row)
        sum += quint64(model.index(row, 0).data().toString().size());
    g_sink = g_sink + sum;
    return rows;
}

// (c): the model stays with the caller.
qint64 showModel(const Entry& folder, std::unique_ptr<Model>* kept)
{
    auto model = std::make_unique<Model>(Model::ListViewMode, ModelFilter::AllEntries);
    QEventLoop loop;
    QObject::connect(model.get(), &Model::dirListed, &loop, &QEventLoop::quit);
    model->rebuild(folder);
    loop.exec();
    const qint64 rows = readRows(*model);
    *kept = std::move(model);
    return rows;
}

struct KioView
{
    std::unique_ptr<KDirModel> model{new KDirModel};
    std::unique_ptr<KDirSortFilterProxyModel> proxy{new KDirSortFilterProxyModel};
};

// (d)
qint64 showKio(const QString& folder, std::unique_ptr<KioView>* kept)
{
    auto view = std::make_unique<KioView>();
    view->proxy->setSourceModel(view->model.get());
    view->proxy->sort(KDirModel::Name, Qt::AscendingOrder);
    QEventLoop loop;
    QObject::connect(view->model->dirLister(), qOverload<>(&KCoreDirLister::completed), &loop,
                     &QEventLoop::quit);
    view->model->dirLister()->openUrl(QUrl::fromLocalFile(folder));
    loop.exec();
    const qint64 rows = readRows(*view->proxy);
    *kept = std::move(view);
    return rows;
}

// What the models keep of idle entries is dropped between runs, so that
// every run lists afresh.
void dropIdleHolders()
{
    Props::ptr()->propertyEnumerator()->releaseDataHolders(0);
}

// Seconds of one run of step from a trimmed heap; what it keeps is
// released after its timing ends. -1 when it showed other than expected.
template<typename Kept>
double timeOnce(qint64 expected, const std::function<qint64(Kept*)>& step, const char* label)
{
    dropIdleHolders();
    ::malloc_trim(0);
    Kept kept;
    QElapsedTimer timer;
    timer.start();
    const qint64 count = step(&kept);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    kept = Kept();
    if (count != expected) {
        std::fprintf(stderr, "%s showed %lld rows, expected %lld\n", label,
                     static_cast<long long>(count), static_cast<long long>(expected));
        return -1;
    }
    return seconds;
}

// Median seconds of runs of step after one that warms the caches.
template<typename Kept>
double timeIt(int runs, qint64 expected, const std::function<qint64(Kept*)>& step,
              const char* label)
{
    std::vector<double> wall;
    {
        Kept warm;
        step(&warm);
    }
    for (int i = 0; i < runs; ++i) {
        const double seconds = timeOnce(expected, step, label);
        if (seconds < 0)
            return -1;
        wall.push_back(seconds);
    }
    return median(wall);
}

// Bytes per entry that a step keeps while its result lives.
template<typename Kept>
double bytesPerEntry(const std::function<qint64(Kept*)>& step)
{
    dropIdleHolders();
    ::malloc_trim(0);
    const long before = residentBytes();
    Kept kept;
    const qint64 count = step(&kept);
    ::malloc_trim(0);
    const long after = residentBytes();
    kept = Kept();
    dropIdleHolders();
    return count > 0 ? double(after - before) / double(count) : -1;
}

// KIO's first listing of a large folder takes seconds.
int firstRuns(int size)
{
    return size >= 100000 ? 5 : 7;
}

void setLocaleSorting(bool on)
{
    EntryViewParameters::ptr()->setLocaleSortingEnabled(on);
    EntryViewParameters::ptr()->setNumericSortingEnabled(on);
}

// One first listing in this process, fresh: "ms bytes-per-entry" on the
// standard output.
int runOne(char letter, const QString& folderPath, qint64 expected)
{
    setLocaleSorting(letter == 'C');
    const Entry entry = VFS::ptr()->entry(folderPath);
    ::malloc_trim(0);
    const long before = residentBytes();
    std::unique_ptr<Model> model;
    std::unique_ptr<KioView> kio;
    QElapsedTimer timer;
    timer.start();
    const qint64 count = letter == 'd' ? showKio(folderPath, &kio) : showModel(entry, &model);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    ::malloc_trim(0);
    const long after = residentBytes();
    if (count != expected) {
        std::fprintf(stderr, "(%c) showed %lld rows, expected %lld\n", letter,
                     static_cast<long long>(count), static_cast<long long>(expected));
        return 1;
    }
    std::printf("%.3f %.1f\n", ms, count > 0 ? double(after - before) / double(count) : -1.0);
    return 0;
}

struct OneRun
{
    double ms = -1;
    double bytes = -1;
};

// A first listing in a process of its own.
OneRun firstListing(char letter, const QString& folderPath, qint64 expected)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--one=") + QLatin1Char(letter),
                   QStringLiteral("--folder=") + folderPath,
                   QStringLiteral("--sizes=%1").arg(expected)});
    OneRun run;
    if (!process.waitForFinished(300000) || process.exitCode() != 0)
        return run;
    const QList<QByteArray> fields = process.readAllStandardOutput().simplified().split(' ');
    if (fields.size() == 2) {
        run.ms = fields.at(0).toDouble();
        run.bytes = fields.at(1).toDouble();
    }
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
    std::vector<int> sizes{10000, 100000};
    // What to time, for profiling one of them: a, b, c, C for (c'), d, and
    // s for the re-sorting and insertion.
    QString only = QStringLiteral("abcCds");
    char one = 0;
    QString oneFolder;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            base = QFile::decodeName(argv[i] + 6);
        } else if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            sizes.clear();
            for (const QString& size : QString::fromLatin1(argv[i] + 8).split(QLatin1Char(',')))
                sizes.push_back(size.toInt());
        } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
            only = QString::fromLatin1(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--one=", 6) == 0) {
            one = argv[i][6];
        } else if (std::strncmp(argv[i], "--folder=", 9) == 0) {
            oneFolder = QFile::decodeName(argv[i] + 9);
        } else {
            std::fprintf(stderr, "usage: %s [--dir=FOLDER] [--sizes=N,N,...] [--only=LETTERS]\n",
                         argv[0]);
            return 2;
        }
    }

    if (!CorePluginsManagerPrivate::installForFolder(QStringLiteral(BENCH_MODEL_PLUGIN_DIR))) {
        std::fprintf(stderr, "cannot install the plug-ins of %s\n", BENCH_MODEL_PLUGIN_DIR);
        return 1;
    }
    VFS::ptr();
    if (one)
        return runOne(one, oneFolder, sizes.empty() ? 0 : sizes.front());
    const int sizeColumn = Props::ptr()->propertyEnumerator()->count() - 1;

    QTemporaryDir work(base + QStringLiteral("/bench_model-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(base));
        return 1;
    }

    std::printf("times in ms (medians of wall-clock time); bytes per entry kept\n");
    std::printf("%9s %7s %7s %7s %7s | %7s %7s %8s | %7s | %5s %5s %6s %6s %6s | %5s %5s %5s %5s\n",
                "entries", "(a)", "(b)", "(c)", "(c')", "(c1)", "(c'1)", "(d)", "(d2)", "c/a",
                "c'/a", "c1/d", "c'1/d", "c/d2", "B(a)", "B(c)", "B(c')", "B(d)");
    std::fflush(stdout);
    QString largest;
    QByteArrayList rangeLines;
    for (const int size : sizes) {
        const QString folderPath = work.path() + QStringLiteral("/folder-") + QString::number(size);
        const QByteArray folder = QFile::encodeName(folderPath);
        if (!makeFolder(folder, size)) {
            std::fprintf(stderr, "cannot fill %s\n", folder.constData());
            return 1;
        }
        largest = folderPath;
        const Entry entry = VFS::ptr()->entry(folderPath);
        const int runs = size >= 100000 ? 5 : 11;

        auto stepA = [&](QVector<PlainChild>* kept) { return listLstat(folder, kept); };
        auto stepB = [&](EntryList* kept) {
            *kept = VFS::ptr()->childs(entry, VFS::EntryChildFilters());
            return qint64(kept->size());
        };
        auto stepC = [&](std::unique_ptr<Model>* kept) { return showModel(entry, kept); };
        auto stepD = [&](std::unique_ptr<KioView>* kept) { return showKio(folderPath, kept); };

        auto has = [&](char letter) { return only.contains(QLatin1Char(letter)); };
        double a = -1, b = -1, c = -1, c2 = -1, d2 = -1;
        double bytesA = -1, bytesC = -1, bytesC2 = -1;
        // Warmed once each, then timed in rounds, one run of each a round,
        // so that a slow spell of the machine weighs on all of them.
        std::vector<double> runsA, runsB, runsC, runsC2;
        if (has('a'))
            timeOnce<QVector<PlainChild>>(size, stepA, "(a)");
        if (has('b'))
            timeOnce<EntryList>(size, stepB, "(b)");
        if (has('c'))
            timeOnce<std::unique_ptr<Model>>(size, stepC, "(c)");
        for (int i = 0; i < runs; ++i) {
            if (has('a'))
                runsA.push_back(timeOnce<QVector<PlainChild>>(size, stepA, "(a)"));
            if (has('b'))
                runsB.push_back(timeOnce<EntryList>(size, stepB, "(b)"));
            if (has('c')) {
                setLocaleSorting(false);
                runsC.push_back(timeOnce<std::unique_ptr<Model>>(size, stepC, "(c)"));
            }
            if (has('C')) {
                setLocaleSorting(true);
                runsC2.push_back(timeOnce<std::unique_ptr<Model>>(size, stepC, "(c')"));
                setLocaleSorting(false);
            }
        }
        a = median(runsA);
        b = median(runsB);
        c = median(runsC);
        c2 = median(runsC2);
        if (has('a'))
            bytesA = bytesPerEntry<QVector<PlainChild>>(stepA);
        if (has('c'))
            bytesC = bytesPerEntry<std::unique_ptr<Model>>(stepC);
        if (has('C')) {
            setLocaleSorting(true);
            bytesC2 = bytesPerEntry<std::unique_ptr<Model>>(stepC);
            setLocaleSorting(false);
        }
        const auto ratioRange = [&](const std::vector<double>& over) {
            std::vector<double> ratios;
            for (size_t i = 0; i < over.size() && i < runsA.size(); ++i)
                ratios.push_back(over[i] / runsA[i]);
            if (ratios.empty())
                return QByteArray("-");
            return QByteArray(QByteArray::number(*std::min_element(ratios.begin(), ratios.end()), 'f', 2)
                              + '-'
                              + QByteArray::number(*std::max_element(ratios.begin(), ratios.end()),
                                                   'f', 2));
        };
        rangeLines.append(QByteArray::number(size) + " entries, by round: c/a " + ratioRange(runsC)
                          + ", c'/a " + ratioRange(runsC2));
        // First listings, each in a fresh process, in turns.
        std::vector<double> firstC, firstC2, firstD, bytesD;
        for (int i = 0; i < firstRuns(size); ++i) {
            if (has('c'))
                firstC.push_back(firstListing('c', folderPath, size).ms);
            if (has('C'))
                firstC2.push_back(firstListing('C', folderPath, size).ms);
            if (has('d')) {
                const OneRun run = firstListing('d', folderPath, size);
                firstD.push_back(run.ms);
                bytesD.push_back(run.bytes);
            }
        }
        const double c1 = median(firstC), c21 = median(firstC2), d = median(firstD);
        if (has('d')) {
            // In this process: after the first listing, KIO's cache answers.
            d2 = timeIt<std::unique_ptr<KioView>>(runs, size, stepD, "(d2)");
        }

        std::printf("%9d %7.1f %7.1f %7.1f %7.1f | %7.1f %7.1f %8.1f | %7.1f | %5.2f %5.2f %6.2f %6.2f "
                    "%6.2f | %5.0f %5.0f %5.0f %5.0f\n",
                    size, a * 1e3, b * 1e3, c * 1e3, c2 * 1e3, c1, c21, d, d2 * 1e3, c / a, c2 / a,
                    c1 / d, c21 / d, c / d2, bytesA, bytesC, bytesC2, median(bytesD));
        std::fflush(stdout);
    }

    for (const QByteArray& line : qAsConst(rangeLines))
        std::printf("%s\n", line.constData());
    if (!only.contains(QLatin1Char('s')))
        return 0;
    // Re-sorting and insertion on a listed model of the largest folder.
    std::unique_ptr<Model> model;
    const Entry entry = VFS::ptr()->entry(largest);
    const qint64 rows = showModel(entry, &model);
    auto timeSort = [&](int column) {
        std::vector<double> wall;
        for (int i = 0; i < 5; ++i) {
            model->rebuildWithPropertySortIndex(0, Model::SortAscending);
            QElapsedTimer timer;
            timer.start();
            if (column == 0)
                model->rebuildWithPropertySortIndex(0, Model::SortDescending);
            else
                model->rebuildWithPropertySortIndex(column, Model::SortAscending);
            wall.push_back(double(timer.nsecsElapsed()) / 1e9);
        }
        std::sort(wall.begin(), wall.end());
        return wall[wall.size() / 2];
    };
    const double byName = timeSort(0);
    const double byPlugin = timeSort(sizeColumn);
    model->rebuildWithPropertySortIndex(0, Model::SortAscending);

    ModelPrivate* d = ModelPrivate::get(model.get());
    EntryList created;
    for (int i = 0; i < 10000; ++i) {
        const QString path = largest + QStringLiteral("/new-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        created << EntryFactory::make(path, path, Entry::FileType);
    }
    QElapsedTimer timer;
    timer.start();
    for (const Entry& e : qAsConst(created))
        d->onEntryCreated(e);
    const double inserting = double(timer.nsecsElapsed()) / 1e9;
    if (model->rowCount() != rows + 10000)
        std::fprintf(stderr, "insertion gave %d rows\n", model->rowCount());
    std::printf("\non %lld rows: re-sort by name descending %.1f ms, by a plug-in column %.1f ms;\n"
                "10000 entryCreated into the sorted model %.1f ms (%.1f us each)\n",
                static_cast<long long>(rows), byName * 1e3, byPlugin * 1e3, inserting * 1e3,
                inserting * 1e6 / 10000);
    std::printf("(a) readdir + lstat, names kept  (b) VFS::childs  (c) Model, locale sorting off\n"
                "(c') Model, locale and numeric sorting on  (d) KDirModel + KDirSortFilterProxyModel\n"
                "(c1), (c'1), (d) the first listing in a fresh process  (d2) KIO's cached listing\n"
                "targets: c/a <= 2; (c) below (d) in time and in bytes per entry\n");
    model.reset();
    return 0;
}
