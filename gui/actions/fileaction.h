#pragma once

#include "marlingui_export.h"

#include <QAction>

class QKeySequence;

namespace Marlin {

// An action that shows its key in the menus' shortcut column without
// owning it: the keys belong to the file actions provider's shortcuts on
// the panel, so that two panels showing the same actions never compete.
class MARLINGUI_EXPORT FileAction : public QAction
{
    Q_OBJECT
public:
    FileAction(const QIcon& icon, const QString& text, const QKeySequence& keys,
               QObject* parent);

protected:
    bool event(QEvent* event) override;
};

} // namespace Marlin
