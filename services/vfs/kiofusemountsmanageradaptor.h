/*
 * Declares the D-Bus adaptor through which clients start kio-fuse and ask for remote URLs.
 */
#pragma once

#include <QDBusAbstractAdaptor>

namespace Marlin {

class KioFuseMountsManager;
class Service;

// The interface of the KioFuseMountsManager object.
class KioFuseMountsManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.KioFuseMountsManager")
public:
    KioFuseMountsManagerAdaptor(KioFuseMountsManager* manager, Service* service);

public Q_SLOTS:
    // A missing program reaches the caller as a D-Bus error, a daemon not ready in time as false.
    bool startKioFuse();
    QString urlForLocalPath(const QString& localPath);

private:
    KioFuseMountsManager* const m_manager;
    Service* const m_service;
};

} // namespace Marlin
