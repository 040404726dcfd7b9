/*
 * Keeps the list of network resources that the kernel's mount table shows for the real user, and
 * signals what differs between two scans. Changes of /proc/mounts and of the watched drive folders
 * start the same timer, whose timeout runs rescan(). A scan builds a fresh list, stores it, emits
 * the removals before the additions and last drops the watches it no longer needs.
 * networkResources() returns the stored list and reads nothing itself.
 */
#include "networkresourcesmanager.h"

#include "cifsmountfilter.h"
#include "vfs.h"
#include "vfssettings.h"

#include <KDirWatch>
#include <KUser>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <mntent.h>
#include <stdio.h>

#include <vector>

namespace Marlin {

namespace {

// getmntent_r cuts a line at the buffer's end: long option strings would
// lose their later options ("uid", "user_id").
const int lineBufferSize = 65536;

QString fromLocal(const char* text)
{
    return text ? QString::fromLocal8Bit(text) : QString();
}

// rescan() passes type 0 for a CIFS share, 1 for a redirected drive and 2 for a VORN mount.
NetworkResource resource(const char* device, const QString& mountPoint, int type)
{
    NetworkResource result;
    result.device = fromLocal(device);
    result.mountPoint = mountPoint;
    result.type = type;
    return result;
}

} // namespace

class NetworkResourcesManagerPrivate
{
public:
    explicit NetworkResourcesManagerPrivate(NetworkResourcesManager* owner)
        : q(owner), user(KUser::UseRealUserID)
    {
    }

    CifsMountFilter cifsFilter() const;

