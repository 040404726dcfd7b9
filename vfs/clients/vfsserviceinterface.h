#pragma once

#include "marlinvfs_export.h"

#include <QDBusAbstractInterface>
#include <QSharedPointer>

namespace Marlin {

// Client interface of one object of the VFS service. Unlike QDBusInterface
// it does not introspect the object when it is made, so building it sends
// nothing to the service and does not wait for it; remote signals are
// subscribed by name and D-Bus signature through connectSignal().
class MARLINVFS_EXPORT VFSServiceInterface : public QDBusAbstractInterface
{
    Q_OBJECT
public:
    VFSServiceInterface(const QString& service, const QString& path, const QString& interface,
                        const QDBusConnection& connection, QObject* parent = nullptr);
    ~VFSServiceInterface() override;

    // "kavolinux.marlin.vfs".
    static QString serviceName();
    // The interface of the manager object "/<name>" of the service on the
    // session bus: "kavolinux.FileManager.<name>".
    static QSharedPointer<VFSServiceInterface> createManagerInterface(const QString& name);

    // Delivers the object's signal name with that D-Bus signature to the
    // receiver's slot (SLOT() form), also once the service is started later.
    bool connectSignal(const QString& name, const QString& signature, QObject* receiver,
                       const char* slot) const;
};

} // namespace Marlin
