#include "wrentrash.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char filesFolder[] = "/files/";
const char infoSuffix[] = ".trashinfo";

QByteArray homeTop()
{
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + QStringLiteral("/Trash"));
}

// Removes empty, "." and ".." components of an absolute path byte for byte
// (file names need not be valid in any encoding); empty for a relative path.
QByteArray cleanPath(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return QByteArray();
    QList<QByteArray> kept;
    const QList<QByteArray> parts = path.split('/');
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    QByteArray result;
    for (const QByteArray& part : kept)
        result += '/' + part;
    return result.isEmpty() ? QByteArrayLiteral("/") : result;
}

bool lexists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

bool makeFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        struct stat st;
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

// Where a path lies inside a trash: the trash's top folder, the mount's top
// folder that relative original paths start from (empty for the home
// trash), the trashed object's name in files/ and what follows it.
struct TrashLocation
{
    bool valid = false;
    QByteArray top;
    QByteArray topdir;
    QByteArray name;
    QByteArray rest;

    QByteArray filePath() const { return top + filesFolder + name; }
    QByteArray infoPath() const { return top + "/info/" + name + infoSuffix; }
};

TrashLocation locate(const QByteArray& rawPath)
{
    TrashLocation loc;
    const QByteArray path = cleanPath(rawPath);
    if (path.isEmpty())
        return loc;

    QByteArray tail;
    const QByteArray home = homeTop();
    if (path.startsWith(home + filesFolder)) {
        loc.top = home;
        tail = path.mid(home.size() + int(sizeof(filesFolder)) - 1);
    } else {
        // Top-level trash folders of other mounts belong to one user each.
        const QByteArray uid = QByteArray::number(::getuid());
        const QByteArray patterns[] = { "/.Trash-" + uid + filesFolder,
                                        "/.Trash/" + uid + filesFolder };
        for (const QByteArray& pattern : patterns) {
            const int at = path.indexOf(pattern);
            if (at < 0)
                continue;
            loc.topdir = at == 0 ? QByteArrayLiteral("/") : path.left(at);
            loc.top = path.left(at + pattern.size() - int(sizeof(filesFolder)) + 1);
            tail = path.mid(at + pattern.size());
            break;
        }
    }
    if (tail.isEmpty())
        return loc;
    const int slash = tail.indexOf('/');
    loc.name = slash < 0 ? tail : tail.left(slash);
    loc.rest = slash < 0 ? QByteArray() : tail.mid(slash);
    loc.valid = true;
    return loc;
}

// Whole contents of a file named by raw bytes; empty when unreadable.
QByteArray readAll(const QByteArray& path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, int(n));
    }
    ::close(fd);
    return data;
}

struct TrashInfo
{
    bool valid = false;
    QByteArray path;
    QByteArray deletionDate;
};

TrashInfo readInfo(const QByteArray& infoPath)
{
    TrashInfo info;
    bool inGroup = false;
    const QList<QByteArray> lines = readAll(infoPath).split('\n');
    for (const QByteArray& rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup)
            continue;
        if (line.startsWith("Path="))
            info.path = QByteArray::fromPercentEncoding(line.mid(5));
        else if (line.startsWith("DeletionDate="))
            info.deletionDate = line.mid(13);
    }
    info.valid = !info.path.isEmpty();
    return info;
}

// The original path of a trashed object, made absolute; empty when the
// record is missing or, for another mount's trash, points off that mount.
QByteArray originalPath(const TrashLocation& loc)
{
    const TrashInfo info = readInfo(loc.infoPath());
    if (!info.valid)
        return QByteArray();
    if (loc.topdir.isEmpty())
        return cleanPath(info.path);
    const QByteArray base = loc.topdir == "/" ? QByteArray() : loc.topdir;
    const QByteArray path = cleanPath(info.path.startsWith('/') ? info.path : base + '/' + info.path);
    if (path.isEmpty() || (path != loc.topdir && !path.startsWith(base + '/')))
        return QByteArray();
    return path;
}

qint64 deletionSeconds(const TrashInfo& info)
{
    const QDateTime date =
        QDateTime::fromString(QString::fromLatin1(info.deletionDate), Qt::ISODate);
    return date.isValid() ? date.toSecsSinceEpoch() : -1;
}

