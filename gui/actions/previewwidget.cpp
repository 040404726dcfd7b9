/*
 * Gives the abstract plug-in widget its constructor and destructor, nothing more.
 */
#include "actions/previewwidget.h"

namespace Marlin {

PreviewWidget::PreviewWidget(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
{
}

PreviewWidget::~PreviewWidget() = default;

} // namespace Marlin
