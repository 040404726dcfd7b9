#pragma once

#include <QDBusAbstractAdaptor>

namespace Marlin {

class SmbBrowser;
class Service;

// The interface of the SmbBrowser object.
class SmbBrowserAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.SmbBrowser")
public:
    SmbBrowserAdaptor(SmbBrowser* manager, Service* service);
};

} // namespace Marlin
