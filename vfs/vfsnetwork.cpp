// Whether entries lie in the network part of the namespace or on slow file
// systems, and the records behind network entries.

#include "vfs.h"
#include "vfs_p.h"

#include "mounting/mountswatcher.h"
#include "clients/networkplacesmanagerproxy.h"
#include "clients/networkresourcesmanagerproxy.h"
#include "vfssettings.h"

#include <QUrl>

namespace Marlin {

// An empty place path contains nothing, and a match has to end at a section boundary: for the
// place "Net/SMB", the paths "Net/SMB" and "Net/SMB/host" lie in it, while "Net/SMB2" does not,
// because the character after the prefix is "2" and not a slash.
bool liesInPlace(const QString& path, const QString& placePath)
{
    if (placePath.isEmpty() || !path.startsWith(placePath))
        return false;
    return path.size() == placePath.size() || path.at(placePath.size()) == QLatin1Char('/');
}

bool VFS::isEntryPathInNetwork(const QString& path) const
{
    // Every place path is empty while the network is disabled.
    for (const Entry* place : {&d->sambaNetworkEntry, &d->smbNetworkEntry, &d->ftpNetworkEntry,
                               &d->sftpNetworkEntry, &d->networkEntry, &d->davsNetworkEntry}) {
        if (liesInPlace(path, place->path()))
            return true;
    }
    return false;
}

bool VFS::isEntryInNetwork(const Entry& entry) const
{
    return isEntryPathInNetwork(entry.path());
}

bool VFS::hasNetworkFileEntries(const EntryList& entries) const
{
    for (const Entry& entry : entries) {
        if ((entry.isFile() || entry.isArchiveMountPoint() || entry.isSymLink())
            && isEntryInNetwork(entry))
            return true;
    }
    return false;
}

bool VFS::hasSambaRelativeEntries(const EntryList& entries) const
{
    const QString samba = d->sambaNetworkEntry.path();
    // An empty prefix matches every string, so without this exit any entry would count as Samba
    // while that place has no path.
    if (samba.isEmpty())
        return false;
    for (const Entry& entry : entries) {
        if (entry.path().startsWith(samba))
            return true;
    }
    return false;
}

bool VFS::isEntryInCIFSNetworkResource(const Entry& entry) const
{
    return topNetworkResourceEntry(entry).type() == Entry::CifsNetworkResourceType;
}

// Network entries count without a look at the mounts. For the others the mount flags of the local
// path decide, and a home directory mounted from a server gives false.
bool VFS::isOnNonHomeNetworkFileSystem(const Entry& entry) const
{
    if (isEntryInNetwork(entry))
        return true;
    const int types = d->mountsWatcher->mountTypes(entry.localPath(), false);
    return (types & MountsWatcher::RemoteMount) && !(types & MountsWatcher::HomeMount);
}

bool VFS::isEntryInDavsResource(const Entry& entry) const
{
    const QString local = entry.localPath();
    if (local.isEmpty())
        return false;
    return isDavsUrlScheme(urlForKioFuseLocalPath(local).scheme());
}

// The order of the tests matters: network paths, DAVS resources and redirected remote mounts are
// slow even for a home mount or with the setting for external mounts off, because those two
// exemptions are checked only afterwards.
bool VFS::isOnSlowFileSystem(const QString& path, const QString& localPath) const
{
    const VFSSettings* options = settings();
    if (!options->isNetworkSlow())
        return false;
    if (isEntryPathInNetwork(path))
        return true;
    if (isEntryInDavsResource(entry(localPath)))
        return true;
    const int types = d->mountsWatcher->mountTypes(localPath, false);
    if ((types & MountsWatcher::RemoteMount) && (types & MountsWatcher::RedirectMount))
        return true;
    if ((types & MountsWatcher::HomeMount) || !options->isNetworkExternalMountsSlow())
        return false;
    return types & MountsWatcher::RemoteMount;
}

// Cuts the path after the first section below Network resources and looks that place up: if that
// place is "Res", then "Res/docs on srv/a/b" leads to "Res/docs on srv". An entry of the CIFS type
// is its own answer, whatever its path.
Entry VFS::topNetworkResourceEntry(const Entry& entry) const
{
    if (entry.type() == Entry::CifsNetworkResourceType)
        return entry;
    const QString resources = d->networkResourcesEntry.path();
    const QString path = entry.path();
    // Demands at least one character after the slash, so Network resources itself gives a null
    // entry; the size test also keeps at() in range.
    if (!path.startsWith(resources) || path.size() <= resources.size() + 1
        || path.at(resources.size()) != QLatin1Char('/'))
        return Entry();
    const QString rest = path.mid(resources.size() + 1);
    const int slash = rest.indexOf(QLatin1Char('/'));
    const QString name = slash > 0 ? rest.left(slash) : rest;
    return d->placeBase.placeEntry(resources % QLatin1Char('/') % name);
}

// Each resource is turned into its place path by networkResourceName and compared with the entry's
// path. Entries that are no places are ruled out before the manager is asked for its list.
NetworkResource VFS::networkResource(const Entry& entry) const
{
    if (!d->networkResourcesManager || !d->placeBase.hasPlace(entry.path()))
        return NetworkResource();
    const NetworkResourceList resources = d->networkResourcesManager->networkResources();
    for (const NetworkResource& resource : resources) {
        if (d->networkResourceName(resource) == entry.path())
            return resource;
    }
    return NetworkResource();
}

QString VFS::networkResourceCifsName(const NetworkResource& resource) const
{
    return VFSPrivate::networkResourceCifsName(resource);
}

QString VFS::networkResourceCifsHost(const NetworkResource& resource) const
{
    return VFSPrivate::networkResourceCifsHost(resource);
}

Entry VFS::networkResourceEntryForSmb(const QString& text) const
{
    const QLatin1String scheme("smb:");
    if (!text.startsWith(scheme) || !d->networkResourcesManager)
        return Entry();
    const QString rest = text.mid(scheme.size());

    // The longest device wins; among equals the first one.
    NetworkResource chosen;
    const NetworkResourceList resources = d->networkResourcesManager->networkResources();
    for (const NetworkResource& resource : resources) {
        if (resource.getType() == 0 && rest.startsWith(resource.getDevice())
            && resource.getDevice().size() > chosen.getDevice().size())
            chosen = resource;
    }
    if (!chosen.isValid())
        return Entry();
    return entry(d->networkResourceName(chosen) + rest.mid(chosen.getDevice().size()));
}

NetworkPlaceV2 VFS::networkPlace(const Entry& entry) const
{
    if (entry.type() != Entry::FavoriteNetworkPlaceType || !d->networkPlacesManager)
        return NetworkPlaceV2();
    // The last section is enough to find the record, because _q_networkPlaceAdded builds the path
    // from the Network path, a slash and the name.
    const QString name = entry.lastPathSection();
    const NetworkPlaceListV2 places = d->networkPlacesManager->networkPlaces();
    for (const NetworkPlaceV2& place : places) {
        if (place.name() == name)
            return place;
    }
    return NetworkPlaceV2();
}

Entry VFS::smbShareEntry(const QString& share, const QString& host, const QString& workgroup) const
{
    // Finding the share fills a pending host place; a pending workgroup two
    // levels up is not filled, so its shares are not found.
    return d->placeBase.placeEntry(d->sambaNetworkEntry.path() % QLatin1Char('/') % workgroup
                                   % QLatin1Char('/') % host % QLatin1Char('/') % share);
}

namespace {

// The '/'-separated part of a Samba entry's path: 1 the workgroup, 2 the host.
QString sambaPathPart(const QString& path, const QString& sambaPath, int index)
{
    if (sambaPath.isEmpty() || !path.startsWith(sambaPath))
        return QString();
    // The indexes 1 and 2 fit a Samba place path of one section: "Smb/WG/SRV/docs" gives "WG" and
    // "SRV". value() returns an empty string where the path is too short, so a workgroup's own
    // entry has no host.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.value(index);
}

} // namespace

QString VFS::smbWorkgroup(const Entry& entry) const
{
    return sambaPathPart(entry.path(), d->sambaNetworkEntry.path(), 1);
}

QString VFS::smbHost(const Entry& entry) const
{
    return sambaPathPart(entry.path(), d->sambaNetworkEntry.path(), 2);
}

} // namespace Marlin
