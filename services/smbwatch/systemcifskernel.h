#pragma once

#include "cifskernel.h"

namespace Marlin {

// The kernel the program runs on.
class SystemCifsKernel : public CifsKernel
{
public:
    bool isCifsMount(int fd) override;
    int requestNotify(int dirFd, CifsNotifyRequest* request) override;
    int readEvent(int notifyFd, CifsNotifyEvent* event) override;
};

} // namespace Marlin
