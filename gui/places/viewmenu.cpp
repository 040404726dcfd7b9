/*
 * Offers three exclusive view modes as checkable actions and ties them to one panel at a time. A
 * triggered action calls the panel's matching apply slot, and when the panel reports
 * viewModeChanged, slotViewModeChanged checks the action whose stored mode equals the model's.
 * Checking an action emits toggled but not triggered, so this feedback does not switch the panel
 * again. The panel is held through a QPointer, so a deleted one reads as null.
 */
#include "places/viewmenu.h"

#include "views/folderwidget.h"
#include "models/model.h"
#include "actions/shortcutshandler.h"
#include "shortcutsmodel.h"

#include <QActionGroup>
#include <QIcon>

namespace Marlin {

namespace {

const char modeProperty[] = "marlinViewMode";

} // namespace

ViewMenu::ViewMenu(QWidget* parent)
    : QMenu(parent)
    , m_group(new QActionGroup(this))
{
    setTitle(tr("View"));
    setIcon(QIcon::fromTheme(QStringLiteral("view-choose")));
    m_group->setExclusive(true);
    m_list = addMode(tr("List"), "view-list-text", "window.2view.1list_view", Model::ListViewMode);
    m_icons = addMode(tr("Icons"), "view-list-icons", "window.2view.1icon_view", Model::IconViewMode);
    m_table = addMode(tr("Table"), "view-list-details", "window.2view.1table_view", Model::TableViewMode);
}

ViewMenu::~ViewMenu() = default;

QAction* ViewMenu::addMode(const QString& text, const char* icon, const char* id, int mode)
{
    QAction* action = addAction(QIcon::fromTheme(QLatin1String(icon)), text);
    action->setCheckable(true);
    // The mode travels on the action, so slotViewModeChanged finds the right one by comparing
    // numbers.
    action->setProperty(modeProperty, mode);
    m_group->addAction(action);
    ShortcutsHandler::get()->registerAction(QLatin1String(id), action, tr("General"));
    connect(action, &QAction::toggled, this, [this, action](bool checked) {
        if (checked)
            Q_EMIT actionChecked(action);
    });
    return action;
}

void ViewMenu::setFolderWidget(FolderWidget* widget)
{
    if (m_widget == widget)
        return;
    if (m_widget) {
        // Both directions are cut, or the old panel would still move the check and a click would
        // switch both panels.
        disconnect(m_widget, nullptr, this, nullptr);
        for (QAction* action : {m_list, m_icons, m_table})
            disconnect(action, nullptr, m_widget, nullptr);
    }
    m_widget = widget;
    if (!widget)
        return;
    connect(m_table, &QAction::triggered, widget, &FolderWidget::applyTableView);
    connect(m_list, &QAction::triggered, widget, &FolderWidget::applyListView);
    connect(m_icons, &QAction::triggered, widget, &FolderWidget::applyIconView);
    connect(widget, &FolderWidget::viewModeChanged, this, &ViewMenu::slotViewModeChanged);
    // The panel sends no signal for the mode it already has, so the check is fetched once by hand.
    slotViewModeChanged();
}

void ViewMenu::slotViewModeChanged()
{
    if (!m_widget)
        return;
    const int mode = m_widget->model()->mode();
    for (QAction* action : {m_list, m_icons, m_table}) {
        if (action->property(modeProperty).toInt() == mode) {
            action->setChecked(true);
            return;
        }
    }
    // A mode the menu does not offer: nothing checked, so that the old
    // panel's mode is not shown for this one.
    if (QAction* checked = m_group->checkedAction()) {
        // The group is opened for a moment so that its checked action can be cleared. With nothing
        // checked, nextViewMode does nothing.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

void ViewMenu::nextViewMode()
{
    if (m_list->isChecked())
        m_icons->trigger();
    else if (m_icons->isChecked())
        m_table->trigger();
    else if (m_table->isChecked())
        m_list->trigger();
}

} // namespace Marlin
