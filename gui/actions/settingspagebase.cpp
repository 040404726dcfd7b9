/*
 * Only passes the parent on; subclasses do the loading and saving.
 */
#include "actions/settingspagebase.h"

namespace Marlin {

SettingsPageBase::SettingsPageBase(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
{
}

SettingsPageBase::~SettingsPageBase() = default;

} // namespace Marlin
