#pragma once

// Files read and written by their name's bytes, without Qt's name decoding:
// the tests use them for names that are not UTF-8.

#include <QByteArray>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Marlin {
namespace Test {

inline bool writeRaw(const QByteArray& path, const QByteArray& contents)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    return ::close(fd) == 0 && ok;
}

// Writes as an editor saves: into a new file beside path, which is then
// renamed over it, so that path names a new inode.
inline bool saveRaw(const QByteArray& path, const QByteArray& contents)
{
    const QByteArray saving = path.left(path.lastIndexOf('/') + 1).append(".saving");
    return writeRaw(saving, contents) && ::rename(saving.constData(), path.constData()) == 0;
}

// Writes other bytes of the same size into the file at path in place (as
// a shell's ">" does, or `rsync --inplace`) and puts its access and
// modification times back (as `touch -r` does): only its change time tells
// it from what it was. Where the kernel's clock for times is coarse, waits
// first (a tick or two) until that clock has passed the file's change time,
// so that the write moves it.
inline bool rewriteRaw(const QByteArray& path, const QByteArray& contents)
{
    struct stat before;
    if (::lstat(path.constData(), &before) != 0 || before.st_size != contents.size())
        return false;
    const auto passed = [&before] {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > before.st_ctim.tv_sec
            || (now.tv_sec == before.st_ctim.tv_sec && now.tv_nsec > before.st_ctim.tv_nsec);
    };
    for (int tries = 0; !passed() && tries < 1000; ++tries) {
        const struct timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    struct stat after;
    return writeRaw(path, contents) && ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0
        && ::lstat(path.constData(), &after) == 0 && after.st_ino == before.st_ino && after.st_size == before.st_size
        && after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

inline QByteArray readRaw(const QByteArray& path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return data;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, int(n));
    ::close(fd);
    return data;
}

} // namespace Test
} // namespace Marlin
