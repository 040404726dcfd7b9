// Conversions between entries and the URL texts that leave or enter the
// system: "marlin:" place URLs, network URLs, URL lists for the clipboard and
// drag and drop, and the remote URLs of kio-fuse paths.

#include "vfs.h"
#include "vfs_p.h"

#include "fileurls.h"
#include "clients/kiofusemountsmanagerproxy.h"
#include "smburl.h"
#include "standardpaths.h"
#include "vfssettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <cstdlib>

namespace Marlin {

namespace {

const QLatin1String marlinScheme("marlin:");

} // namespace

QString VFSPrivate::customUrl(const Entry& entry) const
{
    // Fixed words, so that the well-known places have one URL in every
    // language; other places are named by their translated paths.
    switch (entry.type()) {
    case Entry::ComputerPlaceType:
        return QStringLiteral("marlin:Computer");
    case Entry::HomeDirPlaceType:
        return QStringLiteral("marlin:Home");
    case Entry::TrashDirPlaceType:
        return QStringLiteral("marlin:Trash");
    case Entry::DesktopDirPlaceType:
        return QStringLiteral("marlin:Desktop");
    default:
        break;
    }
    if (!documentsEntry.isNull() && entry.path() == documentsEntry.path())
        return QStringLiteral("marlin:Documents");
    switch (entry.type()) {
    case Entry::FileSystemRootPlaceType:
        return QStringLiteral("marlin:FileSystem");
    case Entry::NetworkPlaceType:
        return QStringLiteral("marlin:Network");
    case Entry::FavoriteNetworkPlaceType:
        return QLatin1String("marlin:Network/") + entry.path().section(QLatin1Char('/'), 1, 1);
    case Entry::FavoritesPlaceType:
        return QStringLiteral("marlin:Favorites");
    case Entry::StorageDevicesPlaceType:
        return QStringLiteral("marlin:StorageDevices");
    default:
        return marlinScheme + entry.path();
    }
}

QString VFS::placeUrl(const Entry& entry) const
{
    return d->customUrl(entry);
}

Entry VFS::toCustomUrl(const Entry& entry) const
{
    if (!entry.isFuseUrl())
        return Entry();
    return Entry(entry.path(), QString(), Entry::CustomUrlType);
}

Entry VFS::createEntryForUrl(const QString& url, const QString& localPath) const
{
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme();

    Entry place;
    int type = Entry::NullType;
    QString name;
    if (scheme == QLatin1String("smb")) {
        place = d->smbNetworkEntry;
        type = Entry::SmbServerPlaceType;
        name = SmbUrl(url).host();
    } else {
        if (isDavsUrlScheme(scheme)) {
            place = d->davsNetworkEntry;
            type = Entry::DavsSharePlaceType;
        } else if (scheme == QLatin1String("ftp")) {
            place = d->ftpNetworkEntry;
            type = Entry::FtpSharePlaceType;
        } else if (scheme == QLatin1String("sftp")) {
            place = d->sftpNetworkEntry;
            type = Entry::SFtpSharePlaceType;
        } else {
            return Entry();
        }
        // Path, query and password take no part in the name. The port does,
        // as it does in the mount folder's name: two servers on one host are
        // two places, not one place showing the first one's files.
        const QString user = parsed.userName(QUrl::FullyDecoded);
        if (!user.isEmpty())
            name = user + QLatin1Char('@');
        name += parsed.host(QUrl::FullyDecoded);
        if (!name.isEmpty() && parsed.port() != -1)
            name += QLatin1Char(':') + QString::number(parsed.port());
        // An SFTP account's home folder and its root are two mounts, so two
        // places; "~" ends the home's name, as it ends its folder's.
        if (!name.isEmpty() && scheme == QLatin1String("sftp")
            && parsed.path(QUrl::FullyDecoded).startsWith(QLatin1String("/~")))
            name += QLatin1Char('~');
    }
    // Without the network places the name would pass for an absolute path
    // and hide the folder of that name; without a server there is nothing
    // to name.
    if (place.isNull() || name.isEmpty())
        return Entry();
    return Entry(place.path() % QLatin1Char('/') % name, localPath, type);
}

QString VFS::getOriginalUrlForNetworkEntry(const Entry& entry) const
{
    const QString path = entry.path();

    if (!isEntryInNetwork(entry)) {
        const Entry top = topNetworkResourceEntry(entry);
        if (top.type() == Entry::CifsNetworkResourceType) {
            const QString device = networkResource(top).getDevice();
            // A resource that the service no longer lists has no address.
            if (device.isEmpty())
                return QString();
            return QLatin1String("smb:") + device + path.midRef(top.path().size());
        }
    }
    if (entry.type() == Entry::NetworkPlaceType)
        return QString();
    if (entry.type() == Entry::SambaNetworkPlaceType)
        return QStringLiteral("smb:/");

    const QString networkPath = d->networkEntry.path();
    if (liesInPlace(path, networkPath)) {
        const QString rest = path.mid(networkPath.size() + 1);
        const int slash = rest.indexOf(QLatin1Char('/'));
        const QString name = slash < 0 ? rest : rest.left(slash);
        const QString tail = slash < 0 ? QStringLiteral("/") : rest.mid(slash + 1);
        const Entry place = d->placeBase.placeEntry(networkPath % QLatin1Char('/') % name);
        if (place.isNull())
            return QString();
        const QString url = networkPlace(place).url();
        if (url.isEmpty())
            return QString();
        return withoutPassword(url) % QLatin1Char('/') % tail;
    }

    const QString ftpPath = d->ftpNetworkEntry.path();
    if (liesInPlace(path, ftpPath))
        return QLatin1String("ftp:/") + path.midRef(ftpPath.size());
    const QString sftpPath = d->sftpNetworkEntry.path();
    if (liesInPlace(path, sftpPath)) {
        // A place of a home folder: its name ends in "~".
        const QString rest = path.mid(sftpPath.size() + 1);
        const int slash = rest.indexOf(QLatin1Char('/'));
        const QString name = slash < 0 ? rest : rest.left(slash);
        if (name.size() > 1 && name.endsWith(QLatin1Char('~')))
            return QLatin1String("sftp://") % name.chopped(1) % QLatin1String("/~/")
                % (slash < 0 ? QString() : rest.mid(slash + 1));
        return QLatin1String("sftp:/") + path.midRef(sftpPath.size());
    }

    const QString sambaPath = d->sambaNetworkEntry.path();
    const QString smbPath = d->smbNetworkEntry.path();
    const bool samba = liesInPlace(path, sambaPath);
    if (samba || liesInPlace(path, smbPath)) {
        QString rest = path.mid((samba ? sambaPath : smbPath).size() + 1);
        // The next part up to '/', taken off the rest; a null text when none
        // is left.
        const auto takePart = [&rest]() {
            if (rest.isEmpty())
                return QString();
            const int slash = rest.indexOf(QLatin1Char('/'));
            const QString part = slash < 0 ? rest : rest.left(slash);
            rest = slash < 0 ? QString() : rest.mid(slash + 1);
            return part;
        };
        SmbUrl url{QString()};
        if (samba) {
            const QString workgroup = takePart();
            if (!workgroup.isNull())
                url.setWorkgroup(workgroup);
        }
        const QString host = takePart();
        if (!host.isNull())
            url.setHost(host);
        const QString share = takePart();
        if (!share.isNull())
            url.setShare(share);
        if (!rest.isEmpty())
            url.setTailPath(rest);
        return url.toString();
    }
    return QString();
}

QUrl VFS::networkPlaceUrl(const Entry& entry) const
{
    const QString prefix = d->networkEntry.path() + QLatin1Char('/');
    const QString path = entry.path();
    if (!path.startsWith(prefix))
        return QUrl();
    const QString rest = path.mid(prefix.size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? rest : rest.left(slash);
    const QString tail = slash < 0 ? QString() : rest.mid(slash + 1);
    if (d->placeBase.placeEntry(prefix + name).type() != Entry::FavoriteNetworkPlaceType)
        return QUrl();
    return QUrl(placeUrl(d->networkEntry) % QLatin1Char('/') % name % QLatin1Char('/') % tail,
                QUrl::TolerantMode);
}

EntryList VFS::entriesFromUrls(const QList<QUrl>& urls) const
{
    EntryList entries;
    for (const QUrl& url : urls) {
        if (!isLocalFileUrl(url)) {
            entries.append(entry(url.toString()));
            continue;
        }
        // Names are bytes: decoded through the locale codec, a name that is
        // not UTF-8 leads back to its file. A path that no file can have
        // gives the null entry.
        const QString local = localPathFromFileUrl(url);
        entries.append(local.isNull() ? Entry() : entry(local));
    }
    return entries;
}

QString VFSPrivate::realFilePath(const QString& path)
{
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

QString VFSPrivate::urlListLocalPath(const QString& localPath, const QString& realDesktopPath)
{
    const QString absolute = QFileInfo(localPath).absoluteFilePath();
    if (absolute.isEmpty())
        return absolute;
    if (absolute == QLatin1String("/") || realDesktopPath == QLatin1String("/"))
        return absolute;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();

    QString path;
    for (int i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        path += QLatin1Char('/') + parts.at(i);
        // Below the desktop folder everything stays as it is, links included.
        if (path == realDesktopPath) {
            for (int j = i + 1; j < parts.size(); ++j)
                path += QLatin1Char('/') + parts.at(j);
            return path;
        }
        const QFileInfo info(path);
        if (!info.isSymLink()) {
            if (!last && !info.isDir())
                return QString();
            continue;
        }

        // Follow the chain of links to its end, or to a link seen before.
        QSet<QString> visited{path};
        QString target = info.symLinkTarget();
        bool cycle = false;
        for (;;) {
            const QFileInfo next(target);
            if (!next.isSymLink())
                break;
            if (visited.contains(target)) {
                cycle = true;
                break;
            }
            visited.insert(target);
            target = next.symLinkTarget();
        }
        if (cycle)
            return last ? target : QString();
        if (last)
            return target == realDesktopPath ? target : path;
        if (!QFileInfo(target).isDir())
            return QString();
        path = target;
    }
    return path;
}

QList<QUrl> VFS::urlsFromEntries(const EntryList& entries) const
{
    QList<QUrl> urls;
    if (entries.isEmpty())
        return urls;
    const QString realDesktopPath = VFSPrivate::realFilePath(StandardPaths::desktopDirPath());
    for (const Entry& entry : entries) {
        const QString local = entry.localPath();
        // A URL entry goes as its own URL: in the "marlin" scheme it would
        // read back as nothing.
        if (local.isEmpty() && (entry.isCustomUrl() || entry.isFuseUrl())) {
            urls.append(QUrl(entry.path(), QUrl::TolerantMode));
            continue;
        }
        if (local.isEmpty() || entry.isTrashDirPlace()) {
            // Set as a path, so that a ':', '?' or '#' in a place name stays
            // part of the path.
            QUrl url;
            url.setScheme(QStringLiteral("marlin"));
            url.setPath(entry.path(), QUrl::DecodedMode);
            urls.append(url);
            continue;
        }
        const QString path = VFSPrivate::urlListLocalPath(local, realDesktopPath);
        if (!path.isEmpty())
            urls.append(fileUrlFromLocalPath(path));
    }
    return urls;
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

bool VFS::isDavsUrlScheme(const QString& scheme)
{
    return scheme == QLatin1String("davs") || scheme == QLatin1String("webdavs");
}

} // namespace Marlin
