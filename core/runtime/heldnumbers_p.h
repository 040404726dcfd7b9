#pragma once

#include "descriptor_p.h"
#include "marlincore_export.h"

#include <QHash>

#include <mutex>

#include <sys/vfs.h>

namespace Marlin {

// What a job checks by device and inode must keep its number while the job
// checks it. A FUSE file system may give a folder or a file a new inode
// number once the kernel forgets it (sshfs does), which would read as
// another item in its place: there, the job holds the item (a descriptor of
// no access, kept open), which keeps its number. All holds of the process
// together take half the soft limit of open files at most, as of the first
// hold; past it an item goes unheld, and a new number it gets is refused as
// a change.

// One item held, within the process's budget.
class MARLINCORE_EXPORT HeldNumber
{
public:
    HeldNumber() = default;
    ~HeldNumber() { release(); }
    HeldNumber(const HeldNumber&) = delete;
    HeldNumber& operator=(const HeldNumber&) = delete;

    // Holds fd, which it takes (opened with O_PATH: an open file of a FUSE
    // file system may keep a handle on its server too), in place of what
    // it held; closes it when the budget is spent.
    void hold(int fd);
    void release();
    bool isHeld() const { return m_fd >= 0; }

    // Whether a file system of this type (statfs's f_type) keeps the
    // numbers of its items only while they are held.
    static bool isNeeded(__fsword_t type);

private:
    int m_fd = -1;
};

// The items one job holds, on the file systems that need it, each known by
// statfs once per device: a local disk costs no call more. Shared by the
// job's threads.
class MARLINCORE_EXPORT HeldNumbers
{
public:
    HeldNumbers() = default;
    ~HeldNumbers();
    HeldNumbers(const HeldNumbers&) = delete;
    HeldNumbers& operator=(const HeldNumbers&) = delete;

    // Holds the folder open at fd, on device, where device's file system
    // needs it.
    void holdFolder(quint64 device, int fd);
    // Takes fd (opened with O_PATH, on device): held where device's file
    // system needs it, closed otherwise.
    void hold(quint64 device, int fd);
    // False only when device's file system is known to need no hold:
    // nothing there is worth opening for one.
    bool mayNeed(quint64 device) const;

private:
    // Under the lock; fd, on device, is looked at the first time.
    bool isNeeded(quint64 device, int fd);
    // Under the lock: holds fd within the budget, or closes it.
    void keep(int fd);

    mutable std::mutex m_lock;
    QHash<quint64, bool> m_needed;
    Descriptors m_held;
};

} // namespace Marlin
