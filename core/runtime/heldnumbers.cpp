/*
 * Keeps descriptors open on items of FUSE file systems, so that the numbers a job compares stay
 * the same while it runs. HeldNumber holds one item and HeldNumbers a growing set for one job, but
 * both draw on the same process-wide count. A descriptor that is handed over ends up either held
 * or closed. HeldNumbers asks the file system's type once per device and answers from its table
 * afterwards, under its lock.
 */
#include "runtime/heldnumbers_p.h"

#include <atomic>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Marlin {

namespace {

constexpr __fsword_t fuseSuperMagic = 0x65735546;

// The descriptors held in the process.
std::atomic<long> heldTotal{0};

// What the process may hold: half the soft limit of open files as of the
// first hold, the rest left for the work.
long heldLimit()
{
    // Worked out once, on the first call: a soft limit of 1024 gives 512 places, and a later
    // change of the limit is not seen. When the limit cannot be read there are no places, so
    // nothing is held.
    static const long limit = [] {
        struct rlimit files;
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
            return 0L;
        return files.rlim_cur == RLIM_INFINITY ? 1L << 20 : long(files.rlim_cur / 2);
    }();
    return limit;
}

// A place in the budget for one more descriptor.
bool reserve()
{
    // The count before the addition decides: with 512 places, the 512th hold sees 511 and passes,
    // the next sees 512 and is taken off again. Adding first keeps two threads from both getting
    // the last place.
    if (heldTotal.fetch_add(1, std::memory_order_relaxed) < heldLimit())
        return true;
    heldTotal.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

} // namespace

bool HeldNumber::isNeeded(__fsword_t type)
{
    return type == fuseSuperMagic;
}

void HeldNumber::hold(int fd)
{
    // Giving up the old item first frees its place, so a replacement can succeed even with the
    // budget full.
    release();
    if (fd < 0)
        return;
    if (!reserve()) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

void HeldNumber::release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    heldTotal.fetch_sub(1, std::memory_order_relaxed);
}

HeldNumbers::~HeldNumbers()
{
    // Each descriptor in m_held took one place in keep(), so its size is what goes back to the
    // budget.
    heldTotal.fetch_sub(m_held.fds().size(), std::memory_order_relaxed);
}

bool HeldNumbers::isNeeded(quint64 device, int fd)
{
    const auto it = m_needed.constFind(device);
    if (it != m_needed.cend())
        return *it;
    // A failed look is not stored: the device stays unknown, and a later call with a usable
    // descriptor can still settle it.
    struct statfs fs;
    if (fd < 0 || ::fstatfs(fd, &fs) != 0)
        return false;
    const bool needed = HeldNumber::isNeeded(fs.f_type);
    m_needed.insert(device, needed);
    return needed;
}

void HeldNumbers::keep(int fd)
{
    if (fd < 0)
        return;
    if (!reserve()) {
        ::close(fd);
        return;
    }
    m_held.append(fd);
}

void HeldNumbers::holdFolder(quint64 device, int fd)
{
    // Taken here because isNeeded() and keep() do not lock, and the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_lock);
    if (isNeeded(device, fd))
        keep(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

void HeldNumbers::hold(quint64 device, int fd)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (isNeeded(device, fd))
        keep(fd);
    else if (fd >= 0)
        ::close(fd);
}

bool HeldNumbers::mayNeed(quint64 device) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_needed.constFind(device);
    return it == m_needed.cend() || *it;
}

} // namespace Marlin
