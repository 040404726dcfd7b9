/*
 * Describes one object by three values: a path that is its identity, a stored local path, and a
 * number for its kind. Questions about the kind are answered inline, by comparing that number with
 * constants or ranges. Questions about the disk or the effective local path are out of line and
 * may ask the VFS. Content enters through the private constructor, open to the friend classes, or
 * through the D-Bus and data stream readers.
 */
#pragma once

#include "marlinvfs_export.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <utility>

class QDBusArgument;
class QDataStream;
class QDebug;

namespace Marlin {

class VFS;

// Names one object that the file manager can show: a file-system object, a
// place of the places tree, or a URL. Only the VFS library fills entries;
// they also arrive over D-Bus and data streams.
class MARLINVFS_EXPORT Entry
{
public:
    // The numbers carry meaning by their range, which the is...() tests rely on: 1000 to 1999 are
    // pure places, 2000 to 2999 folder places, 3500 to 3999 storage devices, and 3500 to 4499
    // places whose nature depends on a local path. A new type must get a number in the fitting
    // range. The values also travel over D-Bus and in data streams, so renumbering breaks the
    // exchange with anything that uses the old ones.
    enum Type {
        NullType = 0,

        GenericPlaceType = 1000,
        ComputerPlaceType = 1001,
        NetworkPlaceType = 1002,
        StorageDevicesPlaceType = 1003,
        FavoritesPlaceType = 1004,
        SambaNetworkPlaceType = 1005,
        SambaWorkgroupPlaceType = 1006,
        SambaServerPlaceType = 1007,
        FtpNetworkPlaceType = 1008,
        SFtpNetworkPlaceType = 1009,
        SmbNetworkPlaceType = 1010,
        NetworkResourcesPlaceType = 1011,
        DavsNetworkPlaceType = 1012,

        FileSystemRootPlaceType = 2000,
        HomeDirPlaceType = 2001,
        TrashDirPlaceType = 2002,
        DesktopDirPlaceType = 2003,
        MyDocumentsDirPlaceType = 2004,
        FavoritePlaceType = 2005,

        UsbDiskStoragePlaceType = 3500,
        CdromDriveStoragePlaceType = 3501,
        FloppyDriveStoragePlaceType = 3502,
        HardDiskDriveStoragePlaceType = 3503,
        SdMmcStoragePlaceType = 3504,
        MemoryStickStoragePlaceType = 3505,
        CompactFlashStoragePlaceType = 3506,
        SmartMediaStoragePlaceType = 3507,
        MtpStoragePlaceType = 3508,

        FavoriteNetworkPlaceType = 4000,
        SambaSharePlaceType = 4001,
        FtpSharePlaceType = 4002,
        SFtpSharePlaceType = 4003,
        SmbServerPlaceType = 4004,
        // 4005 to 4007 form the range behind isNetworkResource(); the neighbours 4004 and 4008 lie
        // outside it.
        CifsNetworkResourceType = 4005,
        XrdpNetworkResourceType = 4006,
        VornNetworkResourceType = 4007,
        DavsSharePlaceType = 4008,

        // From here on the numbers lie above 9999, so isPlace() is false for files, folders,
        // archives and URLs.
        FileType = 10000,
        DirType = 10001,
        BrokenSymlinkType = 10002,
        FileLinkType = 10003,
        DirLinkType = 10004,
        ArchiveMountPointType = 10005,
        ArchiveMountPointLinkType = 10006,

        CustomUrlType = 30000,
        FuseUrlType = 30100,
    };

    // Gives the null entry: empty path, empty local path and NullType.
    Entry() = default;

    QString path() const { return m_path; }
    // A plain int, because the number may have been read from a message or stream and need not be
    // one of the enumerators.
    int type() const { return m_type; }
    // The local file-system path; asks the VFS where the stored one is not
    // authoritative (places without one, storage devices, archives).
    QString localPath() const;

