/*
 * Answers the questions about an entry that its type number alone cannot settle. Many of them
 * start from localPath(), which hands out the stored path or asks the shared VFS object;
 * QFileInfo, statx and EntryAttributes then supply the file's state. Archive questions go to the
 * archive mounts manager, and user and group ids become names through the system's account
 * database. The D-Bus and data stream writers and readers carry path, local path and type in the
 * same order, so each pair must change together.
 */
#include "entry.h"

#include "clients/archivemountsmanagerproxy.h"
#include "entryattributes.h"
#include "vfs.h"

#include <QDBusArgument>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

QString Entry::localPath() const
{
    if (const QString* stored = storedLocalPath())
        return *stored;
    return VFS::ptr()->localPath(*this);
}

bool Entry::isPurePlace() const
{
    if (inRange(1000, 1999))
        return true;
    // Types 3500 to 4499 change sides with their local path: a Samba share (4001) is a pure place
    // while it has none and a folder place as soon as it has one.
    return isImplicitDirPlace() && localPath().isEmpty();
}

bool Entry::isDirPlace() const
{
    if (inRange(2000, 2999))
        return true;
    return isImplicitDirPlace() && !localPath().isEmpty();
}

bool Entry::isRoot() const
{
    return *this == VFS::ptr()->rootEntry();
}

bool Entry::isSimilar(const Entry& other) const
{
    const QString mine = localPath();
    // Two entries without a local path are not similar, although their empty paths would compare
    // equal.
    return !mine.isEmpty() && mine == other.localPath();
}

bool Entry::isExists() const
{
    return VFS::ptr()->isEntryExists(*this);
}

bool Entry::exists() const
{
    const QString local = localPath();
    if (local.isEmpty())
        return false;
    const QFileInfo info(local);
    // QFileInfo::exists() follows links and is false for a dangling one; isSymLink() makes such a
    // link count as existing.
    return info.exists() || info.isSymLink();
}

bool Entry::isHidden() const
{
    // The first character of fileName(), without copying the name out.
    const QString path = isArchiveMountPoint() ? m_path : localPath();
    // In "/home/.cache" the last slash is at 5, so the character at 6 is tested. Without a slash,
    // -1 + 1 gives 0, the start of the text. After a trailing slash the index equals the size,
    // hence the bounds check.
    const int first = path.lastIndexOf(QLatin1Char('/')) + 1;
    if (first < path.size() && path.at(first) == QLatin1Char('.'))
        return true;
    // Share names ending in "$", such as "C$", are hidden by Windows convention.
    return isSambaSharePlace() && lastPathSection().endsWith(QLatin1Char('$'));
}

bool Entry::isReadable() const
{
    return QFileInfo(localPath()).isReadable();
}

bool Entry::isWritable() const
{
    return QFileInfo(localPath()).isWritable();
}

bool Entry::isExecutable() const
{
    // Places without a folder behind them have no permission bits to read, so they count as
    // enterable. The local path is fetched only after this test, as it may need the VFS.
    if (inRange(1000, 1999))
        return true;
    const QString local = localPath();
    if (isImplicitDirPlace() && local.isEmpty())
        return true;
    return QFileInfo(local).isExecutable();
}

bool Entry::isInArchive() const
{
    VFS* vfs = VFS::ptr();
    // An object named by its own local path has plain folders above it, no
    // archive: only an archive's mount can hold it, which the mounts below
    // tell without a look at every folder up to the root.
    if (m_localPath.isEmpty() || m_path != m_localPath) {
        // Starts at the parent, so the entry's own type is not tested, and ends when parent()
        // gives a null entry.
        for (Entry parent = vfs->parent(*this); !parent.isNull(); parent = vfs->parent(parent)) {
            if (parent.isArchiveMountPoint())
                return true;
        }
    }
    const ArchiveMounts mounts = vfs->archiveMountsManager()->mounts();
    for (auto it = mounts.cbegin(); it != mounts.cend(); ++it) {
        if (m_localPath.startsWith(it.value().mountPath))
            return true;
    }
    return false;
}

QString Entry::lastPathSection() const
{
    const int slash = m_path.lastIndexOf(QLatin1Char('/'));
    // A path without a slash is its own last section.
    return slash < 0 ? m_path : m_path.mid(slash + 1);
}

QString Entry::fileName() const
{
    const QStringView held = fileNameView();
    // Tests for null, not for empty: a held name of no characters is a valid answer and must not
    // lead to a VFS query.
    if (!held.isNull())
        return held.toString();
    const QString local = localPath();
    const int slash = local.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? local : local.mid(slash + 1);
}

QStringView Entry::fileNameView() const
{
    // The cases where localPath() and lastPathSection() read the entry's
    // own strings, as fileName() takes them.
    const QString* path = isArchiveMountPoint() ? &m_path : storedLocalPath();
    if (!path)
        return QStringView();
    // For "/a/bc" the slash is at 2, so the view starts at 3 and has 5 - 2 - 1 = 2 characters.
    // Without a slash, -1 gives start 0 and the full length.
    const int slash = path->lastIndexOf(QLatin1Char('/'));
    // Never null for a held name, even an empty one.
    return QStringView(path->constData() + slash + 1, path->size() - slash - 1);
}

