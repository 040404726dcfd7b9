/*
 * Declares the D-Bus side of the archive mounts manager: slots that forward to it and signals
 * relayed from it.
 */
#pragma once

#include "clients/archivemount.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class ArchiveMountsManager;
class Service;

// The "kavolinux.FileManager.ArchiveMountsManager" interface.
class ArchiveMountsManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.ArchiveMountsManager")
public:
    ArchiveMountsManagerAdaptor(ArchiveMountsManager* manager, Service* service);

Q_SIGNALS:
    // Must keep the same name and parameter types as the manager's signal, or the relay finds
    // nothing to connect.
    void mountAdded(QString path, QString mountPath, bool readOnly);
    void mountRemoved(QString path);

public Q_SLOTS:
    Marlin::ArchiveMounts mounts();
    QString mount(const QString& path, bool readOnly);
    bool unmount(const QString& path);
    bool commit(const QString& path);

private:
    ArchiveMountsManager* const m_manager;
    Service* const m_service;
};

} // namespace Marlin
