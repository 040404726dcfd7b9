#include "smbbrowseradaptor.h"

#include "smbbrowser.h"

namespace Marlin {

SmbBrowserAdaptor::SmbBrowserAdaptor(SmbBrowser* manager, Service* service)
    : QDBusAbstractAdaptor(manager)
{
    Q_UNUSED(service)
    setAutoRelaySignals(true);
}

} // namespace Marlin
