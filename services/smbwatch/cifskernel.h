#pragma once

#include <cstdint>

namespace Marlin {

// The request that starts the kernel's change notification on a folder of a
// cifs mount, passed by address with the request code notifyRequestCode on a
// descriptor of the folder. Native byte order.
struct CifsNotifyRequest
{
    uint32_t version = 2;
    int32_t eventFd = -1;
    uint32_t completionFilter = 0x17; // file name, directory name, attributes, last write
    uint32_t watchTree = 0;
    uint32_t flags = 0x80000; // O_CLOEXEC for the returned descriptor
    uint32_t reserved = 1;
};
static_assert(sizeof(CifsNotifyRequest) == 24, "the kernel's record is 24 bytes");

// One queued change, filled by the request code readEventCode on the
// descriptor that the notify request returned.
struct CifsNotifyEvent
{
    int32_t action;
    char name[1028]; // NUL-terminated
};
static_assert(sizeof(CifsNotifyEvent) == 1032, "the kernel's record is 1032 bytes");

// The kernel services the watcher needs: whether a descriptor is a folder
// on a cifs mount, and the two requests of the kernel's cifs client. Apart
// so that a test build can script the kernel.
class CifsKernel
{
public:
    static constexpr unsigned long notifyRequestCode = 0xCF50;
    static constexpr unsigned long readEventCode = 0x7801;

    // The kernel of this program: the one it runs on, or a scripted one in
    // a test build.
    static CifsKernel* create();

    virtual ~CifsKernel() = default;

    // Whether the descriptor lies on a file system of type "cifs" of the
    // process's mount table.
    virtual bool isCifsMount(int fd) = 0;
    // The notify request on a folder descriptor: a new descriptor (0 or
    // more), or a negative value with errno set.
    virtual int requestNotify(int dirFd, CifsNotifyRequest* request) = 0;
    // Takes one queued event; negative with errno set on failure.
    virtual int readEvent(int notifyFd, CifsNotifyEvent* event) = 0;
};

} // namespace Marlin
