/*
 * Shows the newest undoable and redoable operation of the shared history as the text and
 * visibility of two actions. A triggered action goes straight to the history, whose change signal
 * then comes back to refresh the labels, so no state of the stacks is kept here. The labels are
 * chosen from the operation's type alone.
 */
#include "actions/undomanager.h"

#include "actions/undohistory_p.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>

namespace Marlin {

class UndoManagerPrivate
{
public:
    static QString undoText(int type);
    static QString redoText(int type);
    static QString withShortcut(const QAction* action, const QString& text, const QKeySequence& key);
    void update();

    QSharedPointer<UndoHistory> history;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
};

QString UndoManagerPrivate::undoText(int type)
{
    // The exact kind is compared before the bit test, so it keeps its own text whatever bits it
    // has. Of the rest, a type such as 0x8001 leaves 0x8000 after the mask and reads as a
    // creation.
    if (type == FOps::TrashOperation)
        return UndoManager::tr("Undo removing into Trash");
    if (type & 0x8000)
        return UndoManager::tr("Undo creation");
    switch (type) {
    case FOps::CopyOperation:
        return UndoManager::tr("Undo copying");
    case FOps::MoveOperation:
        return UndoManager::tr("Undo moving");
    case FOps::RenameOperation:
        return UndoManager::tr("Undo renaming");
    default:
        return QString();
    }
}

QString UndoManagerPrivate::redoText(int type)
{
    // These kinds have texts of their own and must be matched before the bit test below, which
    // would give one that has the bit the general creation text.
    switch (type) {
    case FOps::TrashOperation:
        return UndoManager::tr("Redo moving into Trash");
    case FOps::MakeDirOperation:
        return UndoManager::tr("Redo dir creation");
    case FOps::MakeFileOperation:
        return UndoManager::tr("Redo file creation");
    default:
        break;
    }
    if (type & 0x8000)
        return UndoManager::tr("Redo creation");
    switch (type) {
    case FOps::CopyOperation:
        return UndoManager::tr("Redo copying");
    case FOps::MoveOperation:
        return UndoManager::tr("Redo moving");
    case FOps::RenameOperation:
        return UndoManager::tr("Redo renaming");
    default:
        return QString();
    }
}

// Puts the key after a tab, which Qt menus draw in the shortcut column. This is text only: no
// shortcut is set on the action. An empty text stays empty, so a kind without a label does not
// show a lone key.
QString UndoManagerPrivate::withShortcut(const QAction* action, const QString& text,
                                         const QKeySequence& key)
{
    if (text.isEmpty() || !action->isShortcutVisibleInContextMenu())
        return text;
    return text + QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
}

void UndoManagerPrivate::update()
{
    const FOps::OperationType undo = history->newestUndo();
    const FOps::OperationType redo = history->newestRedo();
    // With an empty stack the old text stays, unseen, as the action is hidden just below.
    if (undo != FOps::UnknownOperation)
        undoAction->setText(withShortcut(undoAction, undoText(undo),
                                         QKeySequence(Qt::CTRL | Qt::Key_Z)));
    undoAction->setVisible(undo != FOps::UnknownOperation);
    if (redo != FOps::UnknownOperation)
        redoAction->setText(withShortcut(redoAction, redoText(redo),
                                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    redoAction->setVisible(redo != FOps::UnknownOperation);
}

UndoManager::UndoManager(QObject* parent)
    : QObject(parent),
      d(new UndoManagerPrivate)
{
    d->history = UndoHistory::acquire();
    d->undoAction = new QAction(QIcon::fromTheme(QStringLiteral("edit-undo")), QString(), this);
    d->redoAction = new QAction(QIcon::fromTheme(QStringLiteral("edit-redo")), QString(), this);
    // Found by these names where only the provider is at hand.
    d->undoAction->setObjectName(QStringLiteral("undoAction"));
    d->redoAction->setObjectName(QStringLiteral("redoAction"));
    UndoHistory* history = d->history.data();
    connect(d->undoAction, &QAction::triggered, history, &UndoHistory::undo);
    connect(d->redoAction, &QAction::triggered, history, &UndoHistory::redo);
    // The manager is the context object, so the connection ends with it while the history may live
    // on for other managers.
    connect(history, &UndoHistory::changed, this, [this] { d->update(); });
    // The history may already hold items recorded before this manager existed, and no signal will
    // come for those.
    d->update();
}

// Defaulted here, where the private class is complete, as the unique_ptr needs that to delete it.
UndoManager::~UndoManager() = default;

QAction* UndoManager::undoAction() const
{
    return d->undoAction;
}

QAction* UndoManager::redoAction() const
{
    return d->redoAction;
}

} // namespace Marlin
