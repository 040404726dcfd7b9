/*
 * Keeps a singleton in the releaser's list from construction to destruction.
 */
#include "runtime/singletone.h"

#include "runtime/singletonereleaser.h"

namespace Marlin {

Singletone::Singletone()
    : freed(false)
{
    SingletoneReleaser::instance()->addSingletone(this);
}

Singletone::~Singletone()
{
    SingletoneReleaser::instance()->removeSingletone(this);
}

void Singletone::free()
{
    release();
    // Set last, so isFreed() is still false while release() runs.
    freed = true;
}

bool Singletone::isFreed() const
{
    return freed;
}

} // namespace Marlin