QString Entry::localPathWithScheme() const
{
    const QString local = localPath();
    if (local.isEmpty())
        return QString();
    return QStringLiteral("file://") + local;
}

QString Entry::archiveMountPointOrLocalPath() const
{
    if (isArchiveMountPoint())
        return VFS::ptr()->archiveMountsManager()->mountPath(localPath());
    return localPath();
}

QString Entry::absoluteFilePath() const
{
    return QFileInfo(localPath()).absoluteFilePath();
}

QString Entry::symLinkTarget() const
{
    return QFileInfo(localPath()).symLinkTarget();
}

qint64 Entry::lastModified() const
{
    // The attribute getters here each build their own EntryAttributes; a caller that wants several
    // values can hold one and ask it.
    return EntryAttributes(*this).lastModified();
}

qint64 Entry::lastStatusChange() const
{
    return EntryAttributes(*this).lastStatusChange();
}

quint64 Entry::fileSize() const
{
    return EntryAttributes(*this).fileSize();
}

uint Entry::ownerId() const
{
    return EntryAttributes(*this).ownerId();
}

uint Entry::groupId() const
{
    return EntryAttributes(*this).groupId();
}

std::pair<qint64, bool> Entry::created() const
{
    const QByteArray name = QFile::encodeName(localPath());
    struct statx stx;
    // A link reports its own birth time, not its target's, and the query sets off no automount.
    if (name.isEmpty()
        || ::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                   STATX_BTIME, &stx) != 0)
        return {-1, false};
    // statx can succeed without a birth time; only the mask tells whether the seconds mean
    // anything, so callers must check the second value.
    return {qint64(stx.stx_btime.tv_sec), (stx.stx_mask & STATX_BTIME) != 0};
}

QString Entry::owner() const
{
    return userName(ownerId());
}

QString Entry::group() const
{
    return groupName(groupId());
}

QString Entry::userName(uint uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size == -1)
        size = 1024;
    char stackBuffer[1024];
    std::unique_ptr<char[]> heapBuffer;
    char* buffer = stackBuffer;
    // The stack buffer covers sizes up to 1024; the heap is used only when the system asks for
    // more.
    if (size > long(sizeof stackBuffer)) {
        heapBuffer.reset(new char[size]);
        buffer = heapBuffer.get();
    }
    struct passwd pwd;
    struct passwd* result = nullptr;
    // An unknown uid is no error: the call returns 0 with a null result. Both cases give an empty
    // name.
    if (::getpwuid_r(uid, &pwd, buffer, size_t(size), &result) != 0 || !result)
        return QString();
    // pw_name points into the buffer, so the text is copied out before the buffer goes.
    return QString::fromLocal8Bit(result->pw_name);
}

QString Entry::groupName(uint gid)
{
    constexpr long kLimit = 255999;
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    if (size == -1)
        size = 1024;
    if (size > kLimit)
        return QString();
    for (;;) {
        std::unique_ptr<char[]> buffer(new char[size]);
        struct group grp;
        struct group* result = nullptr;
        const int rc = ::getgrgid_r(gid, &grp, buffer.get(), size_t(size), &result);
        if (rc == 0)
            return result ? QString::fromLocal8Bit(result->gr_name) : QString();
        // A group's record includes its member list and can outgrow the suggested size, which
        // ERANGE reports. Starting from 1024 the buffer doubles up to 131072; the next step,
        // 262144, would pass the limit and the name stays empty.
        if (rc != ERANGE || size * 2 > kLimit)
            return QString();
        size *= 2;
    }
}

void Entry::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << m_path << m_localPath << qint32(m_type);
    argument.endStructure();
}

void Entry::fromDBusArgument(const QDBusArgument& argument)
{
    // Read into a variable of the exact width that was written, then stored in the plain int
    // member.
    qint32 type = 0;
    argument.beginStructure();
    argument >> m_path >> m_localPath >> type;
    argument.endStructure();
    m_type = type;
}

void Entry::toDataStream(QDataStream& stream) const
{
    stream << m_path << m_localPath << qint32(m_type);
}

void Entry::fromDataStream(QDataStream& stream)
{
    qint32 type = 0;
    stream >> m_path >> m_localPath >> type;
    m_type = type;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Entry& entry)
{
    entry.toDBusArgument(argument);
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Entry& entry)
{
    entry.fromDBusArgument(argument);
    return argument;
}

QDataStream& operator<<(QDataStream& stream, const Entry& entry)
{
    entry.toDataStream(stream);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, Entry& entry)
{
    entry.fromDataStream(stream);
    return stream;
}

QDebug operator<<(QDebug debug, const Entry& entry)
{
    // localPath() may ask the VFS, so printing an entry can do more than read its fields.
    debug.nospace() << "Marlin::Entry(" << entry.path() << ", " << entry.localPath() << ", "
                    << entry.type() << ")";
    debug.space();
    return debug;
}

} // namespace Marlin
