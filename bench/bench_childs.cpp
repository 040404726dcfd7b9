// Lists large local folders in several ways that do comparable work and
// prints their times side by side, with ratios, and the memory that a
// listing of VFS::childs keeps per entry.
//
//   bench_childs [--dir=FOLDER] [--sizes=N,N,...] [--only=LETTERS]
//
// The listers, each on the same folder with a warm cache:
//   (a) getdents64 alone: the names, nothing kept;
//   (b) the loop that gives what childs gives: readdir, the type from d_type,
//       a stat only for links, and the decoded path and type of every
//       object kept;
//   (c) VFS::childs;
//   (d) VFS::childs, then name, size and modification time of every entry,
//       read relative to the folder;
//   (e) GIO's enumerator with name, type, size and modification time,
//       nothing kept;
//   (f) readdir and one fstatat of every object, nothing kept (how far
//       below (d) and (e) the kernel's own work lies).
// Every timed step starts from a trimmed heap, so each lister pays for the
// memory it touches. The median of several runs is printed.
//
// The folders are made below FOLDER (the temporary folder by default) and
// removed at the end: a tenth of the entries are folders, a tenth symbolic
// links to files and folders (one in a hundred of them dangling), the rest
// empty files with common extensions, a few of them archives.

#include <gio/gio.h>

#include "benchcommon.h"
#include "entry.h"
#include "entryattributes.h"
#include "entryattributesreader.h"
#include "entrylist.h"
#include "vfs.h"
#include "vfssettings.h"

#include "benchfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

volatile quint64 g_sink = 0;

bool removeFolder(const QString& path)
{
    return QDir(path).removeRecursively();
}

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

// (a)
qint64 listGetdents(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    alignas(8) static char buffer[64 * 1024];
    qint64 count = 0;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            const unsigned short length = *reinterpret_cast<unsigned short*>(buffer + offset + 16);
            const char* name = buffer + offset + 19;
            if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))))
                ++count;
            offset += length;
        }
    }
    ::close(fd);
    return count;
}

struct PlainChild
{
    QString path;
    int type;
};

} // namespace

Q_DECLARE_TYPEINFO(PlainChild, Q_MOVABLE_TYPE);

namespace {

// (b): what childs gives, without its filters, places and archive test.
qint64 listEqualOutput(const QByteArray& folder, const QString& folderPath,
                       QVector<PlainChild>* kept)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return -1;
    const QString prefix = folderPath + QLatin1Char('/');
    while (const dirent* record = ::readdir(dir)) {
        const char* name = record->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        int type = 10000;
        unsigned char dtype = record->d_type;
        struct stat st;
        if (dtype == DT_UNKNOWN && ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            dtype = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        if (dtype == DT_DIR)
            type = 10001;
        else if (dtype == DT_LNK)
            type = ::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode) ? 10004 : 10003;
        kept->append({prefix + QFile::decodeName(name), type});
    }
    ::closedir(dir);
    return kept->size();
}

// (f)
qint64 listStatEach(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return -1;
    qint64 count = 0;
    quint64 sum = 0;
    while (const dirent* record = ::readdir(dir)) {
        const char* name = record->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            sum += quint64(st.st_size) + quint64(st.st_mtime);
            ++count;
        }
    }
    ::closedir(dir);
    g_sink = g_sink + sum;
    return count;
}

// (c) and (d)
qint64 listChilds(const Marlin::Entry& folder, bool attributes, Marlin::EntryList* kept)
{
    *kept = Marlin::VFS::ptr()->childs(folder, Marlin::VFS::EntryChildFilters(), nullptr);
    if (!attributes)
        return kept->size();
    const Marlin::EntryAttributesReader reader(folder.localPath());
    quint64 sum = 0;
    for (const Marlin::Entry& child : qAsConst(*kept)) {
        const QString name = child.fileName();
        const Marlin::EntryAttributes attributes = reader.read(child);
        sum += quint64(name.size()) + attributes.fileSize() + quint64(attributes.lastModified());
    }
    g_sink = g_sink + sum;
    return kept->size();
}

// (e)
qint64 listGio(const QByteArray& folder)
{
    GFile* file = g_file_new_for_path(folder.constData());
    GFileEnumerator* enumerator = g_file_enumerate_children(
        file, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE
              "," G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_TIME_MODIFIED,
        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    qint64 count = -1;
    if (enumerator) {
        count = 0;
        quint64 sum = 0;
        while (GFileInfo* info = g_file_enumerator_next_file(enumerator, nullptr, nullptr)) {
            sum += std::strlen(g_file_info_get_name(info)) + quint64(g_file_info_get_size(info))
                + g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)
                + quint64(g_file_info_get_file_type(info));
            g_object_unref(info);
            ++count;
        }
        g_file_enumerator_close(enumerator, nullptr, nullptr);
        g_object_unref(enumerator);
        g_sink = g_sink + sum;
    }
    g_object_unref(file);
    return count;
}

struct Timing
{
    double wall = -1; // seconds
    double cpu = -1; // seconds of this thread on a processor
};

