#pragma once

#include "storagedeviceinfo.h"
#include "storageplace.h"

#include <QDBusContext>
#include <QObject>
#include <QVariant>

namespace Marlin {

class StoragePlacesManagerPrivate;

// The storage devices of the session as Solid reports them: floppy and
// optical drives, file-system and encrypted volumes and MTP players, with
// their mount, unmount and eject operations. Mounting and the others are
// answered over D-Bus only when Solid reports the outcome, or after a
// time-out. Exported at "/StoragePlacesManager".
class StoragePlacesManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    // One answer of the kernel's quota query, limits in 1024-byte blocks.
    struct QuotaAnswer
    {
        bool answered = false;
        bool hasLimits = false;
        quint64 hardLimitBlocks = 0;
        quint64 softLimitBlocks = 0;
        bool hasSpace = false;
        quint64 spaceBytes = 0;
    };

    explicit StoragePlacesManager(QObject* parent);
    ~StoragePlacesManager() override;

    // Lists the devices on the first call and follows Solid from then on.
    StoragePlaceList availableStoragePlaces();
    // True when Solid took the request; the caller's reply is then delayed.
    // On refusal an error has been sent instead.
    bool mountStoragePlace(const Marlin::StoragePlace& place);
    bool unmountStoragePlace(const Marlin::StoragePlace& place);
    bool ejectStoragePlaceDevice(const Marlin::StoragePlace& place);
    StorageDeviceInfo storageDeviceInfo(const Marlin::StoragePlace& place);
    // Whether a caller still waits for its delayed answer: the service must
    // not end before it has answered.
    bool hasPendingRequests() const;

    // Solid's reports of the three operations. Public so that a recorded
    // report can be replayed; a report without a pending request is ignored.
    void mountDone(int errorType, const QVariant& errorData, const QString& udi);
    void unmountDone(int errorType, const QVariant& errorData, const QString& udi);
    void ejectDone(int errorType, const QVariant& errorData, const QString& udi);

    // The message of a failed operation.
    static QString solidErrorText(int errorType, const QVariant& errorData);
    // Merges the user's and the group's quota into the information. A limit
    // of 0 means no limit: the non-zero one is taken, the smaller when both
    // are set.
    static void mergeQuota(StorageDeviceInfo& info, const QuotaAnswer& user,
                           const QuotaAnswer& group);

Q_SIGNALS:
    void storagePlaceUpdated(Marlin::StoragePlace place);
    void storagePlaceAdded(Marlin::StoragePlace place);
    void storagePlaceRemoved(Marlin::StoragePlace place);

private:
    friend class StoragePlacesManagerPrivate;
    void slotDeviceAdded(const QString& udi);
    void slotDeviceRemoved(const QString& udi);
    void slotAccessibilityChanged(bool accessible, const QString& udi);

    StoragePlacesManagerPrivate* const d;
};

} // namespace Marlin
