#include "places/pathdirlabel.h"

namespace Marlin {

PathDirLabel::PathDirLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

QSize PathDirLabel::minimumSizeHint() const
{
    // As high as the buttons beside it.
    return QLabel::minimumSizeHint() + QSize(0, 7);
}

} // namespace Marlin
