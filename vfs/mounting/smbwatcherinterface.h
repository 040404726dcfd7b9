#pragma once

#include "mounting/diritemchange.h"

#include <QDBusAbstractInterface>

namespace Marlin {

// The SMB watcher service's interface on the system bus. Declares the
// service's signals so that they can be connected without introspecting
// (and without starting) the service.
class SmbWatcherInterface : public QDBusAbstractInterface
{
    Q_OBJECT
public:
    static const char* serviceName();

    SmbWatcherInterface(const QDBusConnection& connection, QObject* parent);
    ~SmbWatcherInterface() override;

Q_SIGNALS:
    void dirChanges(const QByteArray& path, const QList<Marlin::DirItemChange>& changes);
    void dirReset(const QByteArray& path);
};

} // namespace Marlin
