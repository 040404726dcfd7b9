#pragma once

#include "marlincore_export.h"

#include <functional>

namespace Marlin {

// Runs a number of independent jobs on the calling thread and on whichever
// threads of the global pool are idle at the call. The caller takes jobs
// itself until none is left, so it never waits for a job that no thread
// has started: a pool busy with slow listings only makes the call serial.
class MARLINCORE_EXPORT WorkShare
{
public:
    // job(0) .. job(count - 1), each once; returns when all have run.
    static void run(int count, const std::function<void(int)>& job);
    // How many parts a large piece of work is worth splitting into.
    static int parts();
};

} // namespace Marlin
