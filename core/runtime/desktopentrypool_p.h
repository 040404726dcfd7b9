#pragma once

#include "marlincore_export.h"

#include "wrenuidesktopentry.h"

#include <QObject>

namespace Marlin {

class DesktopEntryPoolPrivate;

// Keeps the desktop files parsed in the last few seconds, so that a folder
// full of launchers parses each file once per burst of lookups and again
// only when the file changes. For the thread that made the pool.
class MARLINCORE_EXPORT DesktopEntryPool : public QObject
{
    Q_OBJECT
public:
    static DesktopEntryPool* ptr();

    // Records are dropped at the first expiry tick after they are older
    // than expiryInterval milliseconds; the process's pool keeps them 5 s.
    explicit DesktopEntryPool(int expiryInterval = 5000);
    ~DesktopEntryPool() override;

    // The parsed desktop file at path; an invalid entry for a missing file.
    WrenUIDesktopEntry desktopEntryForPath(const QString& path);

public Q_SLOTS:
    void clearDesktopEntries();

private:
    Q_DISABLE_COPY(DesktopEntryPool)
    DesktopEntryPoolPrivate* const d;
};

} // namespace Marlin
