#pragma once

#include <QDBusAbstractAdaptor>

namespace Marlin {

class ArchiveMountsManager;
class Service;

// The interface of the ArchiveMountsManager object.
class ArchiveMountsManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.ArchiveMountsManager")
public:
    ArchiveMountsManagerAdaptor(ArchiveMountsManager* manager, Service* service);
};

} // namespace Marlin
