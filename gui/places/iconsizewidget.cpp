/*
 * Lets the user step through a table of icon sizes with a slider and two buttons. The slider's
 * value, an index into IconSize::sizes, is the whole state: the buttons and setIconSize just move
 * the slider. Its valueChanged then runs processNewSliderValue, which updates the buttons and the
 * tool tip and emits the new size.
 */
#include "places/iconsizewidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>

namespace Marlin {

class IconSizeWidgetPrivate
{
public:
    QSlider* slider = nullptr;
    QToolButton* zoomIn = nullptr;
    QToolButton* zoomOut = nullptr;
};

namespace {

QToolButton* zoomButton(const char* iconName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(QIcon::fromTheme(QLatin1String(iconName)));
    button->setAutoRaise(true);
    return button;
}

} // namespace

IconSizeWidget::IconSizeWidget(IconSize iconSize, QWidget* parent)
    : QWidget(parent), d(std::make_unique<IconSizeWidgetPrivate>())
{
    d->zoomOut = zoomButton("zoom-out", this);
    d->zoomIn = zoomButton("zoom-in", this);
    connect(d->zoomOut, &QToolButton::clicked, this, &IconSizeWidget::zoomOut);
    connect(d->zoomIn, &QToolButton::clicked, this, &IconSizeWidget::zoomIn);

    d->slider = new QSlider(Qt::Horizontal, this);
    d->slider->setRange(0, IconSize::nSizes - 1);
    d->slider->setPageStep(1);
    d->slider->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // A size outside the table (index -1) is clamped to the first step.
    d->slider->setValue(iconSize.sizeIndex());
    connect(d->slider, &QSlider::valueChanged, this, &IconSizeWidget::processNewSliderValue);
    connect(d->slider, &QSlider::sliderMoved, this, &IconSizeWidget::processSliderMoving);
    // The first value was set before the signals were connected, so the buttons and the tool tip
    // get their first state by hand.
    processNewSliderValue(d->slider->value());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->zoomOut);
    layout->addWidget(d->slider);
    layout->addWidget(d->zoomIn);
    setFocusPolicy(Qt::NoFocus);
}

IconSizeWidget::~IconSizeWidget() = default;

IconSize IconSizeWidget::iconSize() const
{
    return IconSize(IconSize::sizes[d->slider->value()]);
}

void IconSizeWidget::setShowButtons(bool show)
{
    d->zoomIn->setVisible(show);
    d->zoomOut->setVisible(show);
}

void IconSizeWidget::setIconSize(IconSize iconSize)
{
    // QSlider stays silent when its value does not change, so setting the present step emits
    // nothing and two widgets that set each other do not loop.
    d->slider->setValue(iconSize.sizeIndex());
}

void IconSizeWidget::zoomIn()
{
    // The slider clamps to its range: at the last step this changes and emits nothing.
    d->slider->setValue(d->slider->value() + 1);
}

void IconSizeWidget::zoomOut()
{
    d->slider->setValue(d->slider->value() - 1);
}

void IconSizeWidget::processNewSliderValue(int value)
{
    d->zoomOut->setEnabled(value != d->slider->minimum());
    d->zoomIn->setEnabled(value != d->slider->maximum());
    setSizeTooltip(value);
    Q_EMIT iconSizeChanged(iconSize());
}

void IconSizeWidget::processSliderMoving(int value)
{
    // During a drag sliderMoved comes before the slider's value follows, so the tip is set from
    // value here first.
    setSizeTooltip(value);
    // Above the widget, so that the dragging hand does not hide it.
    const QPoint at(0, -(height() + 2 * fontMetrics().height()));
    QToolTip::showText(mapToGlobal(at), d->slider->toolTip(), this);
}

void IconSizeWidget::setSizeTooltip(int index)
{
    if (index < 0 || index >= IconSize::nSizes)
        return;
    // The cast cuts the fraction: a step of 22 at a ratio of 1.25 is 27.5 and shows as 27.
    const int pixels = int(IconSize::sizes[index] * devicePixelRatioF());
    d->slider->setToolTip(tr("Icon size:\n%n pixel(s)", "", pixels));
}

} // namespace Marlin
