/*
 * A label in smaller, paler type for hints: both constructors end in setup(), which derives colour
 * and size from the inherited palette and font.
 */
#include "tiplabel.h"

namespace Marlin {

TipLabel::TipLabel(QWidget* parent) : QLabel(parent)
{
    setup();
}

TipLabel::TipLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setup();
}

void TipLabel::setup()
{
    QPalette pal = palette();
    const QColor a = pal.color(QPalette::WindowText);
    const QColor b = pal.color(QPalette::Window);
    // Halfway between text and background, so black 0 on white 255 gives 127.
    const QColor tip((a.red() + b.red()) / 2, (a.green() + b.green()) / 2,
                     (a.blue() + b.blue()) / 2);
    pal.setBrush(QPalette::All, QPalette::WindowText, QBrush(tip));
    setPalette(pal);
    QFont f = font();
    f.setPointSize(f.pointSize() - 1);
    setFont(f);
}

} // namespace Marlin
