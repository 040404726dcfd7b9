#pragma once

#include "favoriteplace.h"
#include "marlinvfs_export.h"
#include "networkplacev2.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Marlin {

class VFSSettingsPrivate;

// The settings of the VFS layer, kept in "<organisation>/marlin-vfs.conf"
// below the user's configuration folder, with system-wide files of the same
// name supplying what the user's file leaves unset. The file is read again
// whenever it changes on disk, also when another process wrote it.
//
// The object belongs to one thread, where the file is read and written; the
// getters may be called from any thread.
class MARLINVFS_EXPORT VFSSettings : public QObject
{
    Q_OBJECT
public:
    struct ArchiveExtensionInfo
    {
        ArchiveExtensionInfo() = default;
        ArchiveExtensionInfo(const QString& extension, bool readOnly)
            : extension(extension), readOnly(readOnly)
        {
        }

        QString extension; // as written, without the read-only mark '~'
        bool readOnly = false;
    };

    VFSSettings();
    ~VFSSettings() override;

    // Writes the written keys and the user's place groups, then watches the
    // file again.
    void sync();
    // Watches the user's file once it exists.
    void refreshSettingsWatcher();

    bool isNetworkEnabled() const;
    bool isNetworkSlow() const;
    bool isNetworkExternalMountsSlow() const;
    bool useSmbtree() const;
    bool useWsDiscovery() const;
    QString defaultSmbUser() const;
    bool hasSmb1Support() const;
    bool smbclientUseIpInsteadOfHost() const;
    QStringList badPaths() const;
    bool autoDetectBadPaths() const;
    // Empty while archives are disabled.
    QList<ArchiveExtensionInfo> archiveExtensions() const;
    // Whether name ends, case aside, with one of archiveExtensions(). Called
    // for every file of a listing: takes no lock and copies nothing while the
    // values stay as they are.
    bool isArchiveFileName(const QString& name) const;
    bool isArchivesEnabled() const;
    bool filterCIFSByUid() const;
    bool filterCIFSByUidAndGid() const;
    bool filterCIFSByUsername() const;
    QString kioFuseDBusAddress() const;
    QString kioFuseMountPath() const;
    QList<NetworkPlaceV2> networkPlaces() const;
    QList<FavoritePlace> favoritePlaces() const;

    // The standard folders offered as favourites when none are stored.
    QList<FavoritePlace> defaultFavoritePlaces() const;
    // Root folder of the library's FUSE mount points; neither made nor checked.
    QString mountRootPath() const;

    void setArchiveExtensions(const QList<ArchiveExtensionInfo>& extensions);
    void setAutoDetectBadPaths(bool autoDetect);
    void setBadPaths(const QStringList& paths);
    void addBadPath(const QString& path);
    void setNetworkPlaces(const QList<NetworkPlaceV2>& places);
    void setFavoritePlaces(const QList<FavoritePlace>& places);

public Q_SLOTS:
    // Reads every key again from the files as they are on disk now.
    void refresh();

private:
    Q_DISABLE_COPY(VFSSettings)
    VFSSettingsPrivate* const d;
};

} // namespace Marlin
