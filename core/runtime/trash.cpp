/*
 * Turns the callers' paths into the byte strings that the WrenTrash registry takes, and its
 * answers back into strings, dates and flags. Nothing is moved here: registering a file yields the
 * place in the trash that the caller then moves it to, and with unsynced records syncRecords comes
 * between the two. The object has no members, so what is known about the trash lies in the
 * registry and is asked for anew at each call. Questions about plain path strings are answered by
 * comparing text with the trash folder's path, and the folder size calls reduce a path to its bare
 * name first.
 */
#include "runtime/trash.h"

#include "entrylist.h"
#include "standardpaths.h"
#include "vfs.h"
#include "wrentrash.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

namespace Marlin {

Trash* Trash::ptr()
{
    // Made at the first call and never deleted, so the pointer stays valid even while static
    // objects are being destroyed at exit.
    static Trash* const instance = new Trash;
    return instance;
}

bool Trash::registerFile(const QString& path, QString& trashPath)
{
    // value(0) gives an empty string for an empty list too, so no answer and a refusal end alike,
    // with trashPath left as it was.
    const QString target = registerFiles({path}).value(0);
    if (target.isEmpty())
        return false;
    trashPath = target;
    return true;
}

QStringList Trash::registerFiles(const QStringList& paths, bool synced)
{
    QList<QByteArray> native;
    native.reserve(paths.size());
    for (const QString& path : paths)
        native.append(path.toLocal8Bit());
    QStringList targets;
    targets.reserve(paths.size());
    const QList<QByteArray> registered =
        synced ? WrenTrash::registerFiles(native) : WrenTrash::registerFilesUnsynced(native);
    // The registry's bytes are file names: the locale codec brings names
    // that are not UTF-8 back to the same bytes.
    for (const QByteArray& target : registered)
        targets.append(target.isEmpty() ? QString() : QFile::decodeName(target));
    return targets;
}

QStringList Trash::syncRecords(const QStringList& trashPaths)
{
    QList<QByteArray> native;
    native.reserve(trashPaths.size());
    for (const QString& path : trashPaths)
        native.append(QFile::encodeName(path));
    QStringList failed;
    for (const QByteArray& path : WrenTrash::syncRecords(native))
        failed.append(QFile::decodeName(path));
    return failed;
}

bool Trash::unregisterFile(const QString& path)
{
    return WrenTrash::unregisterFile(path.toLocal8Bit());
}

bool Trash::dropRecord(const QString& trashedPath)
{
    return WrenTrash::dropRecord(QFile::encodeName(trashedPath));
}

QString Trash::registeredFilePath(const QString& trashedPath, QString* topDir) const
{
    // Starts empty and is copied to topDir whatever the registry answers, so a value left in the
    // caller's string from before does not survive.
    QByteArray top;
    const QString path = QFile::decodeName(WrenTrash::getFilePathToRestore(trashedPath.toLocal8Bit(), &top));
    if (topDir)
        *topDir = QFile::decodeName(top);
    return path;
}

QDateTime Trash::deletionDate(const QString& trashedPath) const
{
    const qint64 seconds = WrenTrash::getDeletionDate(trashedPath.toLocal8Bit());
    // The registry answers -1 for what it does not know; that is no date.
    return seconds < 0 ? QDateTime() : QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

bool Trash::hasEntries(const EntryList& entries) const
{
    // Without this the loop would find no counterexample in an empty list and answer true.
    if (entries.isEmpty())
        return false;
    for (const Entry& entry : entries) {
        // The place test comes first, so a place is turned down without its path being asked of
        // the registry.
        if (entry.isPlace() || !WrenTrash::isFileInTrash(entry.localPath().toLocal8Bit()))
            return false;
    }
    return true;
}

bool Trash::hasEntries(const QStringList& paths) const
{
    if (paths.isEmpty())
        return false;
    const QString trashPath = StandardPaths::trashDirPath();
    // An empty path would make the prefix "/", and every absolute path would count as trashed.
    if (trashPath.isEmpty())
        return false;
    // Whole components only: a sibling folder whose name merely starts like
    // the trash folder's is not inside it.
    const QString prefix =
        trashPath.endsWith(QLatin1Char('/')) ? trashPath : trashPath + QLatin1Char('/');
    for (const QString& path : paths) {
        const QString local = VFS::ptr()->localPath(path);
        // The size test turns away the folder itself written with a final slash. With the prefix
        // "/t/files/", "/t/files/a" passes, while "/t/files/", "/t/files" and "/t/files2/a" do
        // not.
        if (!local.startsWith(prefix) || local.size() == prefix.size())
            return false;
    }
    return true;
}

namespace {

// The trash folder's path is made anew on every call: paths that cannot be
// it, as nearly every listed one, are turned away by its fixed ending.
bool isTrashPath(const QString& localPath)
{
    return localPath.endsWith(QLatin1String("/Trash/files"))
        && localPath == StandardPaths::trashDirPath();
}

} // namespace

bool Trash::isTrash(const Entry& entry) const
{
    return isTrashPath(entry.localPath());
}

bool Trash::isTrash(const QString& path) const
{
    return isTrashPath(VFS::ptr()->localPath(path));
}

bool Trash::isEmpty() const
{
    return WrenTrash::isEmpty();
}

QString Trash::actualIconName() const
{
    return isEmpty() ? QStringLiteral("user-trash") : QStringLiteral("user-trash-full");
}

qint64 Trash::size() const
{
    return WrenTrash::size();
}

void Trash::registerDirSize(const QString& path, qint64 size)
{
    registerDirSizeHelper(path, size, false);
}

void Trash::unregisterDirSize(const QString& path)
{
    // The 0 only fills the parameter: the helper does not read the size when it unregisters.
    registerDirSizeHelper(path, 0, true);
}

bool Trash::hasSizeCache() const
{
    return WrenTrash::hasSizeCache();
}

namespace {

// The name in the home trash's files/ folder of an object at its top;
// empty for any other path.
QString homeTrashName(const QString& path)
{
    QString prefix = StandardPaths::trashDirPath();
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // The path is compared as it stands, not mapped through VFS as in hasEntries, so callers must
    // pass local paths.
    if (!path.startsWith(prefix))
        return QString();
    const QString name = path.mid(prefix.size());
    // Only direct children have a name here: below "/t/files/", "a" gives "a", but "a/b" gives an
    // empty string, which callers take as a path to skip.
    return name.contains(QLatin1Char('/')) ? QString() : name;
}

} // namespace

void Trash::unregisterDirSizes(const QStringList& paths)
{
    QList<QByteArray> names;
    for (const QString& path : paths) {
        const QString name = homeTrashName(path);
        if (!name.isEmpty())
            names.append(name.toLocal8Bit());
    }
    WrenTrash::unregisterDirSizes(names);
}

void Trash::refreshDirSizes(const QStringList& paths)
{
    QList<QByteArray> names;
    for (const QString& path : paths) {
        const QString name = homeTrashName(path);
        if (!name.isEmpty())
            names.append(QFile::encodeName(name));
    }
    // When no path was at the top of the home trash, the registry is not called at all.
    if (!names.isEmpty())
        WrenTrash::refreshDirSizes(names);
}

int Trash::dropOrphans(qint64 writtenBefore)
{
    return WrenTrash::dropOrphans(writtenBefore);
}

void Trash::registerDirSizeHelper(const QString& path, qint64 size, bool unregister)
{
    const QString name = homeTrashName(path);
    // A path elsewhere or deeper in the trash is passed over silently; the caller gets no sign
    // that nothing was recorded.
    if (name.isEmpty())
        return;
    if (unregister)
        WrenTrash::unregisterDirSize(name.toLocal8Bit());
    else
        WrenTrash::registerDirSize(name.toLocal8Bit(), size);
}

} // namespace Marlin
