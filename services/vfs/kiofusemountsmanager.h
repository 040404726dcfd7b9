#pragma once

#include <QDBusContext>
#include <QObject>

namespace Marlin {

class KioFuseMountsManagerPrivate;

// The kio-fuse daemon through which WebDAV locations are mounted, shared by
// every client of the service: started on demand on the kio-fuse mount
// folder, asked for the remote URL of a path below it, and unmounted when
// the service ends if the service started it.
// Exported at "/KioFuseMountsManager".
class KioFuseMountsManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit KioFuseMountsManager(QObject* parent);
    ~KioFuseMountsManager() override;

    // True when a kio-fuse is mounted on the folder and answers on the
    // session bus.
    bool startKioFuse();
    // The remote URL of a path inside the mount folder; empty on failure.
    QString urlForLocalPath(const QString& localPath);

private:
    friend class KioFuseMountsManagerPrivate;
    KioFuseMountsManagerPrivate* const d;
};

} // namespace Marlin
