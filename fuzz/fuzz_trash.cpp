// The trash's records and its folder-size cache, which other programs write
// and which may lie on removable media: reading them never fails, a restore
// path is absolute and clean, and sizes written to the cache come back.

#include "fuzzsupport.h"
#include "wrentrash.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace Marlin;

namespace {

// The cache counts a folder's size while its record is unchanged: the
// record keeps one time, which the inputs can name.
const time_t kRecordTime = 1000000000;
const qint64 kItemSize = 10;
const qint64 kFolderContentSize = 5;

QByteArray s_top;
QByteArray s_otherTop;
QByteArray s_otherTrash;

void makeFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        Fuzz::fail("cannot make a folder", QFile::decodeName(path));
}

void write(const QByteArray& path, const QByteArray& contents)
{
    Fuzz::writeFile(QFile::decodeName(path), contents);
}

void setRecordTime(const QByteArray& path)
{
    const struct timeval times[2] = {{kRecordTime, 0}, {kRecordTime, 0}};
    if (::utimes(path.constData(), times) != 0)
        Fuzz::fail("cannot set a time", QFile::decodeName(path));
}

bool isClean(const QByteArray& path)
{
    return path.startsWith('/') && !path.contains("//") && !path.contains("/./")
        && !path.contains("/../") && !path.endsWith("/.") && !path.endsWith("/..");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    s_top = WrenTrash::getTopDirPath();
    const QByteArray dataHome = s_top.left(s_top.lastIndexOf('/'));
    for (const QByteArray& folder : QList<QByteArray>{dataHome, s_top, s_top + "/files", s_top + "/info",
                                     s_top + "/files/dir"})
        makeFolder(folder);
    write(s_top + "/files/item", QByteArray(kItemSize, 'x'));
    write(s_top + "/files/dir/content", QByteArray(kFolderContentSize, 'y'));

    // The trash of another mount's top folder.
    s_otherTop = QFile::encodeName(Fuzz::scratchFolder()) + "/media";
    s_otherTrash = s_otherTop + "/.Trash-" + QByteArray::number(::getuid());
    for (const QByteArray& folder : QList<QByteArray>{s_otherTop, s_otherTrash, s_otherTrash + "/files",
                                     s_otherTrash + "/info"})
        makeFolder(folder);
    write(s_otherTrash + "/files/item", "z");
    return 0;
}

// Parts: the record of a trashed file, the record of a trashed folder, the
// folder-size cache, the record of a file in the other mount's trash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 4);
    const QByteArray item = s_top + "/files/item";
    const QByteArray folder = s_top + "/files/dir";
    const QByteArray otherItem = s_otherTrash + "/files/item";
    write(s_top + "/info/item.trashinfo", parts.value(0));
    write(s_top + "/info/dir.trashinfo", parts.value(1));
    setRecordTime(s_top + "/info/dir.trashinfo");
    write(s_top + "/directorysizes", parts.value(2));
    write(s_otherTrash + "/info/item.trashinfo", parts.value(3));

    for (const QByteArray& trashed : QList<QByteArray>{item, folder}) {
        const QByteArray original = WrenTrash::getFilePathToRestore(trashed);
        MARLIN_FUZZ_CHECK(original.isEmpty() || isClean(original), QFile::decodeName(original));
        WrenTrash::getDeletionDate(trashed);
        if (!original.isEmpty()) {
            const QByteArray found = WrenTrash::getFilePathInTrash(original);
            MARLIN_FUZZ_CHECK(found.isEmpty() || WrenTrash::isFileInTrash(found),
                              QFile::decodeName(found));
        }
    }
    // What another mount's trash restores stays on that mount.
    const QByteArray otherOriginal = WrenTrash::getFilePathToRestore(otherItem);
    MARLIN_FUZZ_CHECK(otherOriginal.isEmpty()
                          || (isClean(otherOriginal) && otherOriginal.startsWith(s_otherTop + '/')),
                      QFile::decodeName(otherOriginal));
    WrenTrash::getDeletionDate(otherItem);

    const qint64 total = WrenTrash::size();
    MARLIN_FUZZ_CHECK(total >= 0, QString::number(total));
    WrenTrash::hasSizeCache();

    // Whatever else the cache holds, a size written for the folder is the
    // size read for it; without it the folder is measured.
    WrenTrash::registerDirSize("dir", 77);
    MARLIN_FUZZ_CHECK(WrenTrash::size() == kItemSize + 77, QString::number(WrenTrash::size()));
    WrenTrash::unregisterDirSize("dir");
    MARLIN_FUZZ_CHECK(WrenTrash::size() == kItemSize + kFolderContentSize,
                      QString::number(WrenTrash::size()));
    return 0;
}
