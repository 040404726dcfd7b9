// Lists large local folders in several ways that do comparable work and
// prints their times side by side, with ratios, the load average and the
// memory per entry.
//
//   bench_childs [--dir=FOLDER] [--sizes=N,N,...] [--only=LETTERS] [--rounds=N]
//
// The listing alone, timed in this process on a warm cache:
//   (a) getdents64 alone: the names, nothing kept;
//   (b) the loop that gives what childs gives: readdir, the type from d_type,
//       a stat only for links, and the decoded path and type of every
//       object kept;
//   (c) VFS::childs.
// Every timed step starts from a trimmed heap, so each lister pays for the
// memory it touches.
//
// Name, size and modification time of every object (a link's own, as lstat
// reports them), each round of each side in a process of its own started
// for it, the sides in turn, timed from the first call to the last read:
//   (f) getdents64 and one fstatat of every object: the system calls alone;
//   (d) getdents64, a stat of each link's target and two lstats of every
//       object's whole path: the system calls that (g) makes, alone;
//   (g) VFS::childs, then Entry::fileName(), fileSize() and lastModified()
//       of every entry, each getter with its own lstat;
//   (h) VFS::childs, then fileName() and one stat of every entry relative
//       to the open folder (EntryAttributesReader, as the item model reads);
//   (e) GIO's enumerator with standard::name, standard::size and
//       time::modified, links not followed.
// Each side folds what it read into one digest, which must be the same for
// all. Memory per object is the peak resident growth of the side's process
// over the objects. The load average is read before and after.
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
#include <QProcess>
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
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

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

// The peak resident size of this process in bytes.
long peakResidentBytes()
{
    long kb = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "VmHWM:", 6) == 0) {
                kb = std::atol(line + 6);
                break;
            }
        }
        std::fclose(f);
    }
    return kb * 1024;
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Every name of the open folder fd but "." and "..", with its type, read
// by bare getdents64 calls.
template <typename Visit>
void forEachName(int fd, Visit visit)
{
    alignas(8) static char buffer[64 * 1024];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            const unsigned short length = *reinterpret_cast<unsigned short*>(buffer + offset + 16);
            const unsigned char type = static_cast<unsigned char>(buffer[offset + 18]);
            const char* name = buffer + offset + 19;
            offset += length;
            if (!isDotOrDotDot(name))
                visit(name, type);
        }
    }
}

