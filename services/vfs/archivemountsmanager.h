#pragma once

#include <QDBusContext>
#include <QObject>

namespace Marlin {

// The archives mounted as folders for every process of the session.
// Exported at "/ArchiveMountsManager"; it has no D-Bus members yet, so every call
// gets the bus's unknown-method error.
class ArchiveMountsManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit ArchiveMountsManager(QObject* parent);
    ~ArchiveMountsManager() override;
};

} // namespace Marlin
