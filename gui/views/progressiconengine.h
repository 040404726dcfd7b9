#pragma once

#include "marlingui_export.h"

#include <QColor>
#include <QIcon>
#include <QIconEngine>

namespace Marlin {

// The busy spinner: twelve fading spokes; each paint turns it one spoke on.
class MARLINGUI_EXPORT ProgressIconEngine : public QIconEngine
{
public:
    ProgressIconEngine(const QColor& color, int angle);
    ~ProgressIconEngine() override;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;

    QColor color() const { return m_color; }
    int angle() const { return m_angle; }

private:
    QColor m_color;
    int m_angle;
};

// A spinner icon that owns its own engine, starting at angle 0.
MARLINGUI_EXPORT QIcon createProgressIcon(const QColor& color);

} // namespace Marlin
