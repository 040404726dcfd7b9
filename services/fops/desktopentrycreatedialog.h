#pragma once

#include "actions/dialog.h"
#include "entry.h"

class WrenDesktopEntryPropsWidget;

namespace Marlin {

// Describes a new application launcher and writes it at the entry's local
// path on Ok; a launcher of the desktop menu can serve as the start.
class DesktopEntryCreateDialog : public Dialog
{
    Q_OBJECT
public:
    explicit DesktopEntryCreateDialog(const Entry& entry, QWidget* parent = nullptr);
    ~DesktopEntryCreateDialog() override;

    WrenDesktopEntryPropsWidget* propsWidget() const { return m_props; }

public Q_SLOTS:
    // Closes only once the file is written; a failure is shown and the
    // dialog stays for another try or Cancel.
    void accept() override;
    void copyFromAnotherShortcut();

private:
    const Entry m_entry;
    WrenDesktopEntryPropsWidget* m_props = nullptr;
};

} // namespace Marlin
