/*
 * Passes the parent to QWidget and sets no window flags.
 */
#include "dialogs/findpluginwidget.h"

namespace Marlin {

FindPluginWidget::FindPluginWidget(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
{
}

FindPluginWidget::~FindPluginWidget() = default;

} // namespace Marlin
