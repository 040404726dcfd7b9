#include "wrentrash.h"
#include "wrentrash_p.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

const char filesFolder[] = "/files/";
const char infoSuffix[] = ".trashinfo";
const int infoSuffixSize = int(sizeof(infoSuffix)) - 1;
// A name in files/ leaves room for its record's suffix within NAME_MAX.
const int maxStoredName = NAME_MAX - infoSuffixSize;

QByteArray homeTop()
{
    // Asked for every path a view or a job looks at: worked out again only
    // when the variables it comes from have changed.
    thread_local QByteArray dataHome;
    thread_local QByteArray home;
    thread_local QByteArray top;
    const QByteArray nowDataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray nowHome = qgetenv("HOME");
    if (top.isEmpty() || nowDataHome != dataHome || nowHome != home) {
        dataHome = nowDataHome;
        home = nowHome;
        top = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                + QStringLiteral("/Trash"));
    }
    return top;
}

// A NUL would cut the path short at every system call, so a name holding
// one would stand for another object: such paths are refused outright.
bool refused(const QByteArray& path)
{
    if (!path.contains('\0'))
        return false;
    qWarning("WrenTrash: a path holding a NUL byte is refused");
    errno = EINVAL;
    return true;
}

// Removes empty, "." and ".." components of an absolute path byte for byte
// (file names need not be valid in any encoding); empty for a relative path.
QByteArray cleanPath(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return QByteArray();
    // Nearly every path comes clean already.
    if (path.size() > 1 && !path.endsWith('/') && !path.contains("//") && !path.contains("/./")
        && !path.contains("/../") && !path.endsWith("/.") && !path.endsWith("/.."))
        return path;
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

// A ".." past a link leads out of the folder its text names: such a path
// is no name of the object that cleaning its text would give.
bool climbs(const QByteArray& path)
{
    return path.contains("/../") || path.endsWith("/..");
}

QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

bool isBelowOrSame(const QByteArray& path, const QByteArray& folder)
{
    return path == folder || folder == "/" || path.startsWith(folder + '/');
}

// An absolute clean path with every symbolic link resolved in the part that
// exists; the part that does not is appended as it stands.
QByteArray canonicalPath(const QByteArray& path)
{
    QByteArray head = path;
    QByteArray rest;
    for (;;) {
        if (char* real = ::realpath(head.constData(), nullptr)) {
            const QByteArray result = cleanPath(QByteArray(real) + rest);
            ::free(real);
            return result;
        }
        if (head == "/")
            return path;
        const int slash = head.lastIndexOf('/');
        rest = head.mid(slash) + rest;
        head = slash == 0 ? QByteArrayLiteral("/") : head.left(slash);
    }
}

// The path with its folders resolved (realFolder, the real path of its
// parent) and its own last component kept: a link is trashed as a link,
// whatever it points to.
QByteArray canonicalLocation(const QByteArray& path, const QByteArray& realFolder)
{
    return (realFolder == "/" ? QByteArray() : realFolder) + path.mid(path.lastIndexOf('/'));
}

bool lexists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// A folder itself, not a link to one.
bool isRealFolder(const QByteArray& path, struct stat* st)
{
    return ::lstat(path.constData(), st) == 0 && S_ISDIR(st->st_mode);
}

// How what is written in a folder is made to outlive a power cut.
enum class Durability {
    // Memory: nothing outlives one, and there is nothing to sync.
    None,
    // A sync of the file system (syncfs) writes and commits all of it.
    FileSystem,
    // Each file and the folder: syncfs never reaches a FUSE file system.
    EachFile,
};

Durability durabilityOf(int folder)
{
    constexpr __fsword_t tmpfsMagic = 0x01021994;
    constexpr __fsword_t ramfsMagic = __fsword_t(0x858458f6);
    constexpr __fsword_t fuseMagic = 0x65735546;
    struct statfs fs;
    if (::fstatfs(folder, &fs) != 0 || fs.f_type == fuseMagic)
        return Durability::EachFile;
    return fs.f_type == tmpfsMagic || fs.f_type == ramfsMagic ? Durability::None : Durability::FileSystem;
}

// Makes the folder's names durable; a file system without the call keeps
// them as it keeps them. 0 or the error.
int syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = durabilityOf(fd) == Durability::None || ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS
        ? 0
        : errno;
    ::close(fd);
    return error;
}

