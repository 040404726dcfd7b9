/*
 * Dims a label's text and shrinks its font once, on construction, by way of setup().
 */
#include "views/tiplabel.h"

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
    // Black on white gives 127 per channel. Another setup() would start from that and give 191,
    // fading and shrinking the label again.
    const QColor tip((a.red() + b.red()) / 2, (a.green() + b.green()) / 2,
                     (a.blue() + b.blue()) / 2);
    pal.setBrush(QPalette::All, QPalette::WindowText, QBrush(tip));
    setPalette(pal);
    // A font sized in pixels has no point size to lower.
    QFont f = font();
    if (f.pointSize() > 1) {
        f.setPointSize(f.pointSize() - 1);
        setFont(f);
    }
}

} // namespace Marlin
