/*
 * Picks the update job by the kind of entry, testing for SMB first, and wires up its end before
 * starting it. The lambda remembers the kind and uses it to cast the finished job back to the type
 * that was built.
 */
#include "places/startplaceupdatejob.h"

#include "places/guiauthenticator.h"
#include "mounting/updatenetworkplacejob.h"
#include "mounting/updatesmbentryjob.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

namespace Marlin {

Job* startPlaceUpdateJob(const Entry& entry, QWidget* widget, QObject* jobParent,
                         std::function<void(const Entry&)> done)
{
    const bool smb = entry.isSambaPlace();
    if (!smb && !entry.isFavoriteNetworkPlace())
        return nullptr;
    QSharedPointer<Authenticator> authenticator(new GuiAuthenticator(widget));
    Job* job = smb ? static_cast<Job*>(new UpdateSmbEntryJob(authenticator, entry, jobParent))
                   : new UpdateNetworkPlaceJob(authenticator, entry, jobParent);
    // The widget may be gone when the job ends; the QPointer then reads null and the box opens
    // without a parent.
    QPointer<QWidget> boxParent(widget);
    // The job is also the context object, so deleting it early drops the connection, and neither
    // the box nor done follows.
    QObject::connect(job, &Job::finished, job, [smb, boxParent, done](Job* finished) {
        if (finished->error() != 0) {
            QMessageBox::warning(boxParent,
                                 QCoreApplication::translate("Marlin::PlaceUpdateJob", "Error"),
                                 finished->errorString(), QMessageBox::Ok);
            return;
        }
        if (done)
            done(smb ? static_cast<UpdateSmbEntryJob*>(finished)->smbEntry()
                     : static_cast<UpdateNetworkPlaceJob*>(finished)->netPlaceEntry());
    });
    job->start();
    return job;
}

} // namespace Marlin
