#pragma once

#include "marlinvfs_export.h"

#include <QObject>
#include <QWeakPointer>

namespace Marlin {

class KioFuseMountsManagerProxyPrivate;
class VFSServiceInterface;

// Client of the VFS service's kio-fuse manager.
class MARLINVFS_EXPORT KioFuseMountsManagerProxy : public QObject
{
    Q_OBJECT
public:
    KioFuseMountsManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                              QObject* parent = nullptr);
    ~KioFuseMountsManagerProxy() override;

    // True when kio-fuse is mounted and, if this call started it, answers on
    // its socket. The service's error text is not passed on.
    bool startKioFuse();
    // The remote URL of a path inside the kio-fuse mount; empty on failure.
    QString urlForLocalPath(const QString& localPath);

private:
    KioFuseMountsManagerProxyPrivate* const d;
};

} // namespace Marlin
