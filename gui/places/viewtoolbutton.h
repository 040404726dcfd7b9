#pragma once

#include "marlingui_export.h"

#include <QToolButton>

namespace Marlin {

class ViewMenu;

// Steps through the view modes on a click on its face and opens the view
// menu from its arrow; shows the icon of the current mode.
class MARLINGUI_EXPORT ViewToolButton : public QToolButton
{
    Q_OBJECT
public:
    ViewToolButton(ViewMenu* menu, QWidget* parent = nullptr);
    ~ViewToolButton() override;

public Q_SLOTS:
    void updateForMode(QAction* modeAction);
};

} // namespace Marlin
