/*
 * Builds the menu that asks what to do with dropped entries, and starts the chosen file operation.
 * execForDrop() stores the parameters, builds the actions from them, and then shows the menu or,
 * if a single action was offered, runs it at once. The slots read the same stored entries and
 * destination, so the parameters must be set before the actions are rebuilt or run.
 */
#include "views/dropmenu.h"

#include "runtime/clipboard.h"
#include "runtime/fops.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QDebug>
#include <QIcon>

namespace Marlin {

class DropMenuPrivate
{
public:
    Qt::DropActions actions;
    EntryList entries;
    Entry destination;
};

DropMenu::DropMenu(QWidget* parent) : QMenu(parent), d(new DropMenuPrivate) {}

DropMenu::~DropMenu() = default;

void DropMenu::setDropParameters(Qt::DropActions actions, const EntryList& entries,
                                 const Entry& destination)
{
    d->actions = actions;
    d->entries = entries;
    d->destination = destination;
}

// Starts from an empty menu, so it can be called again after the parameters change. A destination
// that is no folder, or a list with a place in it, leaves the menu empty, which execForDrop()
// takes as nothing to do.
void DropMenu::rebuildActions()
{
    clear();
    const Entry& dst = d->destination;
    if (!(dst.isDir() || dst.isDirPlace() || dst.isArchiveMountPoint()) || d->entries.hasPlace())
        return;

    QList<QAction*> items;
    const auto add = [this, &items](const QString& text, const char* icon, void (DropMenu::*slot)()) {
        QAction* action = addAction(QIcon::fromTheme(QLatin1String(icon)), text);
        connect(action, &QAction::triggered, this, slot);
        items << action;
    };

    VFS* vfs = VFS::ptr();
    if ((d->actions & Qt::LinkAction) && dst.isSimilar(vfs->desktopEntry()))
        add(tr("Create shortcut"), "wrenmenuedit", &DropMenu::makeShortcutDropAction);
    if (!isEmpty())
        addSeparator();
    if (!vfs->isEntryInDavsResource(dst)) {
        if (!dst.isTrashDirPlace()) {
            // A folder that is itself among the dropped entries is offered neither copy nor move
            // into itself.
            if (!d->entries.contains(dst)) {
                if (d->actions & Qt::CopyAction)
                    add(tr("Copy"), "edit-copy", &DropMenu::makeCopyDropAction);
                if (d->actions & Qt::MoveAction)
                    add(tr("Move"), "edit-paste", &DropMenu::makeMoveDropAction);
            }
        } else if ((d->actions & Qt::MoveAction) && !Trash::ptr()->hasEntries(d->entries)) {
            QAction* action = addAction(QIcon::fromTheme(Trash::ptr()->actualIconName()),
                                        tr("Move to Trash"));
            connect(action, &QAction::triggered, this, &DropMenu::makeTrashAction);
            items << action;
        }
    } else if (d->actions & Qt::CopyAction) {
        add(tr("Upload"), "document-send", &DropMenu::makeUploadDropAction);
    }
    // Matters to callers other than execForDrop(), which turns an empty list away before it builds
    // the menu.
    for (QAction* action : qAsConst(items))
        action->setEnabled(!d->entries.isEmpty());
    // Without this return, Cancel could be the only action, and the menu would no longer count as
    // empty.
    if (isEmpty())
        return;
    addSeparator();
    QAction* cancel = addAction(QIcon::fromTheme(QStringLiteral("dialog-cancel")), tr("Cancel"));
    connect(cancel, &QAction::triggered, this, &QWidget::close);
}

void DropMenu::execForDrop(QWidget* parent, const QPoint& globalPos, Qt::DropActions actions,
                           const EntryList& entries, const Entry& destination)
{
    if (!parent || entries.isEmpty() || destination.isNull())
        return;
    // Lives on the stack: exec() blocks until the menu closes, so the menu outlasts the choice.
    DropMenu menu(parent);
    menu.setDropParameters(actions, entries, destination);
    menu.rebuildActions();
    if (!menu.isEmpty())
        menu.execDrop(globalPos);
}

void DropMenu::execDrop(const QPoint& globalPos)
{
    // Compares the whole set instead of testing bits: copy alone runs at once, while copy and move
    // together open the menu. A modifier key that narrowed the set in dropActions() thus skips the
    // question.
    if (d->actions == Qt::MoveAction)
        makeMoveDropAction();
    else if (d->actions == Qt::CopyAction)
        makeCopyDropAction();
    else if (d->actions == Qt::LinkAction)
        makeShortcutDropAction();
    else
        exec(globalPos);
}

void DropMenu::makeShortcutDropAction()
{
    if (d->entries.isEmpty()) {
        qWarning() << "makeShortcutDropAction : entry list is empty ( m_entries )";
        return;
    }
    // Emitted before the operation starts, so a listener knows the position before new files can
    // appear. The copy, move and upload slots keep the same order.
    Q_EMIT possibleEntryPosition(d->entries, pos());
    FOps::ptr()->makeShortcuts(d->entries, d->destination);
}

void DropMenu::makeCopyDropAction()
{
    if (d->entries.isEmpty()) {
        qWarning() << "makeCopyDropAction : entry list is empty ( m_entries )";
        return;
    }
    Q_EMIT possibleEntryPosition(d->entries, pos());
    // Copy and move pass the destination through compatibleEntry() first; shortcuts and uploads
    // use it as stored.
    FOps::ptr()->copy(d->entries, Clipboard::compatibleEntry(d->destination));
}

void DropMenu::makeMoveDropAction()
{
    if (d->entries.isEmpty()) {
        qWarning() << "entry list is empty ( m_entries )";
        return;
    }
    Q_EMIT possibleEntryPosition(d->entries, pos());
    FOps::ptr()->move(d->entries, Clipboard::compatibleEntry(d->destination));
}

void DropMenu::makeTrashAction()
{
    FOps::ptr()->trash(d->entries, true);
}

void DropMenu::makeUploadDropAction()
{
    if (d->entries.isEmpty()) {
        qWarning() << "makeUploadDropAction : entry list is empty ( m_entries )";
        return;
    }
    Q_EMIT possibleEntryPosition(d->entries, pos());
    FOps::ptr()->uploadToDavs(d->entries, d->destination);
}

} // namespace Marlin
