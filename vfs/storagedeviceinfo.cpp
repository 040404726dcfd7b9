#include "storagedeviceinfo.h"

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
    argument >> product >> mtpHandle >> bus >> blockDevice >> isVolume >> mountPath >> fsType
        >> reserved >> blockSizeText >> label >> uuid >> size >> freeBytes >> hasQuota
        >> quotaHardLimit >> quotaSoftLimit >> quotaUsage;
    argument.endStructure();
}

QDBusArgument& operator<<(QDBusArgument& argument, const StorageDeviceInfo& info)
{
    info.toDBusArgument(argument);
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StorageDeviceInfo& info)
{
    info.fromDBusArgument(argument);
    return argument;
}

} // namespace Marlin
