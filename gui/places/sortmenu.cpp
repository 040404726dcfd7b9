/*
 * Offers a folder panel's sortable properties as a menu and turns a choice into selected(property,
 * order), which is connected to the bound panel's sort(). The entries are rebuilt at aboutToShow,
 * so names, check marks and direction come fresh from the panel. A choice has two halves: a new
 * property keeps the ticked direction, and a new direction keeps the checked property.
 */
#include "places/sortmenu.h"

#include "views/folderwidget.h"

#include <QActionGroup>

namespace Marlin {

SortMenu::SortMenu(QWidget* parent)
    : QMenu(parent)
    , m_group(new QActionGroup(this))
{
    setTitle(tr("Sort by"));
    m_group->setExclusive(true);
    connect(m_group, &QActionGroup::triggered, this, &SortMenu::sortPropertyChanged);
    connect(this, &QMenu::aboutToShow, this, &SortMenu::aboutToShowSlot);
}

SortMenu::~SortMenu() = default;

void SortMenu::setFolderWidget(FolderWidget* widget)
{
    if (m_widget == widget)
        return;
    // One connection, to the current panel: a menu rebound to another
    // panel must not sort the first one as well.
    if (m_widget)
        disconnect(this, &SortMenu::selected, m_widget, &FolderWidget::sort);
    // Held in a QPointer: a destroyed panel reads as null, and Qt has then dropped its connection
    // already.
    m_widget = widget;
    if (widget)
        connect(this, &SortMenu::selected, widget, &FolderWidget::sort);
}

void SortMenu::aboutToShowSlot()
{
    // clear() deletes the actions the menu owns, here "Descending" and the separator. The property
    // actions belong to the group, so they outlive it and must be deleted by hand, or they would
    // pile up.
    clear();
    const QList<QAction*> old = m_group->actions();
    for (QAction* action : old)
        delete action;
    delete m_descending;
    if (!m_widget)
        return;

    const int current = m_widget->sortPropertyIndex();
    const QList<QPair<QString, int>> properties = m_widget->availableSortableProperties();
    for (const auto& property : properties) {
        // Names come from plug-ins: an "&" is shown, never a mnemonic.
        auto* action = new QAction(QString(property.first).replace(QLatin1Char('&'), QLatin1String("&&")), m_group);
        action->setCheckable(true);
        // setChecked() does not raise triggered(), so filling the menu sorts nothing. If no
        // property equals current, no entry is checked.
        action->setChecked(property.second == current);
        action->setData(property.second);
    }
    addActions(m_group->actions());
    addSeparator();
    m_descending = addAction(tr("Descending"));
    m_descending->setCheckable(true);
    m_descending->setChecked(m_widget->sortPropertyOrder() == Qt::DescendingOrder);
    connect(m_descending, &QAction::triggered, this, &SortMenu::sortOrderChanged);
}

void SortMenu::sortPropertyChanged(QAction* action)
{
    if (!action)
        return;
    const bool descending = m_descending && m_descending->isChecked();
    Q_EMIT selected(action->data().toInt(), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void SortMenu::sortOrderChanged(bool descending)
{
    QAction* checked = m_group->checkedAction();
    // Without a checked property there is nothing to sort by. With property 3 checked, ticking
    // "Descending" emits selected(3, Qt::DescendingOrder).
    if (!checked)
        return;
    bool isInt = false;
    const int property = checked->data().toInt(&isInt);
    if (!isInt)
        return;
    Q_EMIT selected(property, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

} // namespace Marlin
