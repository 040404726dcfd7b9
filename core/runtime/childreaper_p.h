#pragma once

#include <sys/types.h>

namespace Marlin {

// Collects the exit status of programs started as our own children and
// then left alone, so none stays a zombie. One thread serves them all; it
// starts with the first child.
class ChildReaper
{
public:
    static void watch(pid_t pid);
};

} // namespace Marlin
