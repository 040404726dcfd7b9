/*
 * Tells from the mount table whether a descriptor is on a cifs mount, and hands notification
 * requests and event reads to ioctl, whose result and errno reach the caller unchanged.
 */
#include "systemcifskernel.h"

#include <cstring>

#include <libmount.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace Marlin {

CifsKernel* CifsKernel::create()
{
    return new SystemCifsKernel;
}

bool SystemCifsKernel::isCifsMount(int fd)
{
    // Asks the descriptor, not a path, so a rename meanwhile cannot change which file is tested.
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    libmnt_table* table = mnt_new_table_from_file("/proc/self/mountinfo");
    if (!table)
        return false;
    libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
    if (!iter) {
        mnt_unref_table(table);
        return false;
    }
    bool found = false;
    libmnt_fs* fs = nullptr;
    while (!found && mnt_table_next_fs(table, iter, &fs) == 0) {
        // The same device may be listed with another type; only cifs counts.
        const char* type = mnt_fs_get_fstype(fs);
        found = mnt_fs_get_devno(fs) == st.st_dev && type && !strcmp(type, "cifs");
    }
    // The entry in fs belongs to the table, so only found may be used from here on.
    mnt_free_iter(iter);
    mnt_unref_table(table);
    return found;
}

int SystemCifsKernel::requestNotify(int dirFd, CifsNotifyRequest* request)
{
    return ioctl(dirFd, notifyRequestCode, request);
}

int SystemCifsKernel::readEvent(int notifyFd, CifsNotifyEvent* event)
{
    return ioctl(notifyFd, readEventCode, event);
}

} // namespace Marlin
