#pragma once

#include "marlincore_export.h"
#include "runtime/serviceinterfacesingletone.h"

#include <QObject>

#include <memory>

namespace Marlin {

class DesktopPrivate;
class Entry;

// Client of the file manager window program's desktop service.
class MARLINCORE_EXPORT Desktop : public QObject, public ServiceInterfaceSingletone
{
    Q_OBJECT
public:
    // Passed to the desktop service unchanged.
    enum WindowOption {
        NoOptions = 0,
        MountPoint = 1,
        Simple = 2,
        FileActions = 4,
    };
    Q_DECLARE_FLAGS(WindowOptions, WindowOption)
    Q_FLAG(WindowOptions)

    static Desktop* ptr();

    explicit Desktop(QObject* parent = nullptr);
    ~Desktop() override;

    // Each returns 0 once the call went out, -1 without an interface.
    int callRegularWindow(const Entry& entry, WindowOptions options);
    int callDesktop();
    int callControlDialog();

private:
    std::unique_ptr<DesktopPrivate> d;
};

} // namespace Marlin

Q_DECLARE_OPERATORS_FOR_FLAGS(Marlin::Desktop::WindowOptions)
