#pragma once

#include <QDBusContext>
#include <QObject>

namespace Marlin {

// The storage devices of the session and their mount, unmount and eject
// operations.
// Exported at "/StoragePlacesManager"; it has no D-Bus members yet, so every call
// gets the bus's unknown-method error.
class StoragePlacesManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit StoragePlacesManager(QObject* parent);
    ~StoragePlacesManager() override;
};

} // namespace Marlin
