#pragma once

#include "marlingui_export.h"

#include <QMenu>
#include <QPointer>

class QActionGroup;

namespace Marlin {

class FolderWidget;

// "View": List, Icons and Table for one panel, with keys the user can
// rebind. The check follows the panel's view mode.
class MARLINGUI_EXPORT ViewMenu : public QMenu
{
    Q_OBJECT
public:
    explicit ViewMenu(QWidget* parent = nullptr);
    ~ViewMenu() override;

    void setFolderWidget(FolderWidget* widget);

Q_SIGNALS:
    // Only when an action becomes checked.
    void actionChecked(QAction* action);

public Q_SLOTS:
    // List, Icons, Table, List: triggers the mode after the checked one.
    void nextViewMode();
    void slotViewModeChanged();

private:
    QAction* addMode(const QString& text, const char* icon, const char* id, int mode);

    QPointer<FolderWidget> m_widget;
    QActionGroup* m_group;
    QAction* m_list;
    QAction* m_icons;
    QAction* m_table;
};

} // namespace Marlin
