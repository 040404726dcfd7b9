#pragma once

#include "runtime/iconsize.h"
#include "marlingui_export.h"

#include <QWidget>

#include <memory>

namespace Marlin {

class IconSizeWidgetPrivate;

// A slider over the steps of the icon-size table between a zoom-out and a
// zoom-in button, for host windows; its tool tip tells the size in device
// pixels. Reports every change of the step once.
class MARLINGUI_EXPORT IconSizeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit IconSizeWidget(IconSize iconSize = IconSize(), QWidget* parent = nullptr);
    ~IconSizeWidget() override;

    IconSize iconSize() const;
    void setShowButtons(bool show);
    // The slider's tool tip for a step: its size in device pixels.
    void setSizeTooltip(int index);

Q_SIGNALS:
    void iconSizeChanged(Marlin::IconSize iconSize);

public Q_SLOTS:
    // A size outside the table lands on the smallest step.
    void setIconSize(Marlin::IconSize iconSize);
    void zoomIn();
    void zoomOut();
    void processNewSliderValue(int value);
    void processSliderMoving(int value);

private:
    std::unique_ptr<IconSizeWidgetPrivate> d;
};

} // namespace Marlin
