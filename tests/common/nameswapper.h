#pragma once

// A child process, as another user, that swaps two names of a folder that
// user may write with renameat2(RENAME_EXCHANGE), over and over while told
// to run, or once after a delay, as a hostile user sharing the folder
// would. Shared memory carries the orders and the count; the child makes
// nothing but system calls. For tests that run as root.

#include <QByteArray>

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <grp.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace MarlinTest {

class NameSwapper
{
public:
    // As the user and group of that number ("nobody" and "nogroup").
    explicit NameSwapper(uid_t user = 65534)
        : m_user(user)
    {
        void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        m_shared = new (memory) Shared;
        m_pid = ::fork();
        if (m_pid == 0)
            childLoop();
    }
    ~NameSwapper()
    {
        if (m_pid > 0) {
            order(Quit);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_shared)
            ::munmap(m_shared, sizeof(Shared));
    }
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;

    bool isValid() const { return m_shared && m_pid > 0; }

    // Swaps a and b from now on, as fast as it can; or, with a delay in
    // microseconds, once after it.
    bool start(const QByteArray& a, const QByteArray& b, int delay = -1)
    {
        if (a.size() >= PATH_MAX || b.size() >= PATH_MAX)
            return false;
        std::memcpy(m_shared->a, a.constData(), size_t(a.size()) + 1);
        std::memcpy(m_shared->b, b.constData(), size_t(b.size()) + 1);
        m_shared->delay = delay;
        order(Run);
        return waitFor(Run);
    }
    // The swaps made since the start, while it runs.
    long swapsSoFar() const
    {
        const long swaps = m_shared->swaps.load();
        return swaps < 0 ? -swaps - 1 : swaps;
    }
    // Stops after the swap under way; the number of swaps made.
    long stop()
    {
        order(Idle);
        waitFor(Idle);
        const long swaps = m_shared->swaps.exchange(0);
        return swaps < 0 ? -swaps - 1 : swaps;
    }

private:
    enum { Idle, Run, Quit };
    struct Shared
    {
        std::atomic<int> order{Idle};
        std::atomic<int> state{Idle};
        std::atomic<long> swaps{0};
        int delay = -1;
        char a[PATH_MAX];
        char b[PATH_MAX];
    };

    static long futex(std::atomic<int>* word, int operation, int value)
    {
        return ::syscall(SYS_futex, reinterpret_cast<int*>(word), operation, value, nullptr, nullptr, 0);
    }

    void order(int what)
    {
        m_shared->order.store(what);
        futex(&m_shared->order, FUTEX_WAKE, INT_MAX);
    }

    bool waitFor(int state)
    {
        for (;;) {
            const int now = m_shared->state.load();
            if (now == state)
                return true;
            futex(&m_shared->state, FUTEX_WAIT, now);
        }
    }

    [[noreturn]] void childLoop()
    {
        // Never outlives the test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const gid_t group = m_user;
        if (::setgroups(1, &group) != 0 || ::setresgid(m_user, m_user, m_user) != 0
            || ::setresuid(m_user, m_user, m_user) != 0)
            ::_exit(1);
        Shared* shared = m_shared;
        for (;;) {
            const int order = shared->order.load();
            if (shared->state.load() != order) {
                shared->state.store(order);
                futex(&shared->state, FUTEX_WAKE, INT_MAX);
            }
            if (order == Quit)
                ::_exit(0);
            if (order == Idle || (shared->delay >= 0 && shared->swaps.load() < 0)) {
                futex(&shared->order, FUTEX_WAIT, order);
                continue;
            }
            if (shared->delay >= 0) {
                // The one swap of a timed attack, then nothing until the
                // next order.
                const struct timespec delay = {0, long(shared->delay) * 1000};
                ::nanosleep(&delay, nullptr);
                const bool swapped = ::renameat2(AT_FDCWD, shared->a, AT_FDCWD, shared->b, RENAME_EXCHANGE) == 0;
                shared->swaps.store(swapped ? -2 : -1);
                continue;
            }
            if (::renameat2(AT_FDCWD, shared->a, AT_FDCWD, shared->b, RENAME_EXCHANGE) == 0)
                shared->swaps.fetch_add(1);
        }
    }

    const uid_t m_user;
    Shared* m_shared = nullptr;
    pid_t m_pid = -1;
};

} // namespace MarlinTest
