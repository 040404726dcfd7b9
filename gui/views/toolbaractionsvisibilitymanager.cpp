/*
 * Decides whether tool bar actions show, from two things: what the application asked for and the
 * list of hidden ids in the settings. An action is visible only if it was asked for and its id is
 * not listed. The requests are kept apart from QAction's own visibility, so that reapply() can
 * work out the result afresh whenever the list changes. Tool bars have to be registered with
 * addToolBar(), after their actions are added if defaults are to apply to them.
 */
#include "views/toolbaractionsvisibilitymanager.h"

#include "runtime/settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QMap>
#include <QPointer>
#include <QToolBar>

namespace Marlin {

class ToolBarActionsVisibilityManagerPrivate
{
public:
    void remember(QAction* action, bool visible);
    void reapply();

    ToolBarActionsVisibilityManager* q = nullptr;
    // Guarded: a tool bar may go before the manager.
    QVector<QPointer<QToolBar>> toolBars;
    // Per action, the visibility the application asked for; an action
    // leaves the map when it is destroyed.
    QMap<QAction*, bool> requestedVisibility;
};

void ToolBarActionsVisibilityManagerPrivate::remember(QAction* action, bool visible)
{
    // Connected only on the first request, so repeated calls do not pile up connections.
    if (!requestedVisibility.contains(action)) {
        QObject::connect(action, &QObject::destroyed, q, [this, action] {
            requestedVisibility.remove(action);
        });
    }
    requestedVisibility.insert(action, visible);
}

void ToolBarActionsVisibilityManagerPrivate::reapply()
{
    for (const QPointer<QToolBar>& toolBar : qAsConst(toolBars)) {
        if (!toolBar)
            continue;
        for (QAction* action : toolBar->actions()) {
            const QString id = q->actionId(toolBar, action);
            if (id.isNull())
                continue;
            // An action put on the bar after addToolBar() is met here first; its present
            // visibility counts as the request.
            if (!requestedVisibility.contains(action))
                remember(action, action->isVisible());
            action->setVisible(requestedVisibility.value(action) && !q->actionIsHidden(id));
        }
        toolBar->update();
    }
}

ToolBarActionsVisibilityManager::ToolBarActionsVisibilityManager(QObject* parent)
    : QObject(parent), d(new ToolBarActionsVisibilityManagerPrivate)
{
    d->q = this;
    connect(Settings::ptr(), &Settings::hiddenToolBarActionsChanged, this,
            [this] { d->reapply(); });
}

ToolBarActionsVisibilityManager::~ToolBarActionsVisibilityManager() = default;

// A null id means the action is not managed, as with separators, which have no text. A bar "Main"
// with an action "New Tab" gives "main_new_tab". Hidden actions are found by this id, so renaming
// either object changes which entry applies.
QString ToolBarActionsVisibilityManager::actionId(QToolBar* toolBar, QAction* action) const
{
    if (!toolBar || !action)
        return QString();
    QString text = action->text();
    if (text.isEmpty()) {
        if (auto* button = qobject_cast<QAbstractButton*>(toolBar->widgetForAction(action)))
            text = button->text();
    }
    if (text.isEmpty())
        return QString();
    const QString bar = toolBar->objectName().isEmpty() ? toolBar->windowTitle()
                                                        : toolBar->objectName();
    const QString name = action->objectName().isEmpty() ? text : action->objectName();
    return QStringLiteral("%1_%2")
        .arg(bar, name)
        .toLower()
        .replace(QLatin1Char(' '), QLatin1Char('_'));
}

void ToolBarActionsVisibilityManager::setHiddenToolBarActions(const QStringList& ids)
{
    Settings::ptr()->setHiddenToolBarActions(ids);
}

bool ToolBarActionsVisibilityManager::actionIsHidden(const QString& id) const
{
    return Settings::ptr()->hiddenToolBarActions().contains(id);
}

QVector<QToolBar*> ToolBarActionsVisibilityManager::toolBars() const
{
    QVector<QToolBar*> list;
    for (const QPointer<QToolBar>& toolBar : qAsConst(d->toolBars)) {
        if (toolBar)
            list.append(toolBar);
    }
    return list;
}

void ToolBarActionsVisibilityManager::setActionVisible(QAction* action, bool visible)
{
    QString id;
    for (const QPointer<QToolBar>& toolBar : qAsConst(d->toolBars)) {
        if (toolBar && toolBar->actions().contains(action))
            id = actionId(toolBar, action);
    }
    // On no registered bar, or without an id: the settings have no say.
    if (id.isNull()) {
        action->setVisible(visible);
        return;
    }
    // Remembered even if the action stays hidden, so it appears once its id leaves the list.
    d->remember(action, visible);
    action->setVisible(visible && !actionIsHidden(id));
}

void ToolBarActionsVisibilityManager::addToolBar(QToolBar* toolBar,
                                                 const QVector<QAction*>& defaultHidden)
{
    if (!toolBar || toolBar->windowTitle().isEmpty())
        return;
    d->toolBars.append(toolBar);
    QStringList hiddenByDefault;
    for (QAction* action : toolBar->actions()) {
        const QString id = actionId(toolBar, action);
        if (id.isNull())
            continue;
        // Must precede the hiding below, or the hidden state would be recorded as the
        // application's wish.
        d->remember(action, action->isVisible());
        if (actionIsHidden(id) && action->isVisible())
            action->setVisible(false);
        if (defaultHidden.contains(action))
            hiddenByDefault << id;
    }
    // Comes after the loop, so that a reapply() set off by it finds the requests of all these
    // actions recorded.
    if (!hiddenByDefault.isEmpty())
        Settings::ptr()->addDefaultHiddenToolBarActions(hiddenByDefault);
}

} // namespace Marlin
