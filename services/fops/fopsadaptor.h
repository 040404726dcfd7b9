#pragma once

#include "entrylist.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class FOpsService;

// The "kavolinux.FileManager.FileOperation" interface of "/".
class FOpsAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.FileOperation")
public:
    explicit FOpsAdaptor(FOpsService* service);

Q_SIGNALS:
    // Unnamed, as the clients know it.
    void operationFinished(const QString&, int, const Marlin::EntryList&);

public Q_SLOTS:
    qulonglong actualTrashSize();
    int operationProgress(const QString& stamp);

private:
    FOpsService* const m_service;
};

} // namespace Marlin