QList<QByteArray> folderNames(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Apparent size of everything below path; links are not followed.
qint64 treeSize(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return st.st_size;
    qint64 total = 0;
    const QList<QByteArray> names = folderNames(path);
    for (const QByteArray& name : names)
        total += treeSize(path + '/' + name);
    return total;
}

bool writeAll(int fd, const QByteArray& data)
{
    qint64 written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// A free name in files/ whose record could be created exclusively; the
// record is then already written.
QByteArray claimName(const QByteArray& top, const QByteArray& name, const QByteArray& record)
{
    const int dot = name.lastIndexOf('.');
    const bool hasSuffix = dot > 0;
    const QByteArray stem = hasSuffix ? name.left(dot) : name;
    const QByteArray suffix = hasSuffix ? name.mid(dot) : QByteArray();
    for (int n = 1; n < 100000; ++n) {
        const QByteArray candidate =
            n == 1 ? name : stem + " (" + QByteArray::number(n) + ')' + suffix;
        const QByteArray infoPath = top + "/info/" + candidate + infoSuffix;
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return QByteArray();
        }
        if (lexists(top + filesFolder + candidate)) {
            // An object without a record; leave it alone.
            ::close(fd);
            ::unlink(infoPath.constData());
            continue;
        }
        const bool written = writeAll(fd, record);
        if (::close(fd) != 0 || !written) {
            ::unlink(infoPath.constData());
            return QByteArray();
        }
        return candidate;
    }
    return QByteArray();
}

struct SizeRecord
{
    qint64 size;
    qint64 mtime;
    QByteArray name;
};

QList<SizeRecord> readSizes(const QByteArray& top)
{
    QList<SizeRecord> records;
    const QList<QByteArray> lines = readAll(top + "/directorysizes").split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 3)
            continue;
        bool sizeOk = false;
        bool timeOk = false;
        const SizeRecord record { fields[0].toLongLong(&sizeOk), fields[1].toLongLong(&timeOk),
                                  QByteArray::fromPercentEncoding(fields[2]) };
        if (sizeOk && timeOk)
            records.append(record);
    }
    return records;
}

// Replaces the cache file in one step, so readers never see half of it.
void writeSizes(const QByteArray& top, const QList<SizeRecord>& records)
{
    QByteArray data;
    for (const SizeRecord& r : records)
        data += QByteArray::number(r.size) + ' ' + QByteArray::number(r.mtime) + ' '
                + r.name.toPercentEncoding() + '\n';
    QByteArray temp = top + "/directorysizes.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return;
    const bool written = writeAll(fd, data);
    if (::close(fd) == 0 && written && ::rename(temp.constData(), QByteArray(top + "/directorysizes").constData()) == 0)
        return;
    ::unlink(temp.constData());
}

void dropSize(const QByteArray& top, const QByteArray& name)
{
    QList<SizeRecord> records = readSizes(top);
    const int before = records.size();
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const SizeRecord& r) { return r.name == name; }),
                  records.end());
    if (records.size() != before)
        writeSizes(top, records);
}

qint64 infoMtime(const QByteArray& top, const QByteArray& name)
{
    struct stat st;
    const QByteArray infoPath = top + "/info/" + name + infoSuffix;
    return ::stat(infoPath.constData(), &st) == 0 ? qint64(st.st_mtime) : -1;
}

} // namespace

