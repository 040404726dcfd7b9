#pragma once

#include "marlingui_export.h"

#include <QMenu>
#include <QPointer>

class QActionGroup;

namespace Marlin {

class FolderWidget;

// "Sort by": the panel's sortable properties and "Descending", filled each
// time the menu opens.
class MARLINGUI_EXPORT SortMenu : public QMenu
{
    Q_OBJECT
public:
    explicit SortMenu(QWidget* parent = nullptr);
    ~SortMenu() override;

    // Choices sort this panel only; the previous one is let go.
    void setFolderWidget(FolderWidget* widget);

Q_SIGNALS:
    void selected(int property, Qt::SortOrder order);

public Q_SLOTS:
    void sortPropertyChanged(QAction* action);
    void sortOrderChanged(bool descending);
    void aboutToShowSlot();

private:
    QActionGroup* m_group;
    QPointer<QAction> m_descending;
    QPointer<FolderWidget> m_widget;
};

} // namespace Marlin
