#pragma once

#include "wrenplatform_export.h"

#include <QByteArray>
#include <QVector>

// The readers of the two formats that other programs write into a trash and
// that may come from removable media; they take the bytes as read and trust
// nothing in them.
namespace WrenTrash {

// Longest record read; anything larger is no record of ours or of anyone's.
constexpr qint64 maxRecordSize = 64 * 1024;
// Longest folder-size cache read.
constexpr qint64 maxSizeCacheSize = 8 * 1024 * 1024;

struct TrashInfoRecord
{
    bool valid = false;
    // The original path as bytes, percent-decoding undone; relative for
    // records of other mounts' trash folders.
    QByteArray path;
    // The DeletionDate value as written.
    QByteArray deletionDate;
};

// A .trashinfo record: its [Trash Info] group's Path, which must be present
// and decode to bytes without NUL, and DeletionDate.
WRENPLATFORM_EXPORT TrashInfoRecord parseTrashInfo(const QByteArray& data);

struct DirSizeRecord
{
    quint64 size = 0;
    qint64 mtime = 0;
    // The folder's name in files/, percent-decoding undone.
    QByteArray name;
};

// The lines of a directorysizes cache, "size mtime name"; a line that is
// not exactly that (a size that is not an unsigned decimal number, a time
// that is not a decimal number, a name that could not be one) is skipped.
WRENPLATFORM_EXPORT QVector<DirSizeRecord> parseDirectorySizes(const QByteArray& data);

// a + b, held at the largest qint64 instead of wrapping.
WRENPLATFORM_EXPORT qint64 saturatedAdd(qint64 a, quint64 b);

} // namespace WrenTrash