// Makes a folder and whichever of its parents are missing, each readable by
// the user only, as a fresh account has not even ~/.local yet. Each made is
// named durably in its parent: the records written there must outlive a
// power cut with their folders.
bool makePath(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (errno != ENOENT || path == "/")
        return false;
    if (!makePath(parentOf(path)))
        return false;
    if (::mkdir(path.constData(), 0700) != 0) {
        if (errno != EEXIST)
            return false;
    } else if (syncFolder(parentOf(path)) != 0) {
        return false;
    }
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder is the root of a mount.
bool isMountRoot(const QByteArray& folder)
{
    struct statx stx;
    if (::statx(AT_FDCWD, folder.constData(), 0, STATX_INO, &stx) == 0
        && (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return stx.stx_attributes & STATX_ATTR_MOUNT_ROOT;
    // Kernels that do not say: the folder lies on another device than its
    // parent, or is the root.
    struct stat own;
    struct stat parent;
    if (::stat(folder.constData(), &own) != 0
        || ::stat(QByteArray(folder + "/..").constData(), &parent) != 0)
        return false;
    return own.st_dev != parent.st_dev || own.st_ino == parent.st_ino;
}

// Whether the trash folder (the one holding files/ and info/) that another
// mount's top folder holds may be used: the top folder is a mount's root,
// $topdir/.Trash a real folder with the sticky bit and its <uid> folder, or
// $topdir/.Trash-<uid>, real folders of the user; files/ and info/ real
// folders too. Anyone can write a removable disk.
bool isTrustedTopLevelTrash(const QByteArray& topdir, const QByteArray& top, bool shared)
{
    if (!isMountRoot(topdir))
        return false;
    struct stat st;
    if (shared) {
        if (!isRealFolder(parentOf(top), &st) || !(st.st_mode & S_ISVTX))
            return false;
    }
    if (!isRealFolder(top, &st) || st.st_uid != ::getuid())
        return false;
    return isRealFolder(top + "/files", &st) && isRealFolder(top + "/info", &st);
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
    // Below a files/ folder or nothing: what stands there after cleaning
    // stood there before, between slashes.
    if (!rawPath.contains("/files/"))
        return loc;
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
            if (!isTrustedTopLevelTrash(loc.topdir, loc.top, pattern.startsWith("/.Trash/")))
                return loc;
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

// The contents of a regular file of at most limit bytes. Links are not
// followed and nothing blocks: a FIFO, a device or a link to one put in
// place of a record is no record.
bool readBounded(const QByteArray& path, qint64 limit, QByteArray* data)
{
    data->clear();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit;
    char buffer[8192];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (data->size() + n > limit)
            ok = false;
        else
            data->append(buffer, int(n));
    }
    ::close(fd);
    if (!ok)
        data->clear();
    return ok;
}

WrenTrash::TrashInfoRecord readInfo(const QByteArray& infoPath)
{
    QByteArray data;
    if (!readBounded(infoPath, WrenTrash::maxRecordSize, &data))
        return WrenTrash::TrashInfoRecord();
    return WrenTrash::parseTrashInfo(data);
}

// The original path of a trashed object, made absolute; empty when the
// record is missing or, for another mount's trash, when it would restore
// off that mount, also through a symbolic link on the way.
QByteArray originalPath(const TrashLocation& loc)
{
    const WrenTrash::TrashInfoRecord info = readInfo(loc.infoPath());
    if (!info.valid)
        return QByteArray();
    if (loc.topdir.isEmpty())
        return cleanPath(info.path);
    const QByteArray base = loc.topdir == "/" ? QByteArray() : loc.topdir;
    const QByteArray path = cleanPath(info.path.startsWith('/') ? info.path : base + '/' + info.path);
    if (path.isEmpty() || path == loc.topdir || !path.startsWith(base + '/'))
        return QByteArray();
    if (!isBelowOrSame(canonicalPath(parentOf(path)), canonicalPath(loc.topdir)))
        return QByteArray();
    return path;
}

qint64 deletionSeconds(const WrenTrash::TrashInfoRecord& info)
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

// The bytes an object that is no folder counts for: a link counts for
// nothing, as no job moves or deletes bytes for one, and a figure that
// counted it would never come down to what the jobs take out.
quint64 countedSize(const struct stat& st)
{
    return S_ISLNK(st.st_mode) ? 0 : quint64(std::max<qint64>(st.st_size, 0));
}

// Apparent size of everything in a folder. Its items are looked at by
// their names in it, one folder open at a time however deep the tree.
qint64 folderSize(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    qint64 total = 0;
    QList<QByteArray> folders;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            folders.append(folder + '/' + name);
        else
            total = WrenTrash::saturatedAdd(total, countedSize(st));
    }
    ::closedir(dir);
    for (const QByteArray& sub : qAsConst(folders))
        total = WrenTrash::saturatedAdd(total, quint64(folderSize(sub)));
    return total;
}

// Apparent size of everything below path; links are not followed.
qint64 treeSize(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return qint64(countedSize(st));
    return folderSize(path);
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

// The first bytes of text that fit into size bytes, not cutting a UTF-8
// sequence in two.
QByteArray cutToFit(const QByteArray& text, int size)
{
    if (text.size() <= size)
        return text;
    int cut = std::max(size, 0);
    auto continues = [&](int at) { return (uchar(text.at(at)) & 0xC0) == 0x80; };
    for (int back = 0; back < 3 && cut > 0 && continues(cut); ++back)
        --cut;
    // A name that is not UTF-8 there is cut where it must be.
    if (continues(cut))
        cut = std::max(size, 0);
    return text.left(cut);
}

// The name in files/ for the n-th try: the original name, then with a
// counter before its extension; shortened so that its record's name still
// fits NAME_MAX. The record keeps the full original path.
QByteArray candidateName(const QByteArray& name, int n)
{
    const int dot = name.lastIndexOf('.');
    // A very long "extension" is no extension.
    const bool hasSuffix = dot > 0 && name.size() - dot <= maxStoredName / 4;
    const QByteArray stem = hasSuffix ? name.left(dot) : name;
    const QByteArray suffix = hasSuffix ? name.mid(dot) : QByteArray();
    const QByteArray counter = n == 1 ? QByteArray() : " (" + QByteArray::number(n) + ')';
    if (stem.size() + counter.size() + suffix.size() <= maxStoredName)
        return stem + counter + suffix;
    return cutToFit(stem, maxStoredName - counter.size() - suffix.size()) + counter + suffix;
}

// A free name in files/ whose record could be created exclusively; the
// record is then already written.
QByteArray claimName(const QByteArray& top, const QByteArray& name, const QByteArray& record)
{
    for (int n = 1; n < 100000; ++n) {
        const QByteArray candidate = candidateName(name, n);
        const QByteArray infoPath = top + "/info/" + candidate + infoSuffix;
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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

QVector<WrenTrash::DirSizeRecord> readSizes(const QByteArray& top)
{
    QByteArray data;
    readBounded(top + "/directorysizes", WrenTrash::maxSizeCacheSize, &data);
    return WrenTrash::parseDirectorySizes(data);
}

// Replaces the cache file in one step, so readers never see half of it.
void writeSizes(const QByteArray& top, const QVector<WrenTrash::DirSizeRecord>& records)
{
    QByteArray data;
    for (const WrenTrash::DirSizeRecord& r : records)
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

void dropSizes(const QByteArray& top, const QSet<QByteArray>& names)
{
    QVector<WrenTrash::DirSizeRecord> records = readSizes(top);
    const int before = records.size();
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const WrenTrash::DirSizeRecord& r) { return names.contains(r.name); }),
                  records.end());
    if (records.size() != before)
        writeSizes(top, records);
}

void dropSize(const QByteArray& top, const QByteArray& name)
{
    dropSizes(top, QSet<QByteArray>{name});
}

qint64 infoMtime(const QByteArray& top, const QByteArray& name)
{
    struct stat st;
    const QByteArray infoPath = top + "/info/" + name + infoSuffix;
    return ::lstat(infoPath.constData(), &st) == 0 ? qint64(st.st_mtime) : -1;
}

bool isDecimal(const QByteArray& text, bool allowSign)
{
    int i = allowSign && text.startsWith('-') ? 1 : 0;
    if (i == text.size() || text.size() - i > 20)
        return false;
    for (; i < text.size(); ++i) {
        if (text.at(i) < '0' || text.at(i) > '9')
            return false;
    }
    return true;
}

} // namespace

namespace WrenTrash {

TrashInfoRecord parseTrashInfo(const QByteArray& data)
{
    TrashInfoRecord info;
    bool inGroup = false;
    bool havePath = false;
    bool haveDate = false;
    const QList<QByteArray> lines = data.split('\n');
    for (const QByteArray& rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup)
            continue;
        // The first value of a key counts, as for a desktop file's keys.
        if (line.startsWith("Path=") && !havePath) {
            info.path = QByteArray::fromPercentEncoding(line.mid(5));
            havePath = true;
        } else if (line.startsWith("DeletionDate=") && !haveDate) {
            info.deletionDate = line.mid(13);
            haveDate = true;
        }
    }
    info.valid = !info.path.isEmpty() && !info.path.contains('\0');
    if (!info.valid)
        info.path.clear();
    return info;
}

QVector<DirSizeRecord> parseDirectorySizes(const QByteArray& data)
{
    QVector<DirSizeRecord> records;
    const QList<QByteArray> lines = data.split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3 || !isDecimal(fields[0], false) || !isDecimal(fields[1], true))
            continue;
        bool sizeOk = false;
        bool timeOk = false;
        DirSizeRecord record;
        record.size = fields[0].toULongLong(&sizeOk);
        record.mtime = fields[1].toLongLong(&timeOk);
        record.name = QByteArray::fromPercentEncoding(fields[2]);
        if (!sizeOk || !timeOk || record.name.isEmpty() || record.name == "." || record.name == ".."
            || record.name.contains('/') || record.name.contains('\0'))
            continue;
        records.append(record);
    }
    return records;
}