namespace WrenTrash {

QByteArray getTopDirPath()
{
    return homeTop();
}

QByteArray registerFile(const QByteArray& rawPath)
{
    const QByteArray path = cleanPath(rawPath);
    if (path.isEmpty() || path == "/" || !lexists(path))
        return QByteArray();
    const QByteArray top = homeTop();
    // Neither what already lies in a trash, nor the trash's own folders, nor
    // a folder holding them can be moved there.
    if (locate(path).valid || top == path || top.startsWith(path + '/')
        || path.startsWith(top + '/'))
        return QByteArray();
    if (!makeFolder(top) || !makeFolder(top + "/files") || !makeFolder(top + "/info"))
        return QByteArray();

    const QByteArray record = "[Trash Info]\nPath=" + path.toPercentEncoding("/")
                              + "\nDeletionDate="
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
    const QByteArray name = claimName(top, path.mid(path.lastIndexOf('/') + 1), record);
    return name.isEmpty() ? QByteArray() : top + filesFolder + name;
}

bool unregisterFile(const QByteArray& rawPath)
{
    const TrashLocation loc = locate(rawPath);
    if (loc.valid) {
        if (!loc.rest.isEmpty())
            return false;
        if (loc.topdir.isEmpty())
            dropSize(loc.top, loc.name);
        return ::unlink(loc.infoPath().constData()) == 0;
    }

    // An original path: drop the records of objects that never arrived.
    const QByteArray path = cleanPath(rawPath);
    if (path.isEmpty())
        return false;
    const QByteArray top = homeTop();
    bool dropped = false;
    const QList<QByteArray> names = folderNames(top + "/info");
    for (const QByteArray& infoName : names) {
        if (!infoName.endsWith(infoSuffix))
            continue;
        const QByteArray name = infoName.left(infoName.size() - int(sizeof(infoSuffix)) + 1);
        if (lexists(top + filesFolder + name))
            continue;
        const QByteArray infoPath = top + "/info/" + infoName;
        if (cleanPath(readInfo(infoPath).path) == path && ::unlink(infoPath.constData()) == 0)
            dropped = true;
    }
    return dropped;
}

QByteArray getFilePathToRestore(const QByteArray& trashedPath)
{
    const TrashLocation loc = locate(trashedPath);
    if (!loc.valid || !loc.rest.isEmpty())
        return QByteArray();
    return originalPath(loc);
}

QByteArray getFilePathInTrash(const QByteArray& rawOriginal)
{
    const QByteArray original = cleanPath(rawOriginal);
    if (original.isEmpty())
        return QByteArray();
    const QByteArray top = homeTop();
    QByteArray best;
    qint64 bestDate = std::numeric_limits<qint64>::min();
    const QList<QByteArray> names = folderNames(top + "/info");
    for (const QByteArray& infoName : names) {
        if (!infoName.endsWith(infoSuffix))
            continue;
        const QByteArray name = infoName.left(infoName.size() - int(sizeof(infoSuffix)) + 1);
        const QByteArray file = top + filesFolder + name;
        const TrashInfo info = readInfo(top + "/info/" + infoName);
        if (!info.valid || cleanPath(info.path) != original || !lexists(file))
            continue;
        const qint64 date = deletionSeconds(info);
        if (best.isEmpty() || date > bestDate) {
            best = file;
            bestDate = date;
        }
    }
    return best;
}

qint64 getDeletionDate(const QByteArray& trashedPath)
{
    const TrashLocation loc = locate(trashedPath);
    if (!loc.valid || !loc.rest.isEmpty())
        return -1;
    const TrashInfo info = readInfo(loc.infoPath());
    return info.valid ? deletionSeconds(info) : -1;
}

bool isFileInTrash(const QByteArray& path)
{
    return locate(path).valid;
}

bool isEmpty()
{
    return folderNames(homeTop() + "/files").isEmpty();
}

qint64 size()
{
    const QByteArray top = homeTop();
    const QList<SizeRecord> cached = readSizes(top);
    qint64 total = 0;
    const QList<QByteArray> names = folderNames(top + "/files");
    for (const QByteArray& name : names) {
        const QByteArray path = top + filesFolder + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            total += st.st_size;
            continue;
        }
        // A cached size counts only while the folder's record is unchanged.
        const qint64 mtime = infoMtime(top, name);
        auto it = std::find_if(cached.begin(), cached.end(), [&](const SizeRecord& r) {
            return r.name == name && r.mtime == mtime;
        });
        total += it != cached.end() ? it->size : treeSize(path);
    }
    return total;
}

void registerDirSize(const QByteArray& name, qint64 size)
{
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return;
    const QByteArray top = homeTop();
    const QByteArray path = top + filesFolder + name;
    struct stat st;
    const qint64 mtime = infoMtime(top, name);
    if (mtime < 0 || ::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    QList<SizeRecord> records = readSizes(top);
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const SizeRecord& r) { return r.name == name; }),
                  records.end());
    records.append({ size < 0 ? treeSize(path) : size, mtime, name });
    writeSizes(top, records);
}

void unregisterDirSize(const QByteArray& name)
{
    if (name.isEmpty() || name.contains('/'))
        return;
    dropSize(homeTop(), name);
}

bool hasSizeCache()
{
    return lexists(homeTop() + "/directorysizes");
}

} // namespace WrenTrash
