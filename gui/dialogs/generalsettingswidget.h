#pragma once

#include "dialogs/numbersettingswidget_p.h"

namespace Marlin {

// The control dialog's page of the trash size limit, in megabytes.
class GeneralSettingsWidget : public NumberSettingsWidget
{
    Q_OBJECT
public:
    explicit GeneralSettingsWidget(QWidget* parent);

    void load();
    // Only when isAcceptable().
    void save();
};

} // namespace Marlin
