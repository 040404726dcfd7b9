#pragma once

#include "clients/archivemount.h"
#include "marlinvfs_export.h"

#include <QObject>
#include <QWeakPointer>

namespace Marlin {

class ArchiveMountsManagerProxyPrivate;
class VFSServiceInterface;

// Client of the VFS service's archive mounts. The list of mounted archives is
// fetched once and then kept current by the service's signals. The proxy
// counts the references this process holds on each archive: the first one
// mounts an archive that is mounted nowhere, the last one of the process that
// mounted it unmounts it.
class MARLINVFS_EXPORT ArchiveMountsManagerProxy : public QObject
{
    Q_OBJECT
public:
    ArchiveMountsManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                              QObject* parent = nullptr);
    ~ArchiveMountsManagerProxy() override;

    ArchiveMounts mounts();
    // The mount folder of exactly that archive path; empty when not mounted.
    QString mountPath(const QString& path);
    // Maps a path inside a mounted archive to the path in its mount folder;
    // other paths come back unchanged.
    QString resolveLocalPath(const QString& path);

    // Takes one reference and returns the count: 1 when this call mounted the
    // archive, 2 for a first reference to an archive mounted before, 0 when
    // mounting failed.
    int refMountPath(const QString& path);
    // Drops one reference and returns the count left; the last one unmounts
    // and stays counted when the unmount fails.
    int unrefMountPath(const QString& path);
    // Writes the changes made in a writable mount back into the archive.
    bool commit(const QString& path);
    // The service refused the archive as encrypted.
    bool encryptedArchivesCacheContainsPath(const QString& path) const;

    // The mount folder, mounting when needed; empty on failure.
    QString mount(const QString& path);
    bool unmount(const QString& path);

Q_SIGNALS:
    void mountAdded(QString path, QString mountPath);
    void mountRemoved(QString path);

public Q_SLOTS:
    void slotMountAdded(QString path, QString mountPath, bool readOnly);
    void slotMountRemoved(QString path);

private:
    ArchiveMountsManagerProxyPrivate* const d;
};

} // namespace Marlin
