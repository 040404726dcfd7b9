#pragma once

#include "entry.h"
#include "mounting/job.h"
#include "marlinvfs_export.h"

#include <QSharedPointer>

class QTimer;

namespace Marlin {

class Authenticator;

// Brings a Samba place up to date before it is shown: rescans the network, a
// workgroup or a host (after a login check), or gives a share its local
// path. Finishes once the places tree has taken the result in, on the end
// signal that names this job's own place; 30 s without one is a failure.
class MARLINVFS_EXPORT UpdateSmbEntryJob : public Job
{
    Q_OBJECT
public:
    UpdateSmbEntryJob(QSharedPointer<Authenticator> authenticator, const Entry& smbEntry,
                      QObject* parent = nullptr);

    void start() override;
    Entry smbEntry() const;

    // How long start() waits for the end signal, in ms; 30000 unless set
    // before start().
    void setWaitLimit(int msec);

private Q_SLOTS:
    void updateWorkgroupsFinished();
    void updateWorkgroupFinished();
    void updateHostFinished();
    void checkJobFinished(Marlin::Job* job);

private:
    void startWaiting();
    void endWaiting();

    const Entry m_entry;
    QSharedPointer<Authenticator> m_authenticator;
    QTimer* m_timer = nullptr;
    int m_waitLimit = 30000;
    bool m_ending = false;
};

} // namespace Marlin
