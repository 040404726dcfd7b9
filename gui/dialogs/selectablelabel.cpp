#include "dialogs/selectablelabel.h"

namespace Marlin {

SelectableLabel::SelectableLabel(QWidget* parent, Qt::WindowFlags flags)
    : SelectableLabel(QString(), parent, flags)
{
}

SelectableLabel::SelectableLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
    // It shows names and paths, which are never markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setText(text);
}

} // namespace Marlin
