#pragma once

#include "mounting/job.h"
#include "marlinvfs_export.h"
#include "storageplace.h"

#include <QSharedPointer>

class QDBusPendingCallWatcher;

namespace Marlin {

class StoragePlaceJobPrivate;
class VFSServiceInterface;

// Sends one request about a storage device to the VFS service without
// blocking and finishes when the service answers: code 0 on success, 2 with
// the service's message when it refused or failed, 1 when there was no
// service interface.
class MARLINVFS_EXPORT StoragePlaceJob : public Job
{
    Q_OBJECT
public:
    StoragePlaceJob(const StoragePlace& place,
                    QSharedPointer<VFSServiceInterface> storagePlacesManager, QObject* parent);
    ~StoragePlaceJob() override;

protected:
    // Calls method with the record, or finishes at once with code 1 and
    // noInterfaceText.
    void sendRequest(const QString& method, const QString& noInterfaceText);

protected Q_SLOTS:
    void callFinishedSlot(QDBusPendingCallWatcher* call);

private:
    StoragePlaceJobPrivate* const d;
};

} // namespace Marlin
