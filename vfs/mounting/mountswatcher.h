#pragma once

#include "marlinvfs_export.h"

#include <QObject>

#include <sys/types.h>

namespace Marlin {

class MountsWatcherPrivate;

// Classifies the mounted file systems of the process's mount namespace by
// device number and keeps the classification current. Queries may come
// from any thread.
class MARLINVFS_EXPORT MountsWatcher : public QObject
{
    Q_OBJECT
public:
    enum MountClass {
        RemoteMount = 0x1,
        HomeMount = 0x2,
        CifsMount = 0x4,
        RedirectMount = 0x8,
    };

    explicit MountsWatcher(QObject* parent = nullptr);
    ~MountsWatcher() override;

    // Reads the mount table once and follows its changes from then on.
    void start();

    // The MountClass flags of the file system that holds the path: 0, 1, 5
    // (CIFS elsewhere), 7 (CIFS at the home folder) or 9 (redirected drive).
    int mountTypes(const QString& path, bool followSymlinks) const;
    // The same for a file system's device number, without a look at a path.
    int mountTypes(dev_t device) const;
    bool isReadOnly(dev_t device) const;
    bool isCIFS(dev_t device) const;

public Q_SLOTS:
    void scanMounts();

private:
    Q_DISABLE_COPY(MountsWatcher)
    MountsWatcherPrivate* const d;
    friend class MountsWatcherPrivate;
};

} // namespace Marlin
