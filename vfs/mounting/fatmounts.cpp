#include "mounting/fatmounts.h"
#include "mounting/fatmounts_p.h"

#include "descriptor_p.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <libmount.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Marlin {

namespace {

const char mountInfoPath[] = "/proc/self/mountinfo";
const char udevDataPath[] = "/run/udev/data";

// What is known of the FUSE mounts by device, while the mounts stay as
// they were when it was learnt.
struct Known
{
    std::mutex lock;
    QHash<quint64, bool> fat;
    // The table, open for as long as the process runs: the kernel flags it
    // when the mounts change.
    int table = -1;
};

Known& known()
{
    static Known instance;
    return instance;
}

// Under the lock: forgets what is known once the mounts changed; whether
// they did.
bool forgetOnChange(Known& state)
{
    bool changed = state.table < 0;
    if (changed) {
        state.table = ::open(mountInfoPath, O_RDONLY | O_CLOEXEC);
    } else {
        struct pollfd table = {state.table, POLLPRI, 0};
        changed = ::poll(&table, 1, 0) > 0 && (table.revents & (POLLPRI | POLLERR)) != 0;
    }
    if (changed)
        state.fat.clear();
    return changed;
}

// The FUSE driver's own subtype of a mount type ("fuse.fusefat"); empty
// when it names none.
QByteArray subtypeOf(const QByteArray& type)
{
    const int dot = type.indexOf('.');
    return dot < 0 ? QByteArray() : type.mid(dot + 1);
}

bool isFuseType(const QByteArray& type)
{
    const int dot = type.indexOf('.');
    const QByteArray base = dot < 0 ? type : type.left(dot);
    return base == "fuse" || base == "fuseblk";
}

// What the block device holds, by udev's record of it, else, where the
// source is that device and may be read, by the device itself.
bool deviceHoldsFat(dev_t block, const char* source, const QByteArray& udevData)
{
    QFile record(QFile::decodeName(udevData + "/b" + QByteArray::number(::major(block)) + ':'
                                   + QByteArray::number(::minor(block))));
    if (record.open(QIODevice::ReadOnly)) {
        const QByteArray type = FatMountsPrivate::udevProperty(record.read(1 << 20), "ID_FS_TYPE");
        if (!type.isEmpty())
            return FatMountsPrivate::isFatType(type);
    }
    struct stat st;
    if (!source || source[0] != '/' || ::stat(source, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != block)
        return false;
    int ambiguous = 0;
    char* type = ::mnt_get_fstype(source, &ambiguous, nullptr);
    const bool fat = type && !ambiguous && FatMountsPrivate::isFatType(type);
    ::free(type);
    return fat;
}

} // namespace

bool FatMountsPrivate::isFatType(const QByteArray& type)
{
    return type == "vfat" || type == "msdos" || type == "exfat" || type == "fusefat";
}

QByteArray FatMountsPrivate::udevProperty(const QByteArray& record, const QByteArray& name)
{
    const QByteArray prefix = "E:" + name + '=';
    const QList<QByteArray> lines = record.split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QByteArray();
}

bool FatMountsPrivate::fuseMountIsFat(const char* table, const QByteArray& udevData, dev_t device)
{
    libmnt_table* mounts = ::mnt_new_table_from_file(table);
    if (!mounts)
        return false;
    bool fat = false;
    // The last mount of the device is the one seen.
    if (libmnt_fs* fs = ::mnt_table_find_devno(mounts, device, MNT_ITER_BACKWARD)) {
        const QByteArray type = ::mnt_fs_get_fstype(fs);
        const char* source = ::mnt_fs_get_source(fs);
        const QByteArray subtype = subtypeOf(type);
        if (!isFuseType(type)) {
            // Another mount of the device now.
        } else if (!subtype.isEmpty()) {
            fat = isFatType(subtype);
        } else if (type == "fuseblk") {
            // The mount's device is the block device it serves.
            fat = deviceHoldsFat(device, source, udevData);
        } else {
            struct stat st;
            fat = source && source[0] == '/' && ::stat(source, &st) == 0 && S_ISBLK(st.st_mode)
                && deviceHoldsFat(st.st_rdev, source, udevData);
        }
    }
    ::mnt_unref_table(mounts);
    return fat;
}

bool FatMounts::isFat(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    if (fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_SUPER_MAGIC)
        return true;
    struct stat st;
    if (fs.f_type != FUSE_SUPER_MAGIC || ::fstat(fd, &st) != 0)
        return false;
    Known& state = known();
    {
        std::lock_guard<std::mutex> lock(state.lock);
        forgetOnChange(state);
        const auto it = state.fat.constFind(quint64(st.st_dev));
        if (it != state.fat.cend())
            return *it;
    }
    // Read without the lock: a device may take a while to answer.
    const bool fat = FatMountsPrivate::fuseMountIsFat(mountInfoPath, udevDataPath, st.st_dev);
    std::lock_guard<std::mutex> lock(state.lock);
    // Learnt of mounts that changed meanwhile: asked again next time.
    if (!forgetOnChange(state))
        state.fat.insert(quint64(st.st_dev), fat);
    return fat;
}

bool FatMounts::isFat(int dirFd, const QByteArray& name, quint64 device)
{
    struct stat st;
    if (name.isEmpty() || (::fstat(dirFd, &st) == 0 && quint64(st.st_dev) == device))
        return isFat(dirFd);
    // The node is a mount point of its own: asked through itself.
    const Descriptor node(holdNode(dirFd, name.constData()));
    return node.isValid() && ::fstat(node.get(), &st) == 0 && quint64(st.st_dev) == device && isFat(node.get());
}

} // namespace Marlin
