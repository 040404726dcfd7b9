#pragma once

// Paths as the file system's bytes and entries made from them, for tests
// whose names need not be UTF-8.

#include "entry.h"
#include "vfs.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace MarlinTest {

inline QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

inline Marlin::Entry entryOf(const QByteArray& path)
{
    return Marlin::VFS::ptr()->entry(QFile::decodeName(path));
}

// Anything at path, a dangling link included.
inline bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace MarlinTest
