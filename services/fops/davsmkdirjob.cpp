/*
 * Creates the folder with a single MKCOL: both outcomes end the job, so the base's iteration never
 * comes back for a second step. The folder has to be set before the start, since a later call
 * changes nothing.
 */
#include "davsmkdirjob.h"

#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Marlin {

DavsMkDirJob::DavsMkDirJob(const QSharedPointer<Authenticator>& authenticator, QObject* parent)
    : DavsFOpsJob(authenticator, parent)
{
}

void DavsMkDirJob::setNewFolder(const Entry& folder)
{
    if (isIdle())
        m_newFolder = folder;
}

QString DavsMkDirJob::title() const
{
    return tr("Creating folder \"%1\"").arg(m_newFolder.lastPathSection());
}

void DavsMkDirJob::doNextIteration()
{
    Q_EMIT updateLabelText(tr("Waiting answer from %1").arg(displayUrl()));
    // itemUrl() takes only the name and puts it under the destination, so a folder from elsewhere
    // would be created in the wrong place.
    if (!isInDestination(m_newFolder)) {
        reportFatalThenFinish(tr("Error of create \"%1\"").arg(itemDisplayName(m_newFolder, true)));
        return;
    }
    sendCustom(QNetworkRequest(itemUrl(m_newFolder, true)), "MKCOL", QByteArray(),
               [this](QNetworkReply*, int status) {
                   if (status == 201 && QDir(m_newFolder.localPath()).exists()) {
                       finish();
                       return;
                   }
                   reportFatalThenFinish(
                       tr("Error of create \"%1\"").arg(itemDisplayName(m_newFolder, true)));
               });
}

} // namespace Marlin
