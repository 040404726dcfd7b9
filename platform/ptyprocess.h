#pragma once

#include "wrenplatform_export.h"

#include <QByteArray>
#include <QList>

#include <sys/types.h>

namespace WrenSu {

// Runs a program in a new pseudo-terminal, so that a caller can read the
// questions it asks on its terminal and type the answers. The program
// starts with SIGHUP ignored: a daemon that leads the terminal's session
// and goes to the background must not take the hang-up of its process group
// down with it (ssh under sshfs keeps an ignored SIGHUP).
class WRENPLATFORM_EXPORT PtyProcess
{
public:
    PtyProcess();
    ~PtyProcess();

    // Starts the program (found on PATH) with the arguments; a program that
    // was started before and has not been waited for is killed first.
    // 0 when it started, -1 otherwise (the program not found included).
    int exec(const QByteArray& command, const QList<QByteArray>& arguments);

    // Everything the program has written to the terminal. With block true
    // it waits until there is something, up to msecs (no limit when
    // negative; *timedOut then tells). An empty result once the program has
    // ended or closed the terminal.
    QByteArray readAll(bool block, int msecs = -1, bool* timedOut = nullptr);

    // Waits until the program reads the terminal without echo, as password
    // prompts do: 0 then, -1 when the program ended or did not get there in
    // 30 seconds.
    int WaitSlave();

    // The terminal's master side, for answers written with write(2).
    int fd() const;
    pid_t pid() const;

    // Waits for the program to end: its exit code, or -1 when a signal
    // ended it or there is no program.
    int waitForChild();

    // Sends the signal to the program, when it has not been waited for.
    void kill(int signal);

private:
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    bool reap(bool block);
    void closeTerminal();

    int m_fd = -1;
    pid_t m_pid = -1;
    bool m_reaped = true;
    int m_status = 0;
};

} // namespace WrenSu
