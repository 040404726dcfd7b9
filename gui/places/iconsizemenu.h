#pragma once

#include "runtime/iconsize.h"
#include "marlingui_export.h"

#include <QMenu>

#include <memory>

namespace Marlin {

class IconSizeMenuPrivate;

// A menu with one checkable item per step of the icon-size table, largest
// first. It reports a size the user picks, and a size set from outside
// once when its item was not the checked one.
class MARLINGUI_EXPORT IconSizeMenu : public QMenu
{
    Q_OBJECT
public:
    explicit IconSizeMenu(QWidget* parent = nullptr);
    IconSizeMenu(const QString& title, QWidget* parent = nullptr);
    ~IconSizeMenu() override;

    // Checks the item of size, which must be a step of the table.
    void setIconSize(Marlin::IconSize size);

Q_SIGNALS:
    void iconSizeChanged(Marlin::IconSize iconSize);

public Q_SLOTS:
    void slotTriggered(QAction* a);

private:
    void createItems();

    std::unique_ptr<IconSizeMenuPrivate> d;
};

} // namespace Marlin