qint64 saturatedAdd(qint64 a, quint64 b)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    if (a < 0)
        a = 0;
    return b > quint64(max - a) ? max : a + qint64(b);
}

QByteArray getTopDirPath()
{
    return homeTop();
}

QByteArray registerFile(const QByteArray& rawPath)
{
    return registerFiles(QList<QByteArray>{rawPath}).value(0);
}

QList<QByteArray> registerFiles(const QList<QByteArray>& rawPaths)
{
    QList<QByteArray> targets = registerFilesUnsynced(rawPaths);
    QList<QByteArray> made;
    for (const QByteArray& target : qAsConst(targets)) {
        if (!target.isEmpty())
            made.append(target);
    }
    const QList<QByteArray> failed = syncRecords(made);
    for (QByteArray& target : targets) {
        if (!target.isEmpty() && failed.contains(target)) {
            unregisterFile(target);
            target.clear();
        }
    }
    return targets;
}

QList<QByteArray> registerFilesUnsynced(const QList<QByteArray>& rawPaths)
{
    QList<QByteArray> targets;
    targets.reserve(rawPaths.size());
    // What every object of the request shares is worked out once: the
    // trash's own folders, the date, each parent folder's real path.
    const QByteArray top = homeTop();
    QByteArray realTop;
    QByteArray date;
    bool ready = false;
    bool failed = false;
    QHash<QByteArray, QByteArray> realParents;
    for (const QByteArray& rawPath : rawPaths) {
        targets.append(QByteArray());
        if (refused(rawPath))
            continue;
        const QByteArray path = cleanPath(rawPath);
        if (path.isEmpty() || path == "/" || climbs(rawPath) || !lexists(path))
            continue;
        if (!ready) {
            ready = true;
            realTop = canonicalPath(top);
            date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
            failed = !makePath(top) || !makePath(top + "/files") || !makePath(top + "/info");
        }
        if (failed)
            continue;
        // Neither what already lies in a trash, nor the trash's own folders,
        // nor a folder holding them can be moved there, by whatever path
        // they are named: links in the folders on the way are resolved.
        const QByteArray parent = parentOf(path);
        auto known = realParents.constFind(parent);
        if (known == realParents.cend())
            known = realParents.insert(parent, canonicalPath(parent));
        const QByteArray real = canonicalLocation(path, *known);
        if (locate(path).valid || locate(real).valid || isBelowOrSame(realTop, real)
            || real.startsWith(realTop + '/') || isBelowOrSame(top, path) || path.startsWith(top + '/'))
            continue;
        const QByteArray record = "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate=" + date + '\n';
        const QByteArray name = claimName(top, path.mid(path.lastIndexOf('/') + 1), record);
        if (!name.isEmpty())
            targets.last() = top + filesFolder + name;
    }
    return targets;
}

