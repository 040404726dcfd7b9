/*
 * Provides a refresh action for menus and toolbars and carries it out on the current entry of a
 * navigation. Depending on the entry, a trigger starts an update job, notifies the watchers of the
 * entry, or does nothing further.
 */
#include "places/refreshaction.h"

#include "places/navigation.h"
#include "places/startplaceupdatejob.h"
#include "vfs.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QToolBar>

namespace Marlin {

RefreshAction::RefreshAction(Navigation* navigation, QObject* parent)
    : QObject(parent)
{
    m_action = new QAction(QIcon::fromTheme(QStringLiteral("view-refresh")), tr("Refresh"), this);
    m_action->setObjectName(QStringLiteral("refresh"));
    m_action->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_Refresh)});
    setNavigation(navigation);
}

RefreshAction::~RefreshAction() = default;

void RefreshAction::setNavigation(Navigation* navigation)
{
    // Dropping the old connection first keeps one trigger from refreshing twice after the
    // navigation is replaced.
    disconnect(m_action, nullptr, this, nullptr);
    m_navigation = navigation;
    if (navigation)
        connect(m_action, &QAction::triggered, this, &RefreshAction::refreshActionActivated);
}

void RefreshAction::addToToolBar(QToolBar* toolBar)
{
    if (toolBar)
        toolBar->addAction(m_action);
}

void RefreshAction::addToMenu(QMenu* menu)
{
    if (menu)
        menu->addAction(m_action);
}

void RefreshAction::refreshActionActivated()
{
    Q_EMIT activated();
    // The navigation may have been destroyed since it was set; activated() has been emitted even
    // so.
    if (!m_navigation)
        return;
    const Entry entry = m_navigation->current();
    VFS* vfs = VFS::ptr();
    // A favourite network place inside a DAVS resource skips the job and falls through to the
    // watcher branch.
    if (entry.isSambaPlace()
        || (entry.isFavoriteNetworkPlace() && !vfs->isEntryInDavsResource(entry))) {
        // A failure shows its box; the panel stays where it is.
        startPlaceUpdateJob(entry, m_action->parentWidget(), this, nullptr);
        return;
    }
    if (entry.isPlace() || entry.isDir() || entry.isArchiveMountPoint()
        || !entry.localPath().isEmpty())
        vfs->notifyWatchers(entry);
}

} // namespace Marlin
