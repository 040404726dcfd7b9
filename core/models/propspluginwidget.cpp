/*
 * Hands the parent to QWidget, which deletes the page along with it.
 */
#include "models/propspluginwidget.h"

namespace Marlin {

PropsPluginWidget::PropsPluginWidget(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
{
}

PropsPluginWidget::~PropsPluginWidget() = default;

} // namespace Marlin
