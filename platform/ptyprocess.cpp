#include "ptyprocess.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <csignal>
#include <pty.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

namespace WrenSu {

namespace {

// How often a blocked read looks whether the program has ended: its
// background children may keep the terminal open after it.
const int pollSlice = 50;

} // namespace

PtyProcess::PtyProcess() = default;

PtyProcess::~PtyProcess()
{
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
    closeTerminal();
}

void PtyProcess::closeTerminal()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int PtyProcess::exec(const QByteArray& command, const QList<QByteArray>& arguments)
{
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
    closeTerminal();

    // Everything the child needs is made before the fork.
    std::vector<QByteArray> storage;
    storage.push_back(command);
    for (const QByteArray& argument : arguments)
        storage.push_back(argument);
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    // A pipe closed on exec tells whether exec worked.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(report[0]);
        // The program may live on as a daemon: none of the caller's files
        // go with it.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvp(argv[0], argv.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    // Nor does the terminal go to the caller's later children.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    m_fd = master;
    m_pid = pid;
    m_reaped = false;
    if (got > 0) {
        reap(true);
        closeTerminal();
        return -1;
    }
    return 0;
}

bool PtyProcess::reap(bool block)
{
    if (m_reaped)
        return true;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return false;
    m_reaped = true;
    m_status = got == m_pid ? status : -1;
    return true;
}

QByteArray PtyProcess::readAll(bool block, int msecs, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    if (m_fd < 0)
        return QByteArray();
    QElapsedTimer clock;
    clock.start();
    QByteArray result;
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, block && result.isEmpty() ? pollSlice : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && (p.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0) {
                result.append(buffer, int(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            // EIO: every slave side is closed.
            return result;
        }
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR)))
            return result;
        if (!result.isEmpty() || !block)
            return result;
        // Nothing yet: the program may have ended while a child of its own
        // holds the terminal.
        if (reap(false))
            return readAll(false);
        if (msecs >= 0 && clock.elapsed() >= msecs) {
            if (timedOut)
                *timedOut = true;
            return result;
        }
    }
}

int PtyProcess::WaitSlave()
{
    QElapsedTimer clock;
    clock.start();
    while (m_fd >= 0 && clock.elapsed() < 30000) {
        termios settings;
        if (::tcgetattr(m_fd, &settings) != 0)
            return -1;
        if (!(settings.c_lflag & ECHO))
            return 0;
        if (reap(false))
            return -1;
        ::usleep(10000);
    }
    return -1;
}

int PtyProcess::fd() const
{
    return m_fd;
}

pid_t PtyProcess::pid() const
{
    return m_pid;
}

int PtyProcess::waitForChild()
{
    if (m_pid < 0)
        return -1;
    reap(true);
    if (m_status >= 0 && WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    return -1;
}

void PtyProcess::kill(int signal)
{
    if (!m_reaped)
        ::kill(m_pid, signal);
}

} // namespace WrenSu
