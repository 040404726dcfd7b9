/*
 * Remembers whether the box's bit is inside the mask, repaints when that changes, and swaps the
 * checked state for the partial one only in the style option handed to the painter.
 */
#include "dialogs/permcheckbox.h"

#include "dialogs/permsetwidget.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace Marlin {

PermCheckBox::PermCheckBox(PermsetWidget* parent)
    : QCheckBox(parent)
{
    setStyleSheet(QStringLiteral("QCheckBox { icon-size: 16px; spacing: 2px; }"));
}

void PermCheckBox::setInMask(bool inMask)
{
    if (m_inMask == inMask)
        return;
    m_inMask = inMask;
    update();
}

void PermCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // An unchecked box looks the same inside and outside the mask.
    if (!m_inMask && (option.state & QStyle::State_On)) {
        option.state &= ~QStyle::State_On;
        option.state |= QStyle::State_NoChange;
    }
    painter.drawControl(QStyle::CE_CheckBox, option);
}

} // namespace Marlin
