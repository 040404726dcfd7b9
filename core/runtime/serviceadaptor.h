#pragma once

#include "marlincore_export.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

// Exports "capture" on a service object; its parent must be a Service.
class MARLINCORE_EXPORT ServiceAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.Service")
public:
    explicit ServiceAdaptor(QObject* parent);

public Q_SLOTS:
    void capture();
};

} // namespace Marlin