    bool isPlace() const { return inRange(1000, 9999); }
    // This and isDirPlace() may need the VFS for types 3500 to 4499, unlike the inline tests
    // around them.
    bool isPurePlace() const;
    bool isDirPlace() const;
    // Storage devices and network shares, which may or may not have a local folder at the moment.
    // For them exactly one of isPurePlace() and isDirPlace() holds, as long as the local path does
    // not change in between.
    bool isImplicitDirPlace() const { return inRange(3500, 4499); }
    bool isStoragePlace() const { return inRange(3500, 3999); }
    bool isNetworkResource() const { return inRange(4005, 4007); }
    bool isSambaPlace() const
    {
        // Listed one by one because the share type, 4001, lies apart from 1005 to 1007. The types
        // with Smb in their names do not count here.
        return m_type == SambaNetworkPlaceType || m_type == SambaWorkgroupPlaceType
            || m_type == SambaServerPlaceType || m_type == SambaSharePlaceType;
    }
    // Links count by what they lead to, as the type recorded it; broken links and archive mount
    // points are neither file nor folder.
    bool isFile() const { return m_type == FileType || m_type == FileLinkType; }
    bool isDir() const { return m_type == DirType || m_type == DirLinkType; }
    bool isSymLink() const
    {
        // Judged by the stored type without a look at the disk, so the answer is as old as the
        // entry.
        return m_type == BrokenSymlinkType || m_type == FileLinkType || m_type == DirLinkType
            || m_type == ArchiveMountPointLinkType;
    }
    bool isBrokenSymlink() const { return m_type == BrokenSymlinkType; }
    bool isFileLink() const { return m_type == FileLinkType; }
    bool isDirLink() const { return m_type == DirLinkType; }
    bool isArchiveMountPoint() const
    {
        return m_type == ArchiveMountPointType || m_type == ArchiveMountPointLinkType;
    }
    bool isCustomUrl() const { return m_type == CustomUrlType; }
    bool isFuseUrl() const { return m_type == FuseUrlType; }

    bool isComputerPlace() const { return m_type == ComputerPlaceType; }
    bool isNetworkPlace() const { return m_type == NetworkPlaceType; }
    bool isStorageDevicesPlace() const { return m_type == StorageDevicesPlaceType; }
    bool isFavoritesPlace() const { return m_type == FavoritesPlaceType; }
    bool isSambaNetworkPlace() const { return m_type == SambaNetworkPlaceType; }
    bool isSambaWorkgroupPlace() const { return m_type == SambaWorkgroupPlaceType; }
    bool isSambaServerPlace() const { return m_type == SambaServerPlaceType; }
    bool isSambaSharePlace() const { return m_type == SambaSharePlaceType; }
    bool isFtpNetworkPlace() const { return m_type == FtpNetworkPlaceType; }
    bool isSFtpNetworkPlace() const { return m_type == SFtpNetworkPlaceType; }
    bool isSmbNetworkPlace() const { return m_type == SmbNetworkPlaceType; }
    bool isNetworkResourcesPlace() const { return m_type == NetworkResourcesPlaceType; }
    bool isDavsNetworkPlace() const { return m_type == DavsNetworkPlaceType; }
    bool isFileSystemRootPlace() const { return m_type == FileSystemRootPlaceType; }
    bool isHomeDirPlace() const { return m_type == HomeDirPlaceType; }
    bool isTrashDirPlace() const { return m_type == TrashDirPlaceType; }
    bool isDesktopDirPlace() const { return m_type == DesktopDirPlaceType; }
    bool isMyDocumentsDirPlace() const { return m_type == MyDocumentsDirPlaceType; }
    bool isFavoritePlace() const { return m_type == FavoritePlaceType; }
    bool isUsbDiskStoragePlace() const { return m_type == UsbDiskStoragePlaceType; }
    bool isCdromDriveStoragePlace() const { return m_type == CdromDriveStoragePlaceType; }
    bool isFloppyDriveStoragePlace() const { return m_type == FloppyDriveStoragePlaceType; }
    bool isHardDiskDriveStoragePlace() const { return m_type == HardDiskDriveStoragePlaceType; }
    bool isFavoriteNetworkPlace() const { return m_type == FavoriteNetworkPlaceType; }
    bool isFtpSharePlace() const { return m_type == FtpSharePlaceType; }
    bool isSFtpSharePlace() const { return m_type == SFtpSharePlaceType; }
    bool isSmbServerPlace() const { return m_type == SmbServerPlaceType; }
    bool isDavsSharePlace() const { return m_type == DavsSharePlaceType; }

