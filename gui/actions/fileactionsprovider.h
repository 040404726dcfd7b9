#pragma once

#include "marlingui_export.h"

#include <QList>
#include <QObject>

#include <memory>

class QAction;
class QWidget;

namespace Marlin {

class Entry;
class EntryList;
class FileActionsProviderPrivate;

// The file operations of a widget that shows entries: one action per
// operation for its menus and tool bars, and the operations' keys on the
// widget. The owner hands in its entries when asked, synchronously.
class MARLINGUI_EXPORT FileActionsProvider : public QObject
{
    Q_OBJECT
public:
    // What the owner is asked for: its current folder or its selection. A
    // 32-bit int: menus take other values too, and show nothing for them.
    enum EntryInterpretation : int {
        CurrentFolder = 0,
        SelectedEntries = 1,
    };
    Q_ENUM(EntryInterpretation)

    explicit FileActionsProvider(QObject* parent = nullptr);
    ~FileActionsProvider() override;

    // interpretation: 0 when the entries stand for the current folder,
    // non-zero for a selection. Changes no action.
    void setEntries(const EntryList& entries, const Entry& current, int interpretation);
    // As setEntries, then brings the actions in line with the entries.
    void updateActions(const EntryList& entries, const Entry& current, int interpretation);
    // The actions in menu order.
    QList<QAction*> actions() const;
    // "Copy network url" and "Copy path".
    QList<QAction*> copyPathActions() const;
    // "Create folder..." for tool bars and file dialogs, and the folder
    // dialog's button.
    QAction* createDirAction() const;
    QAction* createDirButtonAction() const;
    // The widget that carries the operations' keys; null takes them away.
    // It also parents the operations' dialogs and gets new entries
    // highlighted.
    void setShortcutWidget(QWidget* widget);

    // "Properties..." showing Alt+Enter, connected to nothing.
    static QAction* createPropertiesAction(QObject* parent);
    // Fresh "Copy network url" (for a network entry) and "Copy path"
    // actions for one entry; none for a pure place or the trash folder.
    static QList<QAction*> pathActions(const Entry& entry, QObject* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    void doCopyAction();
    void doCutAction();
    void doPasteAction();
    void doUploadAction();
    void doRenameAction();
    void doRemoveAction();
    void doTrashAction();
    void doRestoreAction();
    void doCleanTrashAction();
    void doShortcutUndoAction();
    void doShortcutRedoAction();
    void doShortcutCopyAction();
    void doShortcutCutAction();
    void doShortcutPasteAction();
    void doShortcutRenameAction();
    void doShortcutRemoveAction();
    void doShortcutTrashAction();
    void doShortcutCreateDirAction();
    void doShortcutCopyPathAction();
    void doShortcutCopyNetworkUrlAction();
    void doCreateFileAction();
    void doCreateShortcutAction();
    void doShowPropertiesAction();
    void doCopyPathAction();
    void doCopyNetworkUrlAction();
    void checkCreateMenuAction();

Q_SIGNALS:
    // The owner should call updateActions before the actions are shown.
    void needActionsUpdate();
    // A key is about to act: the owner answers at once with setEntries.
    void needShortcutActionUpdate(
        Marlin::FileActionsProvider::EntryInterpretation preferredEntryInterpretation);

private:
    friend class FileActionsProviderPrivate;
    std::unique_ptr<FileActionsProviderPrivate> d;
};

} // namespace Marlin
