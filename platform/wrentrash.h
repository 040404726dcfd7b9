#pragma once

#include "wrenplatform_export.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The desktop family's trash registry, in the freedesktop.org trash layout:
// trashed objects lie in files/ of the trash's top folder, each with an
// info/<name>.trashinfo record holding its original path (percent-encoded)
// and the deletion date; folder sizes are cached in directorysizes. New
// objects always go to the user's home trash ($XDG_DATA_HOME/Trash, made
// with its missing parents when first needed); objects found in the
// top-level trash folders of other mounts (.Trash/<uid> and .Trash-<uid>)
// are recognised when read, as far as those folders can be trusted: the
// mount's top folder, a sticky .Trash that is no link, and folders of the
// user's own that are no links either.
//
// Paths are byte strings as the file system stores them; a path holding a
// NUL byte is refused (errno EINVAL). A name too long to get a record beside
// it is stored shortened; its record keeps the whole original path.
namespace WrenTrash {

// The home trash's top folder (the one that holds files/ and info/).
WRENPLATFORM_EXPORT QByteArray getTopDirPath();

// Records that the object at path is about to be moved to the trash and
// returns the path in the trash it must be moved to; empty when the object
// cannot be trashed (missing, the trash itself or a folder holding it, or
// named by a path that climbs with "..").
WRENPLATFORM_EXPORT QByteArray registerFile(const QByteArray& path);
// registerFile for each path in turn, the answers in the same order. The
// records are durable (where the disk keeps anything across a power cut)
// before the paths are given: no object moved there afterwards lies in the
// trash without a record to restore it by.
WRENPLATFORM_EXPORT QList<QByteArray> registerFiles(const QList<QByteArray>& paths);
// registerFiles leaving the records' sync to the caller, who makes it with
// syncRecords before any of the objects is moved.
WRENPLATFORM_EXPORT QList<QByteArray> registerFilesUnsynced(const QList<QByteArray>& paths);
// Makes the records of the objects at these paths in the trash durable,
// with their names; the paths whose records may not be (the disk failed):
// those objects must not be moved there.
WRENPLATFORM_EXPORT QList<QByteArray> syncRecords(const QList<QByteArray>& trashedPaths);

// Drops a registration, given either the object's path in the trash or the
// original path of an object that has not been moved there yet.
WRENPLATFORM_EXPORT bool unregisterFile(const QByteArray& path);
// Drops the record of an object at the top of a trash's files/ folder and
// nothing else: its cached folder size, if any, goes with
// unregisterDirSizes (one rewrite of the cache for many). A cached size
// left behind counts for nothing: it is taken only with the record it was
// cached for.
WRENPLATFORM_EXPORT bool dropRecord(const QByteArray& trashedPath);

// Where a trashed object came from; empty when it is not registered. For an
// object of another mount's trash folder, topDir receives that mount's top
// folder: the original path lies below it and is to be reached from there
// without a link. Empty for the home trash's objects.
WRENPLATFORM_EXPORT QByteArray getFilePathToRestore(const QByteArray& trashedPath, QByteArray* topDir = nullptr);

// The path in the home trash of the most recently trashed object that came
// from originalPath; empty when there is none.
WRENPLATFORM_EXPORT QByteArray getFilePathInTrash(const QByteArray& originalPath);
// The same for many original paths at once, in their order, the records
// read once for all.
WRENPLATFORM_EXPORT QList<QByteArray> getFilePathsInTrash(const QList<QByteArray>& originalPaths);

// The path of the record of an object in a trash, given the object's path
// at the top of the trash's files/ folder; empty for any other path.
WRENPLATFORM_EXPORT QByteArray getInfoPath(const QByteArray& trashedPath);

// Seconds since the epoch at which the object was trashed; -1 when unknown.
WRENPLATFORM_EXPORT qint64 getDeletionDate(const QByteArray& trashedPath);

// The path lies inside a trash (at any depth below its files/ folder).
WRENPLATFORM_EXPORT bool isFileInTrash(const QByteArray& path);

// The home trash holds nothing.
WRENPLATFORM_EXPORT bool isEmpty();

// Total size in bytes of what the home trash holds (file sizes, folders
// taken from the size cache when it is current); a link counts for nothing.
// A folder measured for want of a current size has it cached.
WRENPLATFORM_EXPORT qint64 size();

// Caches the size of a trashed folder, given by its name in files/; a
// negative size has the folder measured.
WRENPLATFORM_EXPORT void registerDirSize(const QByteArray& name, qint64 size);
WRENPLATFORM_EXPORT void unregisterDirSize(const QByteArray& name);
WRENPLATFORM_EXPORT void unregisterDirSizes(const QList<QByteArray>& names);
// The cached sizes of these trashed folders measured anew, once something
// inside them came or went; a name that is no trashed folder with a record
// any more loses its size. The cache is rewritten once for all.
WRENPLATFORM_EXPORT void refreshDirSizes(const QList<QByteArray>& names);
// Drops the home trash's records whose object is gone from files/, and the
// cached sizes of folders gone or without a record. Only records written
// before writtenBefore (nanoseconds since the epoch) go: a newer one may be
// another program's whose object is on its way. How many records went.
WRENPLATFORM_EXPORT int dropOrphans(qint64 writtenBefore);

// The home trash has a folder-size cache.
WRENPLATFORM_EXPORT bool hasSizeCache();

} // namespace WrenTrash
