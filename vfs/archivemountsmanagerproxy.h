#pragma once

#include "archivemount.h"
#include "marlinvfs_export.h"

#include <QObject>
#include <QWeakPointer>

class QDBusInterface;

namespace Marlin {

class ArchiveMountsManagerProxyPrivate;

// Client of the VFS service's archive mounts manager. The list of mounted
// archives is fetched once and then kept current by the service's signals;
// it is read from pool threads as well, so it is guarded.
class MARLINVFS_EXPORT ArchiveMountsManagerProxy : public QObject
{
    Q_OBJECT
public:
    ArchiveMountsManagerProxy(QWeakPointer<QDBusInterface> interface, QObject* parent = nullptr);
    ~ArchiveMountsManagerProxy() override;

    ArchiveMounts mounts();
    // The mount folder of exactly that archive path; empty when not mounted.
    QString mountPath(const QString& path);
    // Maps a path inside a mounted archive to the path in its mount folder.
    QString resolveLocalPath(const QString& path);

Q_SIGNALS:
    void mountAdded(const QString& path, const QString& mountPath);
    void mountRemoved(const QString& path);

public Q_SLOTS:
    void slotMountAdded(const QString& path, const QString& mountPath, bool readOnly);
    void slotMountRemoved(const QString& path);

private:
    ArchiveMountsManagerProxyPrivate* const d;
};

} // namespace Marlin