    NetworkResourcesManager* const q;
    KUser user;
    NetworkResourceList resources;
    // Timer and watch are created only for a valid user and stay null otherwise.
    QTimer* rescanTimer = nullptr;
    KDirWatch* dirWatch = nullptr;
    // The folders that hold a watch since the last scan, each listed once.
    QStringList watchedDirs;
};

// Built anew for every scan from the settings as they are then. The groups are looked up only when
// the filter by group is on.
CifsMountFilter NetworkResourcesManagerPrivate::cifsFilter() const
{
    const VFSSettings* settings = VFS::settings();
    CifsMountFilter filter;
    filter.byUid = settings->filterCIFSByUid();
    filter.byUidAndGid = settings->filterCIFSByUidAndGid();
    filter.byUsername = settings->filterCIFSByUsername();
    filter.userId = uint(user.userId().nativeId());
    filter.loginName = user.loginName();
    if (filter.byUidAndGid) {
        const QList<KUserGroup> groups = user.groups();
        for (const KUserGroup& group : groups)
            filter.groupIds.append(uint(group.groupId().nativeId()));
    }
    return filter;
}

NetworkResourcesManager::NetworkResourcesManager(QObject* parent)
    : QObject(parent), d(new NetworkResourcesManagerPrivate(this))
{
    if (!d->user.isValid())
        return;
    d->rescanTimer = new QTimer(this);
    // A start while the timer runs begins the second anew, so a burst of changes ends in one scan:
    // changes at 0, 300 and 800 ms give a scan at 1800 ms.
    d->rescanTimer->setSingleShot(true);
    d->rescanTimer->setInterval(1000);
    connect(d->rescanTimer, &QTimer::timeout, this, &NetworkResourcesManager::rescan);

    d->dirWatch = new KDirWatch(this);
    connect(d->dirWatch, &KDirWatch::dirty, d->rescanTimer, qOverload<>(&QTimer::start));

    auto* mounts = new QFile(QStringLiteral("/proc/mounts"), this);
    if (mounts->open(QIODevice::ReadOnly)) {
        // The kernel reports a changed mount table as an exceptional condition, not as readable
        // data, hence the Exception type.
        auto* notifier = new QSocketNotifier(mounts->handle(), QSocketNotifier::Exception, this);
        connect(notifier, &QSocketNotifier::activated, d->rescanTimer, qOverload<>(&QTimer::start));
        // Nobody outside can be connected yet, so the first resources are learned from
        // networkResources(), not from signals.
        rescan();
    }
}

NetworkResourcesManager::~NetworkResourcesManager()
{
    delete d;
}

NetworkResourceList NetworkResourcesManager::networkResources() const
{
    return d->resources;
}

void NetworkResourcesManager::rescan()
{
    // If the table cannot be opened, the old list stays and nothing is signalled.
    FILE* table = ::setmntent("/proc/mounts", "r");
    if (!table)
        return;
    // Kept as bytes, to be compared with the raw mount folder. The closing slash keeps out
    // siblings such as "vorn2".
    const QByteArray vornPrefix =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        + "/vorn/";
    const CifsMountFilter filter = d->cifsFilter();
    const uint userId = filter.userId;

    NetworkResourceList found;
    QStringList watched;
    std::vector<char> buffer(lineBufferSize);
    struct mntent entry;
    // The strings in entry point into buffer and are overwritten by the next call, so whatever is
    // kept has to be copied first.
    while (::getmntent_r(table, &entry, buffer.data(), int(buffer.size()))) {
        const QByteArray type(entry.mnt_type);
        if (type == "cifs") {
            if (filter.lists(fromLocal(entry.mnt_opts)))
                found.append(resource(entry.mnt_fsname, fromLocal(entry.mnt_dir), 0));
        } else if (type == "fuse.xrdp-chansrv") {
            // A mount without a readable "user_id", or with that of another user, is passed over.
            uint owner = 0;
            if (!CifsMountFilter::parseNumber(
                    CifsMountFilter::optionValue(fromLocal(entry.mnt_opts), QStringLiteral("user_id")),
                    &owner)
                || owner != userId)
                continue;
            const QString mountPoint = fromLocal(entry.mnt_dir);
            // One watch per folder: KDirWatch counts every addDir, and
            // removeDir takes back one.
            if (!watched.contains(mountPoint)) {
                if (!d->watchedDirs.contains(mountPoint))
                    d->dirWatch->addDir(mountPoint);
                watched.append(mountPoint);
            }
            // Each folder below the mount is one resource. A mount without folders adds none but
            // is watched all the same, so a drive that appears later starts a scan.
            const QStringList drives = QDir(mountPoint).entryList(
                QDir::AllDirs | QDir::NoDotAndDotDot, QDir::NoSort);
            for (const QString& drive : drives)
                found.append(resource(entry.mnt_fsname, QStringLiteral("%1/%2").arg(mountPoint, drive), 1));
        } else if (type == "fuse") {
            if (qstrncmp(entry.mnt_dir, vornPrefix.constData(), uint(vornPrefix.size())) == 0)
                found.append(resource(entry.mnt_fsname, fromLocal(entry.mnt_dir), 2));
        }
    }
    ::endmntent(table);

    // The new list is stored before the signals go out, so a slot that asks for the resources gets
    // the new state.
    const NetworkResourceList old = d->resources;
    d->resources = found;
    // Positional: from the first difference on, all old ones go and all
    // new ones come.
    int same = 0;
    // With A, B, C before and A, C now, the loop stops at 1: B and C are reported removed, then C
    // is reported added.
    while (same < old.size() && same < found.size() && old.at(same) == found.at(same))
        ++same;
    for (int i = same; i < old.size(); ++i)
        Q_EMIT networkResourceRemoved(old.at(i));
    for (int i = same; i < found.size(); ++i)
        Q_EMIT networkResourceAdded(found.at(i));

    // A folder found again keeps its watch; only those whose mount is gone lose it.
    for (const QString& dir : qAsConst(d->watchedDirs)) {
        if (!watched.contains(dir))
            d->dirWatch->removeDir(dir);
    }
    d->watchedDirs = watched;
}

} // namespace Marlin
