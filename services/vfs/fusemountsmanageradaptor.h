#pragma once

#include <QDBusAbstractAdaptor>

namespace Marlin {

class FuseMountsManager;
class Service;

// The interface of the FuseMountsManager object.
class FuseMountsManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.FuseMountsManager")
public:
    FuseMountsManagerAdaptor(FuseMountsManager* manager, Service* service);
};

} // namespace Marlin
