// Times VFS::childs on large local folders against a bare readdir-and-lstat
// loop over the same folders, and prints entries per second for both and
// their ratio.
//
//   bench_childs [--dir=FOLDER] [benchmark options]
//
// The folders are made below FOLDER (the temporary folder by default) and
// removed at the end: a tenth of the entries are folders, a tenth symbolic
// links (to files and folders alternately), the rest empty files.

#include "entry.h"
#include "entrylist.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int folderSizes[] = {10000, 100000};

QString g_base;

QString folderFor(int size)
{
    return g_base + QStringLiteral("/folder-") + QString::number(size);
}

bool makeFolder(const QString& path, int size)
{
    const QByteArray folder = QFile::encodeName(path);
    if (::mkdir(folder.constData(), 0755) != 0)
        return false;
    const int dirFd = ::open(folder.constData(), O_DIRECTORY | O_RDONLY);
    if (dirFd < 0)
        return false;
    bool ok = true;
    char name[32];
    char target[32];
    for (int i = 0; i < size && ok; ++i) {
        if (i % 10 == 0) {
            std::snprintf(name, sizeof name, "dir-%07d", i);
            ok = ::mkdirat(dirFd, name, 0755) == 0;
        } else if (i % 10 == 1) {
            // Link to the folder just made, or to the file of the previous ten.
            std::snprintf(name, sizeof name, "link-%07d", i);
            if ((i / 10) % 2 == 0)
                std::snprintf(target, sizeof target, "dir-%07d", i - 1);
            else
                std::snprintf(target, sizeof target, "file-%07d", i - 9);
            ok = ::symlinkat(target, dirFd, name) == 0;
        } else {
            std::snprintf(name, sizeof name, "file-%07d", i);
            const int fd = ::openat(dirFd, name, O_CREAT | O_WRONLY | O_EXCL, 0644);
            ok = fd >= 0 && ::close(fd) == 0;
        }
    }
    ::close(dirFd);
    return ok;
}

void BM_Childs(benchmark::State& state)
{
    const Marlin::Entry folder = Marlin::VFS::ptr()->entry(folderFor(int(state.range(0))));
    if (!folder.isDir()) {
        state.SkipWithError("the folder does not resolve to a folder entry");
        return;
    }
    qint64 entries = 0;
    for (auto _ : state) {
        const Marlin::EntryList children =
            Marlin::VFS::ptr()->childs(folder, Marlin::VFS::EntryChildFilters(), nullptr);
        benchmark::DoNotOptimize(children.size());
        entries += children.size();
    }
    state.SetItemsProcessed(entries);
}

void BM_ReaddirLstat(benchmark::State& state)
{
    const std::string folder = QFile::encodeName(folderFor(int(state.range(0)))).toStdString();
    qint64 entries = 0;
    std::string path;
    for (auto _ : state) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            state.SkipWithError("cannot open the folder");
            return;
        }
        while (const dirent* record = ::readdir(dir)) {
            if (std::strcmp(record->d_name, ".") == 0 || std::strcmp(record->d_name, "..") == 0)
                continue;
            path.assign(folder).append(1, '/').append(record->d_name);
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0)
                ++entries;
            benchmark::DoNotOptimize(st.st_mode);
        }
        ::closedir(dir);
    }
    state.SetItemsProcessed(entries);
}

// Long enough for several passes over the large folder, so that the first,
// cold pass does not dominate.
BENCHMARK(BM_Childs)
    ->Arg(folderSizes[0])
    ->Arg(folderSizes[1])
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirLstat)
    ->Arg(folderSizes[0])
    ->Arg(folderSizes[1])
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

// The console report, then entries per second of both and their ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end())
                continue;
            const QString name = QString::fromStdString(run.benchmark_name());
            const int slash = name.indexOf(QLatin1Char('/'));
            const QString kind = name.left(slash);
            const int size = name.mid(slash + 1).section(QLatin1Char('/'), 0, 0).toInt();
            m_rates[size][kind] = rate->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%10s %22s %22s %8s\n", "entries", "childs (entries/s)",
                    "readdir+lstat (e/s)", "ratio");
        for (auto it = m_rates.cbegin(); it != m_rates.cend(); ++it) {
            const double childs = it.value().value(QStringLiteral("BM_Childs"));
            const double plain = it.value().value(QStringLiteral("BM_ReaddirLstat"));
            std::printf("%10d %22.0f %22.0f %8.2f\n", it.key(), childs, plain,
                        plain > 0 ? childs / plain : 0.0);
        }
        std::printf("ratio: childs' rate over the bare loop's (above 1: childs is faster)\n");
        std::fflush(stdout);
    }

private:
    QMap<int, QMap<QString, double>> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    QString base = QDir::tempPath();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            base = QFile::decodeName(argv[i] + 6);
        else
            args.push_back(argv[i]);
    }
    int benchArgc = int(args.size());
    benchmark::Initialize(&benchArgc, args.data());

    QTemporaryDir work(base + QStringLiteral("/bench_childs-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(base));
        return 1;
    }
    g_base = work.path();
    for (int size : folderSizes) {
        if (!makeFolder(folderFor(size), size)) {
            std::fprintf(stderr, "cannot fill %s\n", qPrintable(folderFor(size)));
            return 1;
        }
    }
    // Built before timing: its start-up is not what is measured.
    Marlin::VFS::ptr();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
