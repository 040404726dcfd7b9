/*
 * Sends the details of a storage device over D-Bus as one flat structure and reads them back.
 */
#include "storagedeviceinfo.h"

#include "recordoperators_p.h"

#include <QDBusArgument>

namespace Marlin {

void StorageDeviceInfo::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << product << mtpHandle << bus << blockDevice << isVolume << mountPath << fsType
             << reserved << blockSizeText << label << uuid << size << freeBytes << hasQuota
             << quotaHardLimit << quotaSoftLimit << quotaUsage;
    argument.endStructure();
}

void StorageDeviceInfo::fromDBusArgument(const QDBusArgument& argument)
{
    argument.beginStructure();
    // The fields carry no names, so this order and these types must match toDBusArgument()
    // exactly. hasQuotaUsage is not in the message and keeps the value it had.
    argument >> product >> mtpHandle >> bus >> blockDevice >> isVolume >> mountPath >> fsType
        >> reserved >> blockSizeText >> label >> uuid >> size >> freeBytes >> hasQuota
        >> quotaHardLimit >> quotaSoftLimit >> quotaUsage;
    argument.endStructure();
}

MARLIN_RECORD_DBUS_OPERATORS(StorageDeviceInfo)

} // namespace Marlin
