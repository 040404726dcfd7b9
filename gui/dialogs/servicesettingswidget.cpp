/*
 * Shows the stored idle time in whole seconds and writes it back in milliseconds.
 */
#include "dialogs/servicesettingswidget.h"

#include "runtime/settings.h"

namespace Marlin {

ServiceSettingsWidget::ServiceSettingsWidget(QWidget* parent)
    : NumberSettingsWidget(tr("Service idle upload time"), tr("sec"), 1, 86400, parent)
{
    load();
}

void ServiceSettingsWidget::load()
{
    m_loadedMilliseconds = Settings::ptr()->serviceLifeTime();
    setLoaded(m_loadedMilliseconds / 1000);
}

void ServiceSettingsWidget::save()
{
    // A stored 1500 is shown as 1; left untouched it is written back as 1500, not as 1000.
    const int milliseconds = isUntouched() ? m_loadedMilliseconds : int(number() * 1000);
    Settings::ptr()->setServiceLifeTime(milliseconds);
    Settings::ptr()->sync();
}

} // namespace Marlin
