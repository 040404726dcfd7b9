#include "actions/fileaction.h"

#include <QEvent>
#include <QKeySequence>

namespace Marlin {

FileAction::FileAction(const QIcon& icon, const QString& text, const QKeySequence& keys,
                       QObject* parent)
    : QAction(icon, text, parent)
{
    // The text carries the key only where menus show keys at all.
    if (isShortcutVisibleInContextMenu() && !keys.isEmpty())
        setText(text + QLatin1Char('\t') + keys.toString(QKeySequence::NativeText));
}

bool FileAction::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut)
        return false;
    return QAction::event(event);
}

} // namespace Marlin