// (a)
qint64 listGetdents(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    qint64 count = 0;
    forEachName(fd, [&](const char*, unsigned char) { ++count; });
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
        if (isDotOrDotDot(name))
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

// (c)
qint64 listChilds(const Marlin::Entry& folder, Marlin::EntryList* kept)
{
    *kept = Marlin::VFS::ptr()->childs(folder, Marlin::VFS::EntryChildFilters(), nullptr);
    return kept->size();
}

// What the sides of the attribute table read, folded the same way: the
// name's characters (the folders' names are ASCII, so a byte and a
// character are the same number), the size and the modification time of
// every object, summed so that the order does not count.
struct Digest
{
    quint64 sum = 0;
    qint64 count = 0;

    template <typename Char>
    void add(const Char* name, int length, quint64 size, qint64 mtime)
    {
        quint64 hash = 14695981039346656037ull;
        for (int i = 0; i < length; ++i)
            hash = (hash ^ quint64(static_cast<std::make_unsigned_t<Char>>(name[i]))) * 1099511628211ull;
        hash = (hash ^ size) * 1099511628211ull;
        hash = (hash ^ quint64(mtime)) * 1099511628211ull;
        sum += hash;
        ++count;
    }
    void add(const QString& name, quint64 size, qint64 mtime)
    {
        add(reinterpret_cast<const char16_t*>(name.constData()), name.size(), size, mtime);
    }
};

// (f)
Digest attributesRaw(const QByteArray& folder)
{
    Digest digest;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return digest;
    forEachName(fd, [&](const char* name, unsigned char) {
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            digest.add(name, int(std::strlen(name)), quint64(st.st_size), qint64(st.st_mtime));
    });
    ::close(fd);
    return digest;
}

// (d)
Digest attributesTwoLstats(const QByteArray& folder)
{
    Digest digest;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return digest;
    QByteArray path = folder + '/';
    const int prefix = path.size();
    forEachName(fd, [&](const char* name, unsigned char type) {
        struct stat st;
        if (type == DT_LNK)
            ::fstatat(fd, name, &st, 0);
        path.truncate(prefix);
        path.append(name);
        if (::lstat(path.constData(), &st) == 0 && ::lstat(path.constData(), &st) == 0)
            digest.add(name, int(std::strlen(name)), quint64(st.st_size), qint64(st.st_mtime));
    });
    ::close(fd);
    return digest;
}

// (g): the entry's getters, as an application without the attribute
// classes reads them.
Digest attributesByGetters(const QString& folderPath)
{
    Digest digest;
    const Marlin::Entry folder = Marlin::VFS::ptr()->entry(folderPath);
    const Marlin::EntryList children =
        Marlin::VFS::ptr()->childs(folder, Marlin::VFS::EntryChildFilters(), nullptr);
    for (const Marlin::Entry& child : children)
        digest.add(child.fileName(), child.fileSize(), child.lastModified());
    return digest;
}

// (h)
Digest attributesByReader(const QString& folderPath)
{
    Digest digest;
    const Marlin::Entry folder = Marlin::VFS::ptr()->entry(folderPath);
    const Marlin::EntryList children =
        Marlin::VFS::ptr()->childs(folder, Marlin::VFS::EntryChildFilters(), nullptr);
    const Marlin::EntryAttributesReader reader(folder.localPath());
    for (const Marlin::Entry& child : children) {
        const Marlin::EntryAttributes attributes = reader.read(child);
        digest.add(child.fileName(), attributes.fileSize(), attributes.lastModified());
    }
    return digest;
}

// (e)
Digest attributesGio(const QByteArray& folder)
{
    Digest digest;
    GFile* file = g_file_new_for_path(folder.constData());
    GFileEnumerator* enumerator = g_file_enumerate_children(
        file, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_SIZE
              "," G_FILE_ATTRIBUTE_TIME_MODIFIED,
        G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (enumerator) {
        while (GFileInfo* info = g_file_enumerator_next_file(enumerator, nullptr, nullptr)) {
            const char* name = g_file_info_get_name(info);
            digest.add(name, int(std::strlen(name)), quint64(g_file_info_get_size(info)),
                       qint64(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)));
            g_object_unref(info);
        }
        g_file_enumerator_close(enumerator, nullptr, nullptr);
        g_object_unref(enumerator);
    }
    g_object_unref(file);
    return digest;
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

// One round of one side of the attribute table, in this process, which was
// started for it: prints "count digest wall-ns cpu-ns peak-growth-bytes".
int runSide(char side, const QString& folderPath)
{
    const QByteArray folder = QFile::encodeName(folderPath);
    // Each library's start-up is not what is measured.
    if (side == 'g' || side == 'h')
        Marlin::VFS::ptr();
    else if (side == 'e')
        g_vfs_get_default();
    ::malloc_trim(0);
    const long before = residentBytes();
    QElapsedTimer timer;
    const double cpuStart = threadSeconds();
    timer.start();
    Digest digest;
    switch (side) {
    case 'f':
        digest = attributesRaw(folder);
        break;
    case 'd':
        digest = attributesTwoLstats(folder);
        break;
    case 'g':
        digest = attributesByGetters(folderPath);
        break;
    case 'h':
        digest = attributesByReader(folderPath);
        break;
    case 'e':
        digest = attributesGio(folder);
        break;
    default:
        return 2;
    }
    const qint64 wall = timer.nsecsElapsed();
    const double cpu = threadSeconds() - cpuStart;
    std::printf("%lld %llu %lld %lld %ld\n", static_cast<long long>(digest.count),
                static_cast<unsigned long long>(digest.sum), static_cast<long long>(wall),
                static_cast<long long>(cpu * 1e9), peakResidentBytes() - before);
    return 0;
}

struct SideResult
{
    qint64 count = -1;
    quint64 digest = 0;
    double wall = -1;
    double cpu = -1;
    double peakBytes = -1;
};

SideResult runSideProcess(char side, const QString& folderPath)
{
    SideResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--side=") + QLatin1Char(side), QStringLiteral("--dir=") + folderPath});
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return result;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 5)
        return result;
    result.count = fields.at(0).toLongLong();
    result.digest = fields.at(1).toULongLong();
    result.wall = fields.at(2).toDouble() / 1e9;
    result.cpu = fields.at(3).toDouble() / 1e9;
    result.peakBytes = fields.at(4).toDouble();
    return result;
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
    return {median(wall), median(cpu)};
}

double ratio(double a, double b)
{
    return a > 0 && b > 0 ? a / b : -1;
}

const char kSides[] = "fdghe";

} // namespace

