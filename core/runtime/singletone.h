#pragma once

#include "marlincore_export.h"

#include <atomic>

namespace Marlin {

// Base of the process-wide singletons that hold outside resources. Each one
// registers itself with the SingletoneReleaser on construction and is
// released (not deleted) once when the process ends; its ptr() keeps
// returning the released object afterwards.
class MARLINCORE_EXPORT Singletone
{
public:
    Singletone();
    virtual ~Singletone();

    // Gives up the singleton's resources.
    virtual void release() = 0;
    // Runs release() and marks the singleton as freed.
    virtual void free();

    bool isFreed() const;

private:
    Singletone(const Singletone&) = delete;
    Singletone& operator=(const Singletone&) = delete;

    // Read by workers of derived singletons on other threads.
    std::atomic<bool> freed;
};

} // namespace Marlin