    // Only the path decides, so a loop over parents can end on this test whatever the other two
    // fields hold.
    bool isNull() const { return m_path.isEmpty(); }
    bool isRoot() const;
    // Reads the stored local path and does not ask the VFS.
    bool isFSRoot() const { return m_localPath == QLatin1String("/"); }
    // File-system objects have absolute paths, so any other start marks a place or a URL. An empty
    // path passes too, so a null entry answers true.
    bool isPlaceBased() const { return !m_path.startsWith(QLatin1Char('/')); }
    bool isSimilar(const Entry& other) const;
    // The VFS decides here, while exists() looks on the disk at the local path and is false for an
    // entry without one.
    bool isExists() const;
    bool exists() const;
    bool isHidden() const;
    bool isReadable() const;
    bool isWritable() const;
    bool isExecutable() const;
    bool isInArchive() const;

    // Taken from the path, whereas fileName() goes by the local path except for archive mount
    // points; for a place the two can differ.
    QString lastPathSection() const;
    QString fileName() const;
    // fileName() as a view into the entry's own path, valid while the entry
    // lives unchanged; null when the name is not held by the entry itself.
    QStringView fileNameView() const;
    QString localPathWithScheme() const;
    QString archiveMountPointOrLocalPath() const;
    QString absoluteFilePath() const;
    QString symLinkTarget() const;

    qint64 lastModified() const;
    qint64 lastStatusChange() const;
    quint64 fileSize() const;
    uint ownerId() const;
    uint groupId() const;
    // Birth time in seconds, and whether the file system reports one.
    std::pair<qint64, bool> created() const;
    QString owner() const;
    QString group() const;

    static QString userName(uint uid);
    static QString groupName(uint gid);

    // Entries with the same path are equal even when their local path or type differ. To notice a
    // change of those, compare the fields themselves.
    bool operator==(const Entry& other) const { return m_path == other.m_path; }
    bool operator!=(const Entry& other) const { return m_path != other.m_path; }
    // Orders by the same field as equality, so sorted containers and == agree on what a duplicate
    // is.
    bool operator<(const Entry& other) const { return m_path < other.m_path; }
    bool operator>(const Entry& other) const { return m_path > other.m_path; }

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);
    void toDataStream(QDataStream& stream) const;
    void fromDataStream(QDataStream& stream);

private:
    // Only the VFS library makes entries with content.
    friend class VFS;
    // The friends can reach the private constructor and read the stored fields directly, past
    // localPath().
    friend class VFSPrivate;
    friend class EntryFactory;
    friend class EntryAttributes;
    friend class EntryAttributesReader;
    // Stores the three values unchecked; the caller must see that the type fits the path and local
    // path.
    Entry(const QString& path, const QString& localPath, int type)
        : m_path(path), m_localPath(localPath), m_type(type)
    {
    }

    // Both ends belong to the range.
    bool inRange(int low, int high) const { return m_type >= low && m_type <= high; }
    // The stored local path where localPath() gives it as it is, read
    // without a copy; null where localPath() asks the VFS.
    const QString* storedLocalPath() const
    {
        // A Samba share (4001) with a stored path gives that path. A USB disk (3500) gives null
        // even when a path is stored, as the stored one does not count for storage devices. The
        // pointer leads into this entry and is valid only while the entry lives.
        return m_localPath.isEmpty() || isStoragePlace() || isArchiveMountPoint() ? nullptr
                                                                                   : &m_localPath;
    }

    // The identity: equality, order, hashing and isNull() use this field alone.
    QString m_path;
    // May be empty, and is not to be relied on for storage devices and archive mount points; read
    // it through localPath().
    QString m_localPath;
    int m_type = NullType;
};

MARLINVFS_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const Entry& entry);
MARLINVFS_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, Entry& entry);
MARLINVFS_EXPORT QDataStream& operator<<(QDataStream& stream, const Entry& entry);
MARLINVFS_EXPORT QDataStream& operator>>(QDataStream& stream, Entry& entry);
MARLINVFS_EXPORT QDebug operator<<(QDebug debug, const Entry& entry);

// Sets of entries hash by the path, as entries compare.
inline uint qHash(const Entry& entry, uint seed = 0)
{
    // Must use no field that operator== ignores: equal entries with different hashes would be
    // missed in QSet and QHash lookups.
    return qHash(entry.path(), seed);
}

} // namespace Marlin

// Two implicitly shared texts and a number: a list of entries grows by
// moving its memory, not by copying each entry's texts.
Q_DECLARE_TYPEINFO(Marlin::Entry, Q_MOVABLE_TYPE);
// Lets entries travel in QVariant. The macro specializes a Qt template, so it has to stand outside
// the namespace and name the type in full.
Q_DECLARE_METATYPE(Marlin::Entry)