QList<QByteArray> syncRecords(const QList<QByteArray>& trashedPaths)
{
    QList<QByteArray> failed;
    // By trash: the home trash's, nearly always.
    QHash<QByteArray, QList<QPair<TrashLocation, QByteArray>>> byTop;
    for (const QByteArray& path : trashedPaths) {
        const TrashLocation loc = refused(path) ? TrashLocation() : locate(path);
        if (!loc.valid || !loc.rest.isEmpty())
            failed.append(path);
        else
            byTop[loc.top].append(qMakePair(loc, path));
    }
    for (auto it = byTop.cbegin(); it != byTop.cend(); ++it) {
        const int info = ::open(QByteArray(it.key() + "/info").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const Durability durability = info >= 0 ? durabilityOf(info) : Durability::EachFile;
        bool all = info < 0;
        QList<QByteArray> some;
        if (durability == Durability::FileSystem) {
            // One call for all: one journal commit takes them all, where a
            // sync of each file would wait for the disk each time.
            all = all || ::syncfs(info) != 0;
        } else if (durability == Durability::EachFile && !all) {
            for (const auto& object : it.value()) {
                const int fd = ::open(object.first.infoPath().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0 || (::fdatasync(fd) != 0 && errno != EINVAL))
                    some.append(object.second);
                if (fd >= 0)
                    ::close(fd);
            }
            all = ::fsync(info) != 0 && errno != EINVAL && errno != EROFS;
        }
        if (info >= 0)
            ::close(info);
        for (const auto& object : it.value()) {
            if (all || some.contains(object.second))
                failed.append(object.second);
        }
    }
    return failed;
}

bool unregisterFile(const QByteArray& rawPath)
{
    if (refused(rawPath))
        return false;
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
        const QByteArray name = infoName.left(infoName.size() - infoSuffixSize);
        if (lexists(top + filesFolder + name))
            continue;
        const QByteArray infoPath = top + "/info/" + infoName;
        if (cleanPath(readInfo(infoPath).path) == path && ::unlink(infoPath.constData()) == 0)
            dropped = true;
    }
    return dropped;
}

