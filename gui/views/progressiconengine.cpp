/*
 * Draws a busy spinner whose state between paints is a colour and the brightest spoke's angle. It
 * has no timer: motion comes from the caller repainting it.
 */
#include "views/progressiconengine.h"

#include <QPainter>

namespace Marlin {

ProgressIconEngine::ProgressIconEngine(const QColor& color, int angle)
    : m_color(color), m_angle(angle)
{
}

ProgressIconEngine::~ProgressIconEngine() = default;

void ProgressIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State)
{
    // QRect's right and bottom are inclusive, so a 128-pixel square gives d 127, outer 63, inner
    // 24, spoke 39 and width 8.
    const int d = qMin(rect.right() - rect.left(), rect.bottom() - rect.top());
    const int outer = int(d * 0.5);
    const int inner = int(d * 0.5 * 0.38);
    const int spoke = outer - inner;
    // Thin spokes on large icons, so that they do not merge into a disc.
    const int width = d + 1 <= 32 ? int(spoke * 0.35) : int(spoke * 0.23);
    const int radius = width / 2;
    const QPoint centre((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);

    painter->setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < 12; ++i) {
        QColor c(m_color);
        c.setAlphaF(1.0 - i / 12.0);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QBrush(c, Qt::SolidPattern));
        painter->save();
        painter->translate(centre);
        // Qt's positive angles turn clockwise, so the fainter spokes lie counter-clockwise, behind
        // the bright one.
        painter->rotate(m_angle - 30 * i);
        painter->drawRoundedRect(QRectF(-(width / 2), -outer, width, spoke), radius, radius,
                                 Qt::AbsoluteSize);
        painter->restore();
    }
    // Twelve paints make a full turn: 330 goes back to 0.
    m_angle = (m_angle + 30) % 360;
}

QIconEngine* ProgressIconEngine::clone() const
{
    return new ProgressIconEngine(m_color, m_angle);
}

QIcon createProgressIcon(const QColor& color)
{
    return QIcon(new ProgressIconEngine(color, 0));
}

} // namespace Marlin
