#pragma once

#include "dialogs/numbersettingswidget_p.h"

namespace Marlin {

// The control dialog's page of the services' idle time: seconds shown,
// milliseconds stored.
class ServiceSettingsWidget : public NumberSettingsWidget
{
    Q_OBJECT
public:
    explicit ServiceSettingsWidget(QWidget* parent);

    void load();
    // Only when isAcceptable(). An untouched field keeps the stored
    // milliseconds, which whole seconds could not.
    void save();

private:
    int m_loadedMilliseconds = 0;
};

} // namespace Marlin
