/*
 * Keeps a fixed-size square label in step with an icon, a pixel metric and the current style.
 * Changes to any of the three lead to updatePixmap(), which asks the style for the side again,
 * resizes the label and renders the icon anew.
 */
#include "wreniconlabel.h"

#include <QEvent>

class WrenIconLabelPrivate
{
public:
    QIcon icon;
    QStyle::PixelMetric metric = QStyle::PM_LargeIconSize;
};

WrenIconLabel::WrenIconLabel(QWidget* parent)
    : QLabel(parent)
    , d(new WrenIconLabelPrivate)
{
    setAlignment(Qt::AlignCenter);
    // Gives the label its size even before an icon is set.
    updatePixmap();
}

WrenIconLabel::~WrenIconLabel() = default;

void WrenIconLabel::setIcon(const QIcon& icon)
{
    d->icon = icon;
    updatePixmap();
}

QIcon WrenIconLabel::icon() const
{
    return d->icon;
}

void WrenIconLabel::setPixelMetricForIconSize(QStyle::PixelMetric metric)
{
    if (d->metric == metric)
        return;
    d->metric = metric;
    updatePixmap();
}

QStyle::PixelMetric WrenIconLabel::pixelMetricForIconSize() const
{
    return d->metric;
}

int WrenIconLabel::iconExtent() const
{
    return style()->pixelMetric(d->metric, nullptr, this);
}

void WrenIconLabel::changeEvent(QEvent* event)
{
    // The metric's value and the screen's density may both have changed.
    if (event->type() == QEvent::StyleChange)
        updatePixmap();
    QLabel::changeEvent(event);
}

void WrenIconLabel::updatePixmap()
{
    const int extent = iconExtent();
    // The size is fixed before the null check, so a label without an icon still keeps its place in
    // a layout.
    setFixedSize(extent, extent);
    if (d->icon.isNull()) {
        clear();
        return;
    }
    QPixmap pixmap = d->icon.pixmap(extent, extent);
    setPixmap(pixmap);
}
