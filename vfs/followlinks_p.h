#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace Marlin {

// fstatat following links, as opening the name would. The kernel walks an
// interrupted lookup again (the mount table changed meanwhile, anywhere on
// the machine) without forgetting the links it counted, so a chain longer
// than half its limit of 40 may fail with ELOOP once. A real loop fails on
// every attempt; a false one would need an interruption on each, which a
// machine busy mounting (containers, FUSE, tests) brings about more often
// than a few attempts allow. Only a loop pays for the attempts.
inline int statFollowingLinks(int dirFd, const char* name, struct stat* st)
{
    constexpr int attempts = 64;
    int result = -1;
    for (int i = 0; i < attempts; ++i) {
        result = ::fstatat(dirFd, name, st, 0);
        if (result == 0 || errno != ELOOP)
            break;
    }
    return result;
}

} // namespace Marlin
