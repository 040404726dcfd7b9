#include "places/pathseparatorwidget.h"

#include <QPainter>
#include <QStyleOption>

namespace Marlin {

PathSeparatorWidget::PathSeparatorWidget(QWidget* parent)
    : QWidget(parent)
{
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize) / 2 + 2;
    setMinimumSize(side, side);
}

void PathSeparatorWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    // One pixel lower: the arrow then sits on the text's middle.
    option.rect = QRect(QPoint(0, 1), QPoint(width() - 1, height()));
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &option, &painter, this);
}

} // namespace Marlin
