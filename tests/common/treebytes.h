#pragma once

// What a tree holds, read by its names' bytes (they need not be UTF-8),
// links not followed: the names in a folder, and each node below a path
// with its kind and its data or link text, for comparing an item before
// and after a job moved it.

#include "rawfile.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MarlinTest {

// The names in folder but "." and "..", sorted by their bytes; none when it
// cannot be read.
inline QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// What folder holds, spelled as it lists it: "name=data" for a file, and
// "name/" for a folder followed by what that holds ("name/inner=data").
inline QList<QByteArray> listedTree(const QByteArray& folder, const QByteArray& prefix = QByteArray())
{
    QList<QByteArray> listed;
    for (const QByteArray& name : namesIn(folder)) {
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            listed << prefix + name + '/' << listedTree(path, prefix + name + '/');
        else
            listed << prefix + name + '=' + Marlin::Test::readRaw(path);
    }
    return listed;
}

// Whether treeAt records the mode of a file too; a folder's it always does.
enum class FileModes { Left, Kept };

// Each node at path by its path below it ("" for path itself): "link" and
// its text, "file" and its data, "folder" and its mode. Empty when nothing
// is at path.
inline QMap<QByteArray, QByteArray> treeAt(const QByteArray& path, FileModes modes = FileModes::Left,
                                           const QByteArray& below = QByteArray())
{
    QMap<QByteArray, QByteArray> tree;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return tree;
    const QByteArray mode = QByteArray::number(st.st_mode & 07777, 8);
    if (S_ISLNK(st.st_mode)) {
        char text[4096];
        const ssize_t n = ::readlink(path.constData(), text, sizeof text);
        tree.insert(below, "link " + QByteArray(text, int(qMax<ssize_t>(n, 0))));
    } else if (S_ISREG(st.st_mode)) {
        tree.insert(below, "file " + (modes == FileModes::Kept ? mode + ' ' : QByteArray())
                               + Marlin::Test::readRaw(path));
    } else if (S_ISDIR(st.st_mode)) {
        tree.insert(below, "folder " + mode);
        for (const QByteArray& name : namesIn(path)) {
            const QMap<QByteArray, QByteArray> sub =
                treeAt(path + '/' + name, modes, below.isEmpty() ? name : below + '/' + name);
            for (auto it = sub.cbegin(); it != sub.cend(); ++it)
                tree.insert(it.key(), it.value());
        }
    }
    return tree;
}

} // namespace MarlinTest