double threadSeconds()
{
    timespec now;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Medians of runs of step, each from a trimmed heap; what a step keeps is
// dropped after its timing ends.
Timing timeIt(int runs, qint64 expected, const std::function<qint64()>& step, const char* label)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    step(); // warms the caches
    for (int i = 0; i < runs; ++i) {
        ::malloc_trim(0);
        QElapsedTimer timer;
        const double cpuStart = threadSeconds();
        timer.start();
        const qint64 count = step();
        wall.push_back(double(timer.nsecsElapsed()) / 1e9);
        cpu.push_back(threadSeconds() - cpuStart);
        if (count != expected) {
            std::fprintf(stderr, "%s listed %lld objects, expected %lld\n", label,
                         static_cast<long long>(count), static_cast<long long>(expected));
            return Timing();
        }
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

void printRow(const char* clock, int size, double a, double b, double c, double d, double e,
              double f, double perEntry)
{
    std::printf("%5s %9d %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f | %6.2f %6.2f %6.2f %6.2f | %9.0f\n",
                clock, size, a * 1e3, b * 1e3, c * 1e3, d * 1e3, e * 1e3, f * 1e3, a / b, c / b,
                d / b, e / d, perEntry);
}

} // namespace

int main(int argc, char** argv)
{
    // The benchmark's own settings: archives on with the usual extensions,
    // nothing of the user's files read or written.
    QTemporaryDir config;
    if (!useOwnConfig(config, false))
        return 1;

    QCoreApplication app(argc, argv);
    QString base = QDir::tempPath();
    std::vector<int> sizes{10000, 100000, 1000000};
    // The listers to time, for profiling one of them.
    QString only = QStringLiteral("abcdef");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            base = QFile::decodeName(argv[i] + 6);
        } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
            only = QString::fromLatin1(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            sizes.clear();
            for (const QString& size : QString::fromLatin1(argv[i] + 8).split(QLatin1Char(',')))
                sizes.push_back(size.toInt());
        } else {
            std::fprintf(stderr, "usage: %s [--dir=FOLDER] [--sizes=N,N,...] [--only=LETTERS]\n", argv[0]);
            return 2;
        }
    }

    // Built before timing: its start-up is not what is measured.
    Marlin::VFS::ptr();
    Marlin::VFS::settings()->setArchiveExtensions(
        {{QStringLiteral(".zip"), false}, {QStringLiteral(".rar"), true}, {QStringLiteral(".7z"), false},
         {QStringLiteral(".tar"), false}, {QStringLiteral(".tgz"), false},
         {QStringLiteral(".tar.gz"), false}, {QStringLiteral(".tar.bz2"), false},
         {QStringLiteral(".tar.xz"), false}, {QStringLiteral(".iso"), true}});

    QTemporaryDir work(base + QStringLiteral("/bench_childs-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(base));
        return 1;
    }

    std::printf("times in ms (medians of wall-clock time, and of the thread's processor time,\n"
                "which a busy machine inflates less); ratios are times over (b), and (e) over (d)\n");
    std::printf("%5s %9s %8s %8s %8s %8s %8s %8s | %6s %6s %6s %6s | %9s\n", "clock", "entries", "(a)",
                "(b)", "(c)", "(d)", "(e)", "(f)", "a/b", "c/b", "d/b", "e/d", "bytes/ent");
    std::fflush(stdout);
    for (const int size : sizes) {
        const QString folderPath = work.path() + QStringLiteral("/folder-") + QString::number(size);
        const QByteArray folder = QFile::encodeName(folderPath);
        if (!makeFolder(folder, size)) {
            std::fprintf(stderr, "cannot fill %s\n", folder.constData());
            return 1;
        }
        const Marlin::Entry entry = Marlin::VFS::ptr()->entry(folderPath);
        if (!entry.isDir()) {
            std::fprintf(stderr, "%s does not resolve to a folder entry\n", folder.constData());
            return 1;
        }
        const int runs = size >= 1000000 ? 3 : size >= 100000 ? 9 : 31;

        const Timing a = !only.contains(QLatin1Char('a')) ? Timing() : timeIt(runs, size, [&] { return listGetdents(folder); }, "(a)");
        const Timing b = !only.contains(QLatin1Char('b')) ? Timing() : timeIt(runs, size, [&] {
            QVector<PlainChild> kept;
            return listEqualOutput(folder, folderPath, &kept);
        }, "(b)");
        const Timing c = !only.contains(QLatin1Char('c')) ? Timing() : timeIt(runs, size, [&] {
            Marlin::EntryList kept;
            return listChilds(entry, false, &kept);
        }, "(c)");
        const Timing d = !only.contains(QLatin1Char('d')) ? Timing() : timeIt(runs, size, [&] {
            Marlin::EntryList kept;
            return listChilds(entry, true, &kept);
        }, "(d)");
        const Timing e = !only.contains(QLatin1Char('e')) ? Timing() : timeIt(runs, size, [&] { return listGio(folder); }, "(e)");
        const Timing f = !only.contains(QLatin1Char('f')) ? Timing() : timeIt(runs, size, [&] { return listStatEach(folder); }, "(f)");

        // What a listing keeps: the resident growth once the heap is trimmed.
        ::malloc_trim(0);
        const long before = residentBytes();
        Marlin::EntryList kept;
        listChilds(entry, false, &kept);
        ::malloc_trim(0);
        const long after = residentBytes();
        const double perEntry = double(after - before) / double(kept.size());
        kept.clear();

        printRow("wall", size, a.wall, b.wall, c.wall, d.wall, e.wall, f.wall, perEntry);
        printRow("cpu", size, a.cpu, b.cpu, c.cpu, d.cpu, e.cpu, f.cpu, perEntry);
        std::fflush(stdout);
        removeFolder(folderPath);
    }
    std::printf("(a) getdents alone  (b) readdir, d_type, stat of links, paths kept  (c) childs\n"
                "(d) childs + name, size, mtime  (e) GIO enumerator, same attributes  "
                "(f) readdir + fstatat of each\n"
                "targets: c/b <= 1.3 at 100000; e/d >= 1.5; bytes/ent of (c) <= 200\n");
    return 0;
}
