/*
 * Fills the row's spare width and, as it accepts focus by click, Tab or wheel, reports each focus
 * gained through focused().
 */
#include "places/pathemptyspacewidget.h"

namespace Marlin {

PathEmptySpaceWidget::PathEmptySpaceWidget(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumWidth(4);
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::WheelFocus);
}

void PathEmptySpaceWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    Q_EMIT focused();
}

} // namespace Marlin
