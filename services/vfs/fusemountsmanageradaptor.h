/*
 * Declares the D-Bus adaptor for the FUSE mount registry; it has no signals of its own, so clients
 * call mounts for the current map.
 */
#pragma once

#include "stringmaps.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class FuseMountsManager;
class Service;

// The "kavolinux.FileManager.FuseMountsManager" interface.
class FuseMountsManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.FuseMountsManager")
public:
    FuseMountsManagerAdaptor(FuseMountsManager* manager, Service* service);

public Q_SLOTS:
    Marlin::StringMap mounts();
    void addMount(const QString& url, const QString& localPath);

private:
    // Also the QObject parent, which deletes this adaptor.
    FuseMountsManager* const m_manager;
    Service* const m_service;
};

} // namespace Marlin
