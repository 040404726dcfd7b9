// Whether entries lie in the network part of the namespace or on slow file
// systems.

#include "vfs.h"
#include "vfs_p.h"

#include "kiofusemountsmanagerproxy.h"
#include "mountswatcher.h"
#include "vfssettings.h"

#include <QUrl>

namespace Marlin {

namespace {

// The place's own path, or a path below it.
bool liesInPlace(const QString& path, const Entry& place)
{
    const QString placePath = place.path();
    if (placePath.isEmpty() || !path.startsWith(placePath))
        return false;
    return path.size() == placePath.size() || path.at(placePath.size()) == QLatin1Char('/');
}

} // namespace

bool VFS::isEntryPathInNetwork(const QString& path) const
{
    // Every place path is empty while the network is disabled.
    for (const Entry* place : {&d->sambaNetworkEntry, &d->smbNetworkEntry, &d->ftpNetworkEntry,
                               &d->sftpNetworkEntry, &d->networkEntry, &d->davsNetworkEntry}) {
        if (liesInPlace(path, *place))
            return true;
    }
    return false;
}

bool VFS::isEntryInDavsResource(const Entry& entry) const
{
    const QString local = entry.localPath();
    if (local.isEmpty())
        return false;
    return isDavsUrlScheme(urlForKioFuseLocalPath(local).scheme());
}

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

QUrl VFS::urlForKioFuseLocalPath(const QString& localPath) const
{
    // Read once: the mount root does not move while the process runs.
    static const QString mountRoot = settings()->kioFuseMountPath();
    // An unset root would send every path to the service.
    if (mountRoot.isEmpty() || !localPath.startsWith(mountRoot))
        return QUrl();
    const QString url = d->kioFuseMountsManager->urlForLocalPath(localPath);
    if (url.isEmpty())
        return QUrl();
    return QUrl(url, QUrl::TolerantMode);
}

} // namespace Marlin
