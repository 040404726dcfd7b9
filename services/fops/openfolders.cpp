#include "openfolders_p.h"

#include "nativepath_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

// A run goes through a source and a target folder at a time; a few more
// keep a move's or a merge's folders apart.
constexpr int slots = 4;

struct Cache
{
    QString paths[slots];
    OpenFolders::Folder folders[slots];
    // The least recently used goes first: never a folder the item at hand
    // has just asked for.
    quint64 used[slots] = {};
    quint64 clock = 0;
    int proc = -2;

    void close(int i)
    {
        if (folders[i].fd >= 0)
            ::close(folders[i].fd);
        folders[i] = OpenFolders::Folder();
        paths[i].clear();
    }
    void clear()
    {
        for (int i = 0; i < slots; ++i)
            close(i);
        if (proc >= 0)
            ::close(proc);
        proc = -2;
    }
    ~Cache() { clear(); }
};

Cache& cache()
{
    thread_local Cache own;
    return own;
}

} // namespace

OpenFolders::Folder* OpenFolders::get(const QString& path)
{
    Cache& c = cache();
    for (int i = 0; i < slots; ++i) {
        if (c.folders[i].fd >= 0 && c.paths[i] == path) {
            c.used[i] = ++c.clock;
            return &c.folders[i];
        }
    }
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    struct statfs fs;
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0) {
        ::close(fd);
        return nullptr;
    }
    int i = 0;
    for (int j = 1; j < slots; ++j) {
        if (c.used[j] < c.used[i])
            i = j;
    }
    c.close(i);
    c.used[i] = ++c.clock;
    c.paths[i] = path;
    c.folders[i].fd = fd;
    c.folders[i].device = st.st_dev;
    c.folders[i].type = fs.f_type;
    return &c.folders[i];
}

void OpenFolders::forget(const QString& path)
{
    Cache& c = cache();
    for (int i = 0; i < slots; ++i) {
        if (c.paths[i] == path)
            c.close(i);
    }
}

int OpenFolders::descriptors()
{
    Cache& c = cache();
    if (c.proc == -2)
        c.proc = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return c.proc;
}

void OpenFolders::clear()
{
    cache().clear();
}

} // namespace Marlin
