#pragma once

#include "marlingui_export.h"

#include <QWidget>

namespace Marlin {

// Base of the settings pages that host programs and plug-ins contribute to
// a settings dialog. The dialog calls load() before it shows the page and
// save() when the user accepts; the page emits changed() on every edit.
class MARLINGUI_EXPORT SettingsPageBase : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPageBase(QWidget* parent = nullptr);
    ~SettingsPageBase() override;

    // Fills the page from the settings.
    virtual void load() = 0;
    // Writes the page's edits to the settings.
    virtual void save() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace Marlin
