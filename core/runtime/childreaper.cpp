/*
 * Reaps child processes from one detached thread that polls a process descriptor for each child.
 * watch() opens the descriptor, queues it under the mutex and signals an event descriptor; the
 * thread then moves the queue into its own list and polls that too. If either kind of descriptor
 * cannot be had, each child gets a waiting thread instead.
 */
#include "runtime/childreaper_p.h"

#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Marlin {

namespace {

struct Watched
{
    pid_t pid;
    // Becomes readable when the process exits; -1 marks a child that is done and about to leave
    // the list.
    int pidFd;
};

// The mutex guards the queue. wakeFd is set before the thread starts and does not change
// afterwards, so it is read without the lock.
struct ReaperState
{
    std::mutex mutex;
    std::vector<Watched> added;
    int wakeFd = -1;
};

ReaperState* state()
{
    // Never freed: the thread may outlive every static destructor.
    static ReaperState* s = [] {
        auto* created = new ReaperState;
        created->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (created->wakeFd >= 0) {
            std::thread([created] {
                std::vector<Watched> children;
                std::vector<pollfd> fds;
                for (;;) {
                    // Slot 0 is the wake descriptor, so slot i belongs to children[i - 1].
                    fds.assign(1, pollfd{created->wakeFd, POLLIN, 0});
                    for (const Watched& child : children)
                        fds.push_back(pollfd{child.pidFd, POLLIN, 0});
                    // A signal can interrupt the wait; the list is then rebuilt and polled again.
                    if (::poll(fds.data(), fds.size(), -1) < 0)
                        continue;
                    if (fds[0].revents & POLLIN) {
                        // Reading resets the counter, and must come before the queue is taken: a
                        // child queued later brings a new wake-up.
                        eventfd_t value;
                        ::eventfd_read(created->wakeFd, &value);
                        std::lock_guard<std::mutex> lock(created->mutex);
                        children.insert(children.end(), created->added.begin(),
                                        created->added.end());
                        created->added.clear();
                    }
                    // Children just taken from the queue sit behind the polled ones, so the
                    // indexes still match, and the bound leaves them for the next round.
                    for (size_t i = 1; i < fds.size(); ++i) {
                        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                            continue;
                        const Watched& child = children[i - 1];
                        ::waitpid(child.pid, nullptr, WNOHANG);
                        ::close(child.pidFd);
                        children[i - 1].pidFd = -1;
                    }
                    std::vector<Watched> left;
                    for (const Watched& child : children) {
                        if (child.pidFd >= 0)
                            left.push_back(child);
                    }
                    children.swap(left);
                }
            }).detach();
        }
        return created;
    }();
    return s;
}

} // namespace

void ChildReaper::watch(pid_t pid)
{
    // The pid must be a child nobody has waited for yet. One that has already exited still works,
    // as its descriptor is readable at once.
    const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    ReaperState* s = pidFd >= 0 ? state() : nullptr;
    if (!s || s->wakeFd < 0) {
        // Without process descriptors one waiting thread per child.
        if (pidFd >= 0)
            ::close(pidFd);
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return;
    }
    {
        // Queued before the wake-up is sent, so the thread finds the entry when it looks.
        std::lock_guard<std::mutex> lock(s->mutex);
        s->added.push_back(Watched{pid, pidFd});
    }
    ::eventfd_write(s->wakeFd, 1);
}

} // namespace Marlin
