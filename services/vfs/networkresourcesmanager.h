#pragma once

#include "networkresource.h"

#include <QDBusContext>
#include <QObject>

namespace Marlin {

class NetworkResourcesManagerPrivate;

// The network resources mounted for the user by other means: CIFS shares,
// drives redirected into a remote-desktop session by xrdp and VORN mounts,
// read from the kernel's mount table and kept current.
// Exported at "/NetworkResourcesManager".
class NetworkResourcesManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit NetworkResourcesManager(QObject* parent);
    ~NetworkResourcesManager() override;

    NetworkResourceList networkResources() const;

Q_SIGNALS:
    void networkResourceAdded(Marlin::NetworkResource networkResource);
    void networkResourceRemoved(Marlin::NetworkResource networkResource);

public Q_SLOTS:
    // Reads the mount table and reports what changed since the last scan.
    void rescan();

private:
    friend class NetworkResourcesManagerPrivate;
    NetworkResourcesManagerPrivate* const d;
};

} // namespace Marlin
