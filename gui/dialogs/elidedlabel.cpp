/*
 * Keeps the whole text beside the shortened copy that QLabel holds and shows. Setting the text or
 * resizing the label cuts each line again from the whole text, so letters lost in a narrow label
 * come back when it widens. The size hints are measured from the whole text and from a single
 * ellipsis, not from what is shown.
 */
#include "dialogs/elidedlabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace Marlin {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::WindowFlags flags)
    : ElidedLabel(QString(), parent, flags)
{
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

void ElidedLabel::setText(const QString& text)
{
    m_fullText = text;
    updateDisplayText();
    // The size hint follows the whole text, so the layout must ask again even if the shortened
    // text came out the same.
    updateGeometry();
}

void ElidedLabel::updateDisplayText()
{
    const QFontMetrics metrics(font());
    // A width of 100 with a margin of 4 leaves 92; a label narrower than its margins gives 0, not
    // a negative width.
    const int width = qMax(0, contentsRect().width() - 2 * margin());
    QStringList lines = m_fullText.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideMiddle, width);
    QLabel::setText(lines.join(QLatin1Char('\n')));
}

QSize ElidedLabel::sizeHint() const
{
    // The whole text is what the label would like to show.
    const QFontMetrics metrics(font());
    int width = 0;
    const QStringList lines = m_fullText.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        width = qMax(width, metrics.horizontalAdvance(line));
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A label that asked for its shown text's width would never let a
    // widened window narrow again.
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() + 2 * margin(),
                 QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    updateDisplayText();
    QLabel::resizeEvent(event);
}

} // namespace Marlin
