/*
 * Constructs and destroys the filter widgets' base out of line.
 */
#include "actions/filterpluginwidget.h"

namespace Marlin {

// With a null parent it becomes a window.
FilterPluginWidget::FilterPluginWidget(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
{
}

FilterPluginWidget::~FilterPluginWidget() = default;

} // namespace Marlin
