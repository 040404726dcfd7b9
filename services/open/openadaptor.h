#pragma once

#include "entry.h"
#include "entrylist.h"

#include <QDBusAbstractAdaptor>
#include <QVariantMap>

namespace Marlin {

class OpenObject;
class Service;

// The "kavolinux.FileManager.Open" interface of "/Open". Every method holds
// the service's unload lock while it runs, also across the boxes and
// dialogs it shows.
class OpenAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.Open")
public:
    OpenAdaptor(OpenObject* object, Service* service);

public Q_SLOTS:
    void open(const Marlin::EntryList& entryList, const QVariantMap& data);
    void open(const Marlin::EntryList& entryList);
    bool canOpen(const Marlin::Entry& entry);

private:
    OpenObject* const m_object;
    Service* const m_service;
};

} // namespace Marlin
