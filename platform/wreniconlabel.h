#pragma once

#include "wrenplatformgui_export.h"

#include <QIcon>
#include <QLabel>
#include <QStyle>

#include <memory>

class WrenIconLabelPrivate;

// A label that shows one icon, square, at the size the current style gives
// for a pixel metric; it follows style changes.
class WRENPLATFORMGUI_EXPORT WrenIconLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrenIconLabel(QWidget* parent = nullptr);
    ~WrenIconLabel() override;

    void setIcon(const QIcon& icon);
    QIcon icon() const;
    // The metric whose value is the side of the icon; PM_LargeIconSize
    // until set.
    void setPixelMetricForIconSize(QStyle::PixelMetric metric);
    QStyle::PixelMetric pixelMetricForIconSize() const;
    // The side of the icon as the style gives it now.
    int iconExtent() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void updatePixmap();

    std::unique_ptr<WrenIconLabelPrivate> d;
};