int main(int argc, char** argv)
{
    // The benchmark's own settings: archives on with the usual extensions,
    // nothing of the user's files read or written. A side's process finds
    // the folder given to it and the settings of its parent.
    char side = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--side=", 7) == 0)
            side = argv[i][7];
    }
    QTemporaryDir config;
    if (!side && !useOwnConfig(config, false))
        return 1;

    QCoreApplication app(argc, argv);
    QString base = QDir::tempPath();
    std::vector<int> sizes{10000, 100000, 1000000};
    // The listers to time, for profiling some of them.
    QString only = QStringLiteral("abcfdghe");
    int rounds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            base = QFile::decodeName(argv[i] + 6);
        } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
            only = QString::fromLatin1(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::atoi(argv[i] + 9);
        } else if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            sizes.clear();
            for (const QString& size : QString::fromLatin1(argv[i] + 8).split(QLatin1Char(',')))
                sizes.push_back(size.toInt());
        } else if (std::strncmp(argv[i], "--side=", 7) != 0) {
            std::fprintf(stderr, "usage: %s [--dir=FOLDER] [--sizes=N,N,...] [--only=LETTERS] [--rounds=N]\n",
                         argv[0]);
            return 2;
        }
    }
    if (side)
        return runSide(side, base);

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

    for (const int size : sizes) {
        const QString folderPath = work.path() + QStringLiteral("/folder-") + QString::number(size);
        const QByteArray folder = QFile::encodeName(folderPath);
        if (!makeFolder(folder, size)) {
            std::fprintf(stderr, "cannot fill %s\n", folder.constData());
            return 1;
        }
        // The new folder's writeback is not timed with any lister.
        if (const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
        const Marlin::Entry entry = Marlin::VFS::ptr()->entry(folderPath);
        if (!entry.isDir()) {
            std::fprintf(stderr, "%s does not resolve to a folder entry\n", folder.constData());
            return 1;
        }
        const int runs = rounds > 0 ? rounds : size >= 1000000 ? 3 : size >= 100000 ? 9 : 31;

        std::printf("\n%d entries, load average %.2f\n", size, loadAverage());
        std::printf("listing alone, in this process, medians of %d runs in ms (wall-clock; this thread's processor time)\n",
                    runs);
        const Timing a = !only.contains(QLatin1Char('a')) ? Timing() : timeIt(runs, size, [&] { return listGetdents(folder); }, "(a)");
        const Timing b = !only.contains(QLatin1Char('b')) ? Timing() : timeIt(runs, size, [&] {
            QVector<PlainChild> kept;
            return listEqualOutput(folder, folderPath, &kept);
        }, "(b)");
        const Timing c = !only.contains(QLatin1Char('c')) ? Timing() : timeIt(runs, size, [&] {
            Marlin::EntryList kept;
            return listChilds(entry, &kept);
        }, "(c)");

        // What a listing keeps: the resident growth once the heap is trimmed.
        ::malloc_trim(0);
        const long before = residentBytes();
        Marlin::EntryList kept;
        listChilds(entry, &kept);
        ::malloc_trim(0);
        const long after = residentBytes();
        const double perEntry = double(after - before) / double(kept.size());
        kept.clear();

        std::printf("  (a) %8.1f %8.1f  (b) %8.1f %8.1f  (c) %8.1f %8.1f | a/b %5.2f  c/b %5.2f | (c) keeps %4.0f bytes/entry\n",
                    a.wall * 1e3, a.cpu * 1e3, b.wall * 1e3, b.cpu * 1e3, c.wall * 1e3, c.cpu * 1e3,
                    ratio(a.wall, b.wall), ratio(c.wall, b.wall), perEntry);
        std::fflush(stdout);

        // The attribute table: the sides in turn, a fresh process each.
        const int sideRounds = rounds > 0 ? rounds : size >= 1000000 ? 7 : 9;
        const double loadBefore = loadAverage();
        constexpr int kCount = sizeof kSides - 1;
        std::vector<double> wall[kCount];
        std::vector<double> cpu[kCount];
        std::vector<double> peak[kCount];
        quint64 expectedDigest = 0;
        bool haveDigest = false;
        bool same = true;
        for (int round = 0; round < sideRounds && same; ++round) {
            for (int k = 0; k < kCount; ++k) {
                const int s = (round + k) % kCount;
                if (!only.contains(QLatin1Char(kSides[s])))
                    continue;
                const SideResult r = runSideProcess(kSides[s], folderPath);
                if (r.count != size) {
                    std::fprintf(stderr, "(%c) read %lld objects, expected %d\n", kSides[s],
                                 static_cast<long long>(r.count), size);
                    same = false;
                    break;
                }
                if (!haveDigest) {
                    expectedDigest = r.digest;
                    haveDigest = true;
                } else if (r.digest != expectedDigest) {
                    std::fprintf(stderr, "(%c) read other names, sizes or times than the sides before\n",
                                 kSides[s]);
                    same = false;
                    break;
                }
                wall[s].push_back(r.wall);
                cpu[s].push_back(r.cpu);
                peak[s].push_back(r.peakBytes / double(size));
            }
        }
        if (!same)
            return 1;
        const double loadAfter = loadAverage();
        double w[kCount];
        double p[kCount];
        double u[kCount];
        for (int s = 0; s < kCount; ++s) {
            w[s] = median(wall[s]);
            u[s] = median(cpu[s]);
            p[s] = median(peak[s]);
        }
        enum { F, D, G, H, E };
        std::printf("name, size and mtime of every object, a fresh process per run, medians of %d rounds\n"
                    "in ms (wall-clock; the reading thread's processor time), output checked equal, load average %.2f to %.2f\n",
                    sideRounds, loadBefore, loadAfter);
        std::printf("  (f) %7.1f %7.1f  (d) %7.1f %7.1f  (g) %7.1f %7.1f  (h) %7.1f %7.1f  (e) %7.1f %7.1f\n",
                    w[F] * 1e3, u[F] * 1e3, w[D] * 1e3, u[D] * 1e3, w[G] * 1e3, u[G] * 1e3, w[H] * 1e3,
                    u[H] * 1e3, w[E] * 1e3, u[E] * 1e3);
        const auto lowest = [&](int s) {
            return wall[s].empty() ? -1 : *std::min_element(wall[s].begin(), wall[s].end()) * 1e3;
        };
        const auto highest = [&](int s) {
            return wall[s].empty() ? -1 : *std::max_element(wall[s].begin(), wall[s].end()) * 1e3;
        };
        std::printf("  wall-clock range: (f) %.0f-%.0f  (d) %.0f-%.0f  (g) %.0f-%.0f  (h) %.0f-%.0f  (e) %.0f-%.0f\n",
                    lowest(F), highest(F), lowest(D), highest(D), lowest(G), highest(G), lowest(H),
                    highest(H), lowest(E), highest(E));
        std::printf("  over (f): d %5.2f  g %5.2f  h %5.2f  e %5.2f | g over d %5.2f | GIO over: d %5.2f  g %5.2f  h %5.2f\n",
                    ratio(w[D], w[F]), ratio(w[G], w[F]), ratio(w[H], w[F]), ratio(w[E], w[F]),
                    ratio(w[G], w[D]), ratio(w[E], w[D]), ratio(w[E], w[G]), ratio(w[E], w[H]));
        std::printf("  peak bytes per object: f %4.0f  d %4.0f  g %4.0f  h %4.0f  e %4.0f\n", p[F], p[D], p[G],
                    p[H], p[E]);
        std::fflush(stdout);
        removeFolder(folderPath);
    }
    std::printf("\n(a) getdents alone  (b) readdir, d_type, stat of links, paths kept  (c) childs\n"
                "(f) getdents + fstatat of each  (d) getdents + stat of link targets + two lstats of each path\n"
                "(g) childs + fileName(), fileSize(), lastModified()\n"
                "(h) childs + fileName() + one fstatat each (EntryAttributesReader)\n"
                "(e) GIO enumerator, standard::name,standard::size,time::modified, links not followed\n"
                "targets: c/b <= 1.3 at 100000; GIO over g >= 1.5; (c) keeps <= 200 bytes/entry\n");
    return 0;
}
