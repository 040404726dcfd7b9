#pragma once

#include "entry.h"
#include "entrylist.h"
#include "actions/fileactionsprovider.h"
#include "runtime/fopid.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QMenu;
class QShortcut;

namespace Marlin {

class UndoManager;

class FileActionsProviderPrivate
{
public:
    explicit FileActionsProviderPrivate(FileActionsProvider* provider);

    static FileActionsProviderPrivate* get(FileActionsProvider* provider)
    {
        return provider->d.get();
    }

    // What the clipboard offers for one update, read once.
    struct ClipboardContent
    {
        bool hasEntries = false;
        // Some entry has a local path: an upload can start. Looked for
        // only when asked.
        bool hasLocalEntries = false;
    };
    static ClipboardContent clipboardContent(bool needLocal);

    void build();
    void applyUpdate();
    // The operation actions of both kinds of update, hidden and disabled.
    void hideOperationActions();
    void applyShiftSwap();
    // The owner hands in its entries for the key about to act.
    void requestEntries(FileActionsProvider::EntryInterpretation interpretation);

    // The key guards, on the entries the owner handed in last.
    bool selectionMovable() const;
    bool selectionTrashable() const;
    bool selectionRenamable() const;
    bool targetWritable() const;
    bool pasteAllowed() const;
    // Neither in the trash place nor holding a place nor in the trash, and
    // trashing is possible where the first entry lies.
    bool trashPossible() const;
    bool trashAllowedOn(const Entry& entry) const;

    // Where paste and upload put their entries, and where new entries go
    // (null when several entries are handed in).
    Entry pasteFolder() const;
    Entry createFolder() const;

    void transfer(const EntryList& sources, const Entry& target, bool move);
    void createDir(bool atCursor);
    enum CreateKind { NewFile, NewShortcut, NewFromTemplate };
    void createEntry(CreateKind kind, const QString& templatePath = QString());
    void highlightAfterOperation(const Entry& entry, const FOpId& id);
    void fillCreateMenu();

    FileActionsProvider* const q;

    // The folder the owner shows.
    Entry current;
    EntryList entries;
    // 0 for the current folder, non-zero for a selection.
    int interpretation = FileActionsProvider::CurrentFolder;
    // Not owned.
    QPointer<QWidget> shortcutWidget;
    // Children of the shortcut widget; gone with it when it dies first.
    QList<QPointer<QShortcut>> shortcuts;

    bool shiftPressed = false;
    bool removeShown = false;
    bool trashShown = false;
    bool createMenuWatched = false;

    // A child of the provider, with the enableUndoAction setting only.
    UndoManager* undoManager = nullptr;
    // Owned, without parent.
    QMenu* createMenu = nullptr;
    QAction* undoSeparator = nullptr;

    QAction* createDirAction = nullptr;
    QAction* davsCreateDirAction = nullptr;
    QAction* createDirButtonAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* cutAction = nullptr;
    QAction* pasteAction = nullptr;
    QAction* uploadAction = nullptr;
    QAction* removeAction = nullptr;
    QAction* renameAction = nullptr;
    QAction* trashAction = nullptr;
    QAction* restoreAction = nullptr;
    QAction* cleanTrashAction = nullptr;
    QAction* copyPathAction = nullptr;
    QAction* copyNetworkUrlAction = nullptr;
};

} // namespace Marlin
