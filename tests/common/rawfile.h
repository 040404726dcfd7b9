#pragma once

// Files read and written by their name's bytes, without Qt's name decoding:
// the tests use them for names that are not UTF-8.

#include <QByteArray>

#include <cstdio>

#include <fcntl.h>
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
