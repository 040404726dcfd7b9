/*
 * Sorts the mounts of /proc/self/mountinfo into sets of device numbers and answers questions about
 * a path or device from them. start() watches the table and makes the first scan; scanMounts()
 * repeats it on a change, which needs a running event loop in the watcher's thread. Scans take the
 * lock for writing and queries take it for reading. Before the first scan the sets are empty, so
 * queries find nothing.
 */
#include "mounting/mountswatcher.h"
#include "mounting/mountswatcher_p.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <libmount.h>
#include <sys/stat.h>

namespace Marlin {

namespace {

const char mountInfoPath[] = "/proc/self/mountinfo";

bool isRemoteType(const char* type, const char* source)
{
    if (!type)
        return false;
    if (!qstrcmp(type, "cifs") || !qstrcmp(type, "nfs") || !qstrcmp(type, "fuse.smbnetfs")
        || !qstrcmp(type, "fuse.sshfs"))
        return true;
    // A curlftpfs mount is known by the plain type "fuse" and the first nine characters of its
    // source.
    return !qstrcmp(type, "fuse") && source && !qstrncmp(source, "curlftpfs", 9);
}

bool isRedirectType(const char* type)
{
    return type && (!qstrcmp(type, "fuse.cdrserver") || !qstrcmp(type, "fuse.xrdp-chansrv"));
}

} // namespace

// The first set that holds the device decides, and the flags are combined with "|"; each non-zero
// answer includes RemoteMount. 0 stands for a local or unknown device.
int MountDeviceSets::classify(dev_t device) const
{
    // CIFS elsewhere wins over the home folder: the same share may be
    // mounted at both.
    if (cifsDevices.contains(device))
        return MountsWatcher::CifsMount | MountsWatcher::RemoteMount;
    if (homeCifsDevices.contains(device))
        return MountsWatcher::CifsMount | MountsWatcher::HomeMount | MountsWatcher::RemoteMount;
    if (redirectDevices.contains(device))
        return MountsWatcher::RedirectMount | MountsWatcher::RemoteMount;
    if (remoteDevices.contains(device))
        return MountsWatcher::RemoteMount;
    return 0;
}

// On false *sets is left as it was, since it is cleared after both the table and the iterator
// exist.
bool MountsWatcherPrivate::readTable(const char* fileName, const QByteArray& homePath,
                                     MountDeviceSets* sets)
{
    libmnt_table* table = mnt_new_table_from_file(fileName);
    if (!table)
        return false;
    libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
    if (!iter) {
        mnt_unref_table(table);
        return false;
    }
    *sets = MountDeviceSets();
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table, iter, &fs) == 0) {
        const char* type = mnt_fs_get_fstype(fs);
        const char* source = mnt_fs_get_source(fs);
        const dev_t device = mnt_fs_get_devno(fs);
        if (isRemoteType(type, source)) {
            if (!qstrcmp(type, "cifs")) {
                if (homePath == mnt_fs_get_target(fs))
                    sets->homeCifsDevices.insert(device);
                else
                    sets->cifsDevices.insert(device);
            } else {
                sets->remoteDevices.insert(device);
            }
        } else if (isRedirectType(type)) {
            sets->redirectDevices.insert(device);
        }
        char* value = nullptr;
        size_t valueSize = 0;
        // 0 means that the option was found. One read-only mount marks the whole device, whatever
        // its other mounts say.
        if (mnt_fs_get_option(fs, "ro", &value, &valueSize) == 0)
            sets->readOnlyDevices.insert(device);
    }
    // The type and source texts belong to the table and end with it; the sets keep device numbers
    // alone.
    mnt_free_iter(iter);
    mnt_unref_table(table);
    return true;
}

MountsWatcherPrivate* MountsWatcherPrivate::get(MountsWatcher* watcher)
{
    return watcher->d;
}

MountsWatcher::MountsWatcher(QObject* parent)
    : QObject(parent)
    , d(new MountsWatcherPrivate)
{
}

MountsWatcher::~MountsWatcher()
{
    delete d;
}

void MountsWatcher::start()
{
    // The file stays open as a child of the watcher because the notifier needs its descriptor. If
    // it cannot be opened, no notifier repeats the scan below.
    auto* file = new QFile(QString::fromLatin1(mountInfoPath), this);
    if (file->open(QIODevice::ReadOnly)) {
        // The kernel flags the open table as exceptional when it changes.
        auto* notifier = new QSocketNotifier(file->handle(), QSocketNotifier::Exception, this);
        connect(notifier, &QSocketNotifier::activated, this, &MountsWatcher::scanMounts);
    }
    // Scanned after the table is opened for watching, so a change in between still raises the
    // notifier.
    scanMounts();
}

void MountsWatcher::scanMounts()
{
    QWriteLocker locker(&d->lock);
    MountDeviceSets sets;
    if (MountsWatcherPrivate::readTable(mountInfoPath, QDir::homePath().toLocal8Bit(), &sets))
        d->sets = sets;
}

int MountsWatcher::mountTypes(const QString& path, bool followSymlinks) const
{
    QReadLocker locker(&d->lock);
    const QByteArray name = path.toLocal8Bit();
    struct stat st;
    const int result = followSymlinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
    // A path that cannot be examined gives 0, the same answer as a local one.
    if (result != 0)
        return 0;
    return d->sets.classify(st.st_dev);
}

int MountsWatcher::mountTypes(dev_t device) const
{
    QReadLocker locker(&d->lock);
    return d->sets.classify(device);
}

bool MountsWatcher::isReadOnly(dev_t device) const
{
    QReadLocker locker(&d->lock);
    return d->sets.readOnlyDevices.contains(device);
}

bool MountsWatcher::isCIFS(dev_t device) const
{
    QReadLocker locker(&d->lock);
    return d->sets.cifsDevices.contains(device) || d->sets.homeCifsDevices.contains(device);
}

} // namespace Marlin
