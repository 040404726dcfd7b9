#pragma once

#include "cifskernel.h"

#include <QByteArray>
#include <QMap>
#include <QObject>

#include <deque>

class QSocketNotifier;

namespace MarlinTest {

// A kernel for the test build of the SMB watcher service, set up through
// the environment:
//   MARLIN_SCRIPTED_CIFS_ROOT     the folder (and everything below it) that
//                                 counts as a cifs mount;
//   MARLIN_SCRIPTED_CIFS_ERRNO    when set, the notify request fails with
//                                 this errno;
//   MARLIN_SCRIPTED_CIFS_CONTROL  a FIFO of commands, one a line, paths and
//                                 names in hexadecimal; a path names the
//                                 watch of the folder found there now:
//                                   event PATH ACTION NAME  queue a change
//                                   fail PATH               the next read fails
//                                   log FILE                log to FILE from now on
//   MARLIN_SCRIPTED_CIFS_LOG      a file to which "cifs? PATH" is appended
//                                 for every mount check, "notify PATH" for
//                                 every registration and "closed PATH" when
//                                 the service has closed it.
// Changes reach the service as the real kernel's do: one count on the
// watch's eventfd for each queued record. Like the real request, the notify
// request refuses a descriptor opened with O_PATH or without read access
// (EBADF).
class ScriptedCifsKernel : public QObject, public Marlin::CifsKernel
{
    Q_OBJECT
public:
    ScriptedCifsKernel();
    ~ScriptedCifsKernel() override;

    bool isCifsMount(int fd) override;
    int requestNotify(int dirFd, Marlin::CifsNotifyRequest* request) override;
    int readEvent(int notifyFd, Marlin::CifsNotifyEvent* event) override;

private:
    struct Watch
    {
        QByteArray path;    // where the folder was when it was registered
        int folderFd = -1;  // the kernel's own reference to the folder
        int kernelEnd = -1; // the other end of the service's notifyFd
        int eventFd = -1;   // the kernel's own reference to the eventfd
        QSocketNotifier* hangup = nullptr;
        // Queued records; false stands for a read that fails.
        std::deque<std::pair<bool, Marlin::CifsNotifyEvent>> queue;
    };

    void readControl();
    void command(const QByteArray& line);
    void release(int notifyFd);
    void log(const QByteArray& line);

    QByteArray m_root;
    int m_errno = 0;
    int m_control = -1;
    QByteArray m_pending;
    QByteArray m_logPath;
    QMap<int, Watch> m_watches; // by the service's notifyFd
};

} // namespace MarlinTest
