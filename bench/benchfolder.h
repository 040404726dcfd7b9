#pragma once

// The benchmark folders: a tenth folders, a tenth symbolic links (to the
// folder or file before them, one in a thousand dangling), the rest empty
// files of a few kinds, one in fifty an archive.

#include <QByteArray>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

inline void fileName(char* name, size_t size, int i)
{
    static const char* const extensions[] = {".txt", ".jpg", ".bmp", ".mp3", ".pdf"};
    std::snprintf(name, size, "file-%07d%s", i, i % 50 == 7 ? ".zip" : extensions[i % 5]);
}

inline bool makeFolder(const QByteArray& folder, int size)
{
    if (::mkdir(folder.constData(), 0755) != 0)
        return false;
    const int dirFd = ::open(folder.constData(), O_DIRECTORY | O_RDONLY);
    if (dirFd < 0)
        return false;
    bool ok = true;
    char name[48];
    char target[48];
    for (int i = 0; i < size && ok; ++i) {
        if (i % 10 == 0) {
            std::snprintf(name, sizeof name, "dir-%07d", i);
            ok = ::mkdirat(dirFd, name, 0755) == 0;
        } else if (i % 10 == 1) {
            std::snprintf(name, sizeof name, "link-%07d", i);
            if (i % 1000 == 1)
                std::snprintf(target, sizeof target, "missing-%07d", i);
            else if ((i / 10) % 2 == 0)
                std::snprintf(target, sizeof target, "dir-%07d", i - 1);
            else
                fileName(target, sizeof target, i - 9);
            ok = ::symlinkat(target, dirFd, name) == 0;
        } else {
            fileName(name, sizeof name, i);
            const int fd = ::openat(dirFd, name, O_CREAT | O_WRONLY | O_EXCL, 0644);
            ok = fd >= 0 && ::close(fd) == 0;
        }
    }
    ::close(dirFd);
    return ok;
}

} // namespace
