#pragma once

#include <QString>

#include <sys/statfs.h>
#include <sys/types.h>

namespace Marlin {

// The folders the items of a run work in, each opened once per run: an
// item's calls name its files relative to them instead of walking the
// whole path each time. Kept per thread; the item runner drops them
// whenever it waits, so a folder replaced between runs is opened anew.
class OpenFolders
{
public:
    struct Folder
    {
        int fd = -1;
        dev_t device = 0;
        __fsword_t type = 0;
        // A file asked for with mode asked was made with mode made here
        // (the umask, or a default ACL, applies); asked is -1 until seen.
        mode_t asked = mode_t(-1);
        mode_t made = 0;
        // O_TMPFILE failed here.
        bool noTmpFile = false;
        // Whether the mount is read-only, -1 until asked.
        int readOnly = -1;
    };

    // The folder at path, opened; null when it cannot be.
    static Folder* get(const QString& path);
    static void forget(const QString& path);
    // "/proc/self/fd" opened, or -1: the way to give an unnamed file a name.
    static int descriptors();
    // Closes every folder of the calling thread.
    static void clear();
};

} // namespace Marlin