bool dropRecord(const QByteArray& trashedPath)
{
    if (refused(trashedPath))
        return false;
    const TrashLocation loc = locate(trashedPath);
    return loc.valid && loc.rest.isEmpty() && ::unlink(loc.infoPath().constData()) == 0;
}

QByteArray getFilePathToRestore(const QByteArray& trashedPath, QByteArray* topDir)
{
    if (topDir)
        topDir->clear();
    if (refused(trashedPath))
        return QByteArray();
    const TrashLocation loc = locate(trashedPath);
    if (!loc.valid || !loc.rest.isEmpty())
        return QByteArray();
    const QByteArray path = originalPath(loc);
    if (topDir && !path.isEmpty())
        *topDir = loc.topdir;
    return path;
}

QByteArray getFilePathInTrash(const QByteArray& rawOriginal)
{
    return getFilePathsInTrash(QList<QByteArray>{rawOriginal}).value(0);
}

QList<QByteArray> getFilePathsInTrash(const QList<QByteArray>& rawOriginals)
{
    QList<QByteArray> found;
    // The newest object trashed from each original path asked for.
    QHash<QByteArray, QPair<QByteArray, qint64>> best;
    for (const QByteArray& rawOriginal : rawOriginals) {
        const QByteArray original = refused(rawOriginal) ? QByteArray() : cleanPath(rawOriginal);
        found.append(original);
        if (!original.isEmpty())
            best.insert(original, qMakePair(QByteArray(), std::numeric_limits<qint64>::min()));
    }
    if (!best.isEmpty()) {
        const QByteArray top = homeTop();
        const QList<QByteArray> names = folderNames(top + "/info");
        for (const QByteArray& infoName : names) {
            if (!infoName.endsWith(infoSuffix))
                continue;
            const TrashInfoRecord info = readInfo(top + "/info/" + infoName);
            if (!info.valid)
                continue;
            const auto it = best.find(cleanPath(info.path));
            if (it == best.end())
                continue;
            const QByteArray file = top + filesFolder + infoName.left(infoName.size() - infoSuffixSize);
            const qint64 date = deletionSeconds(info);
            if ((it->first.isEmpty() || date > it->second) && lexists(file))
                *it = qMakePair(file, date);
        }
    }
    for (QByteArray& path : found)
        path = path.isEmpty() ? QByteArray() : best.value(path).first;
    return found;
}

