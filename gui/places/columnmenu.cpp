/*
 * Rebuilds the menu from the folder widget's properties at each opening, and passes each toggle
 * straight back to that widget.
 */
#include "places/columnmenu.h"

#include "views/folderwidget.h"

#include <QCloseEvent>

namespace Marlin {

ColumnMenu::ColumnMenu(QWidget* parent)
    : QMenu(parent)
{
    setTitle(tr("Columns"));
    connect(this, &QMenu::aboutToShow, this, &ColumnMenu::aboutToShowSlot);
}

ColumnMenu::~ColumnMenu() = default;

void ColumnMenu::setFolderWidget(FolderWidget* widget)
{
    m_widget = widget;
}

void ColumnMenu::setCloseOnChange(bool close)
{
    m_closeOnChange = close;
}

void ColumnMenu::aboutToShowSlot()
{
    // Clearing deletes the old actions and their connections with them; without a widget the menu
    // stays empty.
    clear();
    if (!m_widget)
        return;
    const QList<QPair<QString, int>> properties = m_widget->availablePropertyNames();
    for (int i = 1; i < properties.size(); ++i) {
        // The lambda captures the property's own number, which need not equal its position i in
        // the list.
        const int column = properties.at(i).second;
        QAction* action = addAction(properties.at(i).first);
        action->setCheckable(true);
        // Set before toggled is connected, so filling the menu does not write back to the widget.
        action->setChecked(!m_widget->isPropertyHidden(column));
        connect(action, &QAction::toggled, this, [this, column](bool checked) {
            if (m_widget)
                m_widget->setPropertyHidden(column, !checked);
        });
    }
}

void ColumnMenu::closeEvent(QCloseEvent* event)
{
    // A close that comes from triggering an item is refused, so that
    // several columns can be toggled in one go.
    if (!m_closeOnChange && activeAction()) {
        event->ignore();
        return;
    }
    QMenu::closeEvent(event);
}

} // namespace Marlin
