#pragma once

#include "marlingui_export.h"

#include <QWidget>

namespace Marlin {

// The right arrow after a path button, square at half the small icon size.
class MARLINGUI_EXPORT PathSeparatorWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PathSeparatorWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Marlin