QByteArray getInfoPath(const QByteArray& trashedPath)
{
    if (refused(trashedPath))
        return QByteArray();
    const TrashLocation loc = locate(trashedPath);
    return loc.valid && loc.rest.isEmpty() ? loc.infoPath() : QByteArray();
}

qint64 getDeletionDate(const QByteArray& trashedPath)
{
    if (refused(trashedPath))
        return -1;
    const TrashLocation loc = locate(trashedPath);
    if (!loc.valid || !loc.rest.isEmpty())
        return -1;
    const TrashInfoRecord info = readInfo(loc.infoPath());
    return info.valid ? deletionSeconds(info) : -1;
}

bool isFileInTrash(const QByteArray& path)
{
    return !refused(path) && locate(path).valid;
}

bool isEmpty()
{
    // Asked for the trash's icon with every request: the first name found
    // answers, however many the trash holds.
    DIR* dir = ::opendir(QByteArray(homeTop() + "/files").constData());
    if (!dir)
        return true;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

qint64 size()
{
    const QByteArray top = homeTop();
    QVector<DirSizeRecord> cached = readSizes(top);
    QHash<QByteArray, int> byName;
    for (int i = cached.size() - 1; i >= 0; --i)
        byName.insert(cached.at(i).name, i);
    qint64 total = 0;
    // Folders with a record but no current size: measured once, and cached.
    QVector<DirSizeRecord> measured;
    const QList<QByteArray> names = folderNames(top + "/files");
    for (const QByteArray& name : names) {
        const QByteArray path = top + filesFolder + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            total = saturatedAdd(total, countedSize(st));
            continue;
        }
        // A cached size counts only while the folder's record is unchanged.
        const qint64 mtime = infoMtime(top, name);
        const auto it = byName.constFind(name);
        if (it != byName.cend() && cached.at(*it).mtime == mtime) {
            total = saturatedAdd(total, cached.at(*it).size);
            continue;
        }
        const qint64 bytes = folderSize(path);
        total = saturatedAdd(total, quint64(bytes));
        if (mtime >= 0)
            measured.append(DirSizeRecord{quint64(bytes), mtime, name});
    }
    if (!measured.isEmpty()) {
        QSet<QByteArray> stale;
        for (const DirSizeRecord& record : qAsConst(measured))
            stale.insert(record.name);
        cached.erase(std::remove_if(cached.begin(), cached.end(),
                                    [&](const DirSizeRecord& r) { return stale.contains(r.name); }),
                     cached.end());
        writeSizes(top, cached + measured);
    }
    return total;
}

