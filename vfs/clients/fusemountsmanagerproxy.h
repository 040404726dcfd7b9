#pragma once

#include "marlinvfs_export.h"
#include "stringmaps.h"

#include <QObject>
#include <QWeakPointer>

namespace Marlin {

class FuseMountsManagerProxyPrivate;
class VFSServiceInterface;

// Client of the VFS service's registry of FUSE mounts made by the mount
// jobs. Nothing is cached and nothing is relayed: every call asks the service.
class MARLINVFS_EXPORT FuseMountsManagerProxy : public QObject
{
    Q_OBJECT
public:
    FuseMountsManagerProxy(QWeakPointer<VFSServiceInterface> interface, QObject* parent = nullptr);
    ~FuseMountsManagerProxy() override;

    // The service's answer, a refusal included, is not passed on.
    void addMount(const QString& url, const QString& localPath);
    // Mount key to local folder; empty when the service cannot be asked.
    StringMap mounts();

private:
    FuseMountsManagerProxyPrivate* const d;
};

} // namespace Marlin