void registerDirSize(const QByteArray& name, qint64 size)
{
    if (refused(name) || name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return;
    const QByteArray top = homeTop();
    const QByteArray path = top + filesFolder + name;
    struct stat st;
    const qint64 mtime = infoMtime(top, name);
    if (mtime < 0 || ::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    QVector<DirSizeRecord> records = readSizes(top);
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const DirSizeRecord& r) { return r.name == name; }),
                  records.end());
    DirSizeRecord record;
    record.size = quint64(size < 0 ? treeSize(path) : size);
    record.mtime = mtime;
    record.name = name;
    records.append(record);
    writeSizes(top, records);
}

void unregisterDirSize(const QByteArray& name)
{
    unregisterDirSizes(QList<QByteArray>{name});
}

void unregisterDirSizes(const QList<QByteArray>& names)
{
    QSet<QByteArray> dropped;
    for (const QByteArray& name : names) {
        if (!refused(name) && !name.isEmpty() && !name.contains('/'))
            dropped.insert(name);
    }
    if (!dropped.isEmpty())
        dropSizes(homeTop(), dropped);
}

void refreshDirSizes(const QList<QByteArray>& names)
{
    const QByteArray top = homeTop();
    QVector<DirSizeRecord> records = readSizes(top);
    // A restore of many thousand items asks about each of them: looked up,
    // not searched for. How many lines each name has, and its first.
    QHash<QByteArray, QPair<int, int>> cached;
    for (int i = 0; i < records.size(); ++i) {
        auto it = cached.find(records.at(i).name);
        if (it == cached.end())
            cached.insert(records.at(i).name, qMakePair(i, 1));
        else
            ++it->second;
    }
    QSet<QByteArray> dropped;
    QVector<DirSizeRecord> fresh;
    QSet<QByteArray> done;
    for (const QByteArray& name : names) {
        if (refused(name) || name.isEmpty() || name.contains('/') || name == "." || name == ".."
            || done.contains(name))
            continue;
        done.insert(name);
        const auto old = cached.constFind(name);
        const QByteArray path = top + filesFolder + name;
        struct stat st;
        const bool folder = ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        // Gone, or no trashed folder with a record: its size is nobody's.
        const qint64 mtime = folder ? infoMtime(top, name) : -1;
        if (mtime >= 0) {
            DirSizeRecord record;
            record.size = quint64(folderSize(path));
            record.mtime = mtime;
            record.name = name;
            if (old != cached.cend() && old->second == 1 && records.at(old->first).size == record.size
                && records.at(old->first).mtime == record.mtime)
                continue;
            fresh.append(record);
        }
        if (old != cached.cend())
            dropped.insert(name);
    }
    if (dropped.isEmpty() && fresh.isEmpty())
        return;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const DirSizeRecord& r) { return dropped.contains(r.name); }),
                  records.end());
    records += fresh;
    writeSizes(top, records);
}

int dropOrphans(qint64 writtenBefore)
{
    const QByteArray top = homeTop();
    int dropped = 0;
    const QList<QByteArray> infoNames = folderNames(top + "/info");
    for (const QByteArray& infoName : infoNames) {
        if (!infoName.endsWith(infoSuffix) || infoName.size() == infoSuffixSize)
            continue;
        const QByteArray name = infoName.left(infoName.size() - infoSuffixSize);
        if (lexists(top + filesFolder + name))
            continue;
        const QByteArray infoPath = top + "/info/" + infoName;
        struct stat st;
        if (::lstat(infoPath.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Written since: another program's object may be on its way.
        const qint64 written = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (written >= writtenBefore)
            continue;
        if (::unlink(infoPath.constData()) == 0)
            ++dropped;
    }
    // The sizes of folders that are gone or have no record any more.
    QVector<DirSizeRecord> records = readSizes(top);
    const int before = records.size();
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const DirSizeRecord& r) {
                                     struct stat st;
                                     const QByteArray path = top + filesFolder + r.name;
                                     return infoMtime(top, r.name) < 0 || ::lstat(path.constData(), &st) != 0
                                         || !S_ISDIR(st.st_mode);
                                 }),
                  records.end());
    if (records.size() != before)
        writeSizes(top, records);
    return dropped;
}

bool hasSizeCache()
{
    return lexists(homeTop() + "/directorysizes");
}

} // namespace WrenTrash
