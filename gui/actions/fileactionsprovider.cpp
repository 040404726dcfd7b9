/*
 * Builds the file actions of a panel and its context menu, decides which are offered, and starts
 * the operations behind them. updateActions() stores the entries, the folder and their
 * interpretation, then applyUpdate() derives the action states; the slots later work on the same
 * stored values. Shortcut slots first ask the owner for fresh entries by a signal and then test
 * the rules themselves, because the action states may belong to an earlier selection. Operations
 * run through FOps, whose operationFinished signal triggers the highlighting of new or renamed
 * entries and the release of archive references.
 */
#include "actions/fileactionsprovider.h"
#include "actions/fileactionsprovider_p.h"

#include "clients/archivemountsmanagerproxy.h"
#include "runtime/clipboard.h"
#include "runtime/corepaths.h"
#include "actions/fileaction.h"
#include "runtime/fops.h"
#include "actions/newentryname.h"
#include "actions/newentryname_p.h"
#include "runtime/open.h"
#include "dialogs/propsdialog.h"
#include "runtime/settings.h"
#include "dialogs/stringdialog.h"
#include "runtime/trash.h"
#include "actions/undomanager.h"
#include "vfs.h"

#include <wrenicon.h>
#include <wrenuidesktopentry.h>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegExp>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace Marlin {

namespace {

// The fixed context lets free functions and the private class use the translations filed under the
// provider's name.
QString translated(const char* text, const char* disambiguation = nullptr)
{
    return QCoreApplication::translate("Marlin::FileActionsProvider", text, disambiguation);
}

// "&" stands for itself in a name shown as an action's text.
QString actionText(const QString& name)
{
    // A single "&" would turn the next letter into a mnemonic: "R&D" becomes "R&&D", which a menu
    // shows as "R&D".
    QString text = name;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The folder part of a path, up to and including its last "/"; empty for
// "/" and for a path without one.
QString folderPart(const QString& path)
{
    if (path == QLatin1String("/"))
        return QString();
    // The slash stays in the result, so its size is where the name starts: "/home/a.txt" gives
    // "/home/", and the name begins at index 6.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// Avoids a double slash at the root: "/" and "a" give "/a", "/home" and "a" give "/home/a".
QString childPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// One name inside a folder: no "/", no NUL (the path would end there), and
// neither "." nor "..", which name the folder or its parent.
bool isSingleName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// One match is enough, and an empty list gives false. This asks about the trash itself;
// Trash::hasEntries() is used for entries lying in it.
bool containsTrashFolder(const EntryList& entries)
{
    Trash* trash = Trash::ptr();
    for (const Entry& entry : entries) {
        if (trash->isTrash(entry))
            return true;
    }
    return false;
}

// A link is followed to its target, so that emptying the trash is also offered on a link to it.
bool isTrashOrTrashLink(const Entry& entry)
{
    Trash* trash = Trash::ptr();
    if (trash->isTrash(entry))
        return true;
    return entry.isSymLink() && trash->isTrash(VFS::ptr()->symLinkTargetEntry(entry));
}

bool isInNetwork(const Entry& entry)
{
    VFS* vfs = VFS::ptr();
    return vfs->isEntryInNetwork(entry) || vfs->isEntryInCIFSNetworkResource(entry);
}

// Visibility and enabled state are set separately because a hidden action can still matter:
// removeAction keeps its enabled state while hidden, and applyShiftSwap() then just has to show
// it.
void setState(QAction* action, bool visible, bool enabled)
{
    action->setVisible(visible);
    action->setEnabled(enabled);
}

void putOnClipboard(const QString& text)
{
    if (QClipboard* board = QGuiApplication::clipboard())
        board->setText(text, QClipboard::Clipboard);
}

void copyPathOf(const Entry& entry)
{
    putOnClipboard(entry.localPath());
}

void copyNetworkUrlOf(const Entry& entry)
{
    const QString url = VFS::ptr()->getOriginalUrlForNetworkEntry(entry);
    // Without an original URL the clipboard keeps what it had.
    if (!url.isEmpty())
        putOnClipboard(url);
}

// Gives back the archive references of one paste when its operation ends,
// whichever panel started it: a child of the process's mounts client, not
// of the provider, which may be gone long before a big copy ends.
void unrefWhenFinished(const FOpId& id, const std::set<QString>& paths)
{
    ArchiveMountsManagerProxy* mounts = VFS::ptr()->archiveMountsManager();
    if (!mounts)
        return;
    // Holds its own copy of the paths, because it may run long after transfer() has returned.
    const auto unref = [mounts, paths] {
        for (const QString& path : paths)
            mounts->unrefMountPath(path);
    };
    // The client returns a stamp even when it sent nothing: no end comes.
    if (id.isNull() || !FOps::ptr()->isAvailable()) {
        unref();
        return;
    }
    // Serves as the context object of the connection, so deleting it also disconnects the lambda.
    auto* watch = new QObject(mounts);
    QObject::connect(FOps::ptr(), &FOps::operationFinished, watch,
                     [watch, id, unref](const FOpId& finished) {
                         // The signal reports other operations too, which must not release these
                         // references.
                         if (finished != id)
                             return;
                         unref();
                         delete watch;
                     });
}

// Shift for every provider whose menus may swap "Move to trash" for
// "Remove": one filter of the application's events, and only while some
// provider needs it, so that the many providers of a window cost key
// dispatch nothing. An open menu grabs the keyboard, so only the
// application sees Shift there.
class ShiftWatcher : public QObject
{
public:
    // Created on first use and never destroyed, so a provider's destructor can still reach it late
    // in the process.
    static ShiftWatcher* instance()
    {
        static ShiftWatcher* watcher = new ShiftWatcher;
        return watcher;
    }

    // The filter is installed when the list stops being empty and removed when it becomes empty
    // again. With providers A and B, adding A installs it, adding B and removing A change nothing,
    // and removing B takes it off. Repeated calls with the same value have no effect, so it can be
    // called after each update.
    void setWatched(FileActionsProvider* provider, bool watched)
    {
        const bool wasEmpty = m_providers.isEmpty();
        if (watched) {
            if (!m_providers.contains(provider))
                m_providers.append(provider);
        } else {
            m_providers.removeOne(provider);
        }
        QCoreApplication* app = QCoreApplication::instance();
        // Tested after the list was changed, so that a provider destroyed after the application is
        // still taken out.
        if (!app)
            return;
        if (wasEmpty && !m_providers.isEmpty())
            app->installEventFilter(this);
        else if (!wasEmpty && m_providers.isEmpty())
            app->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease)
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift) {
            // A provider may be unwatched by another one's change.
            const QList<FileActionsProvider*> providers = m_providers;
            for (FileActionsProvider* provider : providers)
                provider->eventFilter(watched, event);
        }
        // Shift is only observed; the event goes on to its receiver.
        return false;
    }

private:
    // Plain pointers: a provider has to take itself out before it is gone, which its destructor
    // does.
    QList<FileActionsProvider*> m_providers;
};

} // namespace

// Creates no actions yet; the provider's constructor calls build() after it has requested the
// operation and open clients.
FileActionsProviderPrivate::FileActionsProviderPrivate(FileActionsProvider* provider)
    : q(provider)
{
}

// Tells whether the clipboard yields entries and, if needLocal is set, whether one of them has a
// local path. A caller that passes false must not rely on hasLocalEntries, since the search may
// have stopped before it was known.
FileActionsProviderPrivate::ClipboardContent
FileActionsProviderPrivate::clipboardContent(bool needLocal)
{
    // The answer for the clipboard's present content, kept until it
    // changes: selections change far more often than the clipboard, and a
    // big clipboard must not slow down every one of them.
    struct Cache
    {
        // Used for comparison and not read through. The address alone proves nothing, because new
        // content may reuse it; the valid flag covers that case.
        const QMimeData* data = nullptr;
        bool valid = false;
        // An answer found without looking for local paths cannot serve a caller that needs them,
        // while the reverse works.
        bool localKnown = false;
        ClipboardContent content;
    };
    // Shared by all providers, so several panels asking about the same content cause one
    // evaluation.
    static Cache cache;
    QClipboard* board = Clipboard::clipboard();
    const QMimeData* data = Clipboard::clipboardMimeData(board);
    if (!data)
        return ClipboardContent();
    static QPointer<QClipboard> watched;
    // Connects once per clipboard object. The QPointer turns null when that object is destroyed,
    // so a successor is watched again even at the same address.
    if (watched != board) {
        watched = board;
        cache.valid = false;
        QObject::connect(board, &QClipboard::dataChanged, board, [] { cache.valid = false; });
    }
    if (cache.valid && cache.data == data && (cache.localKnown || !needLocal))
        return cache.content;

    ClipboardContent content;
    Clipboard* clipboard = Clipboard::ptr();
    // One content is either copied or cut.
    QList<QUrl> urls = clipboard->urlsFor(Clipboard::ClipboardCopy, data);
    if (urls.isEmpty())
        urls = clipboard->urlsFor(Clipboard::ClipboardCut, data);
    // The URLs are turned into entries one by one, only until the answer is
    // known.
    VFS* vfs = VFS::ptr();
    for (const QUrl& url : qAsConst(urls)) {
        const EntryList entries = vfs->entriesFromUrls({url});
        if (entries.isEmpty())
            continue;
        content.hasEntries = true;
        // Take three URLs: the first gives no entry, the second an entry without a local path, the
        // third a local one. Without needLocal the loop ends at the second, with it at the third.
        if (!needLocal)
            break;
        if (!entries.constFirst().localPath().isEmpty()) {
            content.hasLocalEntries = true;
            break;
        }
    }
    cache.data = data;
    cache.valid = true;
    cache.localKnown = needLocal;
    cache.content = content;
    return content;
}

// Runs once per provider. The undo manager comes first because later steps and setShortcutWidget()
// test it; with the setting off it stays null, and undo, redo and their separator do not exist for
// this provider.
void FileActionsProviderPrivate::build()
{
    if (Settings::ptr()->enableUndoAction())
        undoManager = new UndoManager(q);

    // Chosen from the state of the trash at this moment; the trash, restore and clean actions are
    // built on the same name.
    const QString trashIcon = Trash::ptr()->isEmpty() ? QStringLiteral("user-trash")
                                                      : QStringLiteral("user-trash-full");
    const auto withOverlay = [&trashIcon](const char* overlay) {
        return WrenIcon::fromTheme(trashIcon, {{Qt::BottomLeftCorner, QLatin1String(overlay)}},
                                   QIcon());
    };
    // A null slot leaves the connection to the caller, as for the three create-folder actions,
    // which share a lambda.
    const auto make = [this](QAction* action, const char* name, bool autoRepeat,
                             void (FileActionsProvider::*slot)()) {
        action->setObjectName(QLatin1String(name));
        action->setAutoRepeat(autoRepeat);
        if (slot)
            QObject::connect(action, &QAction::triggered, q, slot);
        return action;
    };
    const QKeySequence newFolderKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
    const QIcon folderNew = QIcon::fromTheme(QStringLiteral("folder-new"));

    // A QMenu cannot have the provider as its parent, since that is no widget, so the destructor
    // deletes it. Its items are made when it is about to show, which picks up the templates
    // present at that time.
    createMenu = new QMenu;
    createMenu->setTitle(translated("Create"));
    createMenu->setIcon(QIcon::fromTheme(QStringLiteral("tools-wizard")));
    createMenu->menuAction()->setObjectName(QStringLiteral("createMenuAction"));
    QObject::connect(createMenu, &QMenu::aboutToShow, q, [this] { fillCreateMenu(); });

    // Directly connected listeners run before createDir() chooses its folder, so they can still
    // refresh the stored entries.
    const auto createDirSlot = [this] {
        Q_EMIT q->needActionsUpdate();
        createDir(false);
    };
    createDirAction = make(new FileAction(folderNew, translated("Create folder..."),
                                          newFolderKeys, q),
                           "createDirAction", true, nullptr);
    davsCreateDirAction = make(new QAction(folderNew, translated("Create folder..."), q),
                               "davsCreateDirAction", true, nullptr);
    createDirButtonAction = make(new QAction(folderNew, translated("Create folder..."), q),
                                 "createDirButtonAction", true, nullptr);
    // This plain action does not carry the key in its text as a FileAction does, so the tooltip
    // names it, under the same condition.
    if (createDirButtonAction->isShortcutVisibleInContextMenu()) {
        createDirButtonAction->setToolTip(createDirButtonAction->text() + QLatin1Char('\t')
                                          + newFolderKeys.toString(QKeySequence::NativeText));
    }
    for (QAction* action : {createDirAction, davsCreateDirAction, createDirButtonAction})
        QObject::connect(action, &QAction::triggered, q, createDirSlot);

    if (undoManager) {
        // Has no parent either; the destructor deletes it.
        undoSeparator = new QAction(nullptr);
        undoSeparator->setSeparator(true);
        QAction* undo = undoManager->undoAction();
        QAction* redo = undoManager->redoAction();
        const auto follow = [this, undo, redo] {
            undoSeparator->setVisible(undo->isVisible() || redo->isVisible());
        };
        // The first state is set by hand, as changed() reports just later changes. With the
        // separator as context object the connections end when it is deleted, so the lambda cannot
        // reach it afterwards.
        follow();
        QObject::connect(undo, &QAction::changed, undoSeparator, follow, Qt::DirectConnection);
        QObject::connect(redo, &QAction::changed, undoSeparator, follow, Qt::DirectConnection);
    }

    using P = FileActionsProvider;
    // The key sequences passed here and below merely label the actions. The working keys are
    // registered in setShortcutWidget(), so a changed key has to be changed in both places.
    copyAction = make(new FileAction(QIcon::fromTheme(QStringLiteral("edit-copy")),
                                     translated("Copy"), QKeySequence::Copy, q),
                      "copyAction", false, &P::doCopyAction);
    cutAction = make(new FileAction(QIcon::fromTheme(QStringLiteral("edit-cut")),
                                    translated("Cut"), QKeySequence::Cut, q),
                     "cutAction", false, &P::doCutAction);
    pasteAction = make(new FileAction(QIcon::fromTheme(QStringLiteral("edit-paste")),
                                      translated("Paste"), QKeySequence::Paste, q),
                       "pasteAction", false, &P::doPasteAction);
    uploadAction = make(new QAction(QIcon::fromTheme(QStringLiteral("document-send")),
                                    translated("Upload"), q),
                        "uploadAction", false, &P::doUploadAction);
    removeAction = make(new FileAction(QIcon::fromTheme(QStringLiteral("edit-delete")),
                                       translated("Remove"),
                                       QKeySequence(Qt::SHIFT | Qt::Key_Delete), q),
                        "removeAction", true, &P::doRemoveAction);
    renameAction = make(new FileAction(QIcon::fromTheme(QStringLiteral("edit-rename")),
                                       translated("Rename..."), QKeySequence(Qt::Key_F2), q),
                        "renameAction", true, &P::doRenameAction);
    trashAction = make(new FileAction(QIcon::fromTheme(trashIcon), translated("Move to trash"),
                                      QKeySequence(Qt::Key_Delete), q),
                       "trashAction", true, &P::doTrashAction);
    restoreAction = make(new QAction(withOverlay("edit-undo"), translated("Restore"), q),
                         "restoreAction", true, &P::doRestoreAction);
    cleanTrashAction = make(new QAction(withOverlay("edit-clear"), translated("Clean trash"), q),
                            "cleanTrashAction", true, &P::doCleanTrashAction);
    copyPathAction = make(new FileAction(QIcon(), translated("Copy path"),
                                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), q),
                          "copyPathAction", true, &P::doCopyPathAction);
    copyNetworkUrlAction = make(new FileAction(QIcon::fromTheme(QStringLiteral("network")),
                                               translated("Copy network url"),
                                               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C), q),
                                "copyNetworkUrlAction", true, &P::doCopyNetworkUrlAction);
}

// Resets the actions that run operations. The copy-path actions, the create menu and the
// create-folder actions are left to the caller.
void FileActionsProviderPrivate::hideOperationActions()
{
    for (QAction* action : {copyAction, cutAction, pasteAction, uploadAction, renameAction,
                            removeAction, trashAction, restoreAction})
        setState(action, false, false);
    cleanTrashAction->setVisible(false);
    // Clearing both flags makes updateActions() stop watching Shift; otherwise a key press could
    // bring "Move to trash" or "Remove" back into a menu that offers neither.
    removeShown = false;
    trashShown = false;
}

// Derives the action states from entries, current and interpretation. One branch handles the
// folder itself and returns early; the rest handles selected entries. The shortcut checks further
// down repeat these rules, so a change here usually needs one there.
void FileActionsProviderPrivate::applyUpdate()
{
    VFS* vfs = VFS::ptr();
    Trash* trash = Trash::ptr();
    const bool available = FOps::ptr()->isAvailable();
    QAction* createMenuAction = createMenu->menuAction();
    // Hidden up front because neither branch sets all of these: the selection branch does not
    // touch the create menu or the DAVS create action again, the folder branch leaves the
    // copy-path actions alone.
    createMenuAction->setVisible(false);
    createMenuAction->setEnabled(!current.isNull());
    setState(copyPathAction, false, false);
    setState(copyNetworkUrlAction, false, false);
    davsCreateDirAction->setVisible(false);

    if (interpretation == FileActionsProvider::CurrentFolder) {
        hideOperationActions();
        if (!available)
            return;
        // Inside the trash the one thing offered is emptying it, and that only while it holds
        // something.
        if (current.isTrashDirPlace()) {
            cleanTrashAction->setVisible(!FOps::isEmptyTrash());
            return;
        }
        if (current.isPurePlace())
            return;
        // A DAVS folder swaps two offers: upload takes the place of paste, and a single
        // create-folder action that of the create menu. Upload needs a local entry on the
        // clipboard, hence the flag passed on. In an ordinary writable folder an empty clipboard
        // leaves paste visible but disabled.
        const bool davs = vfs->isEntryInDavsResource(current);
        const ClipboardContent clipboard = clipboardContent(davs);
        const bool canCreate = !current.isNull() && current.isWritable();
        setState(pasteAction, !davs, canCreate && clipboard.hasEntries);
        setState(createMenuAction, !davs, canCreate);
        setState(uploadAction, davs, davs && clipboard.hasLocalEntries);
        davsCreateDirAction->setVisible(davs);
        return;
    }

    const int n = entries.size();
    // A null entry stands in for an empty selection, so the tests below check n before they ask it
    // anything.
    const Entry first = n > 0 ? entries.constFirst() : Entry();
    const bool hasPlace = entries.hasPlace();
    // A selection without places can be copied outright. With a place in it, copying is offered
    // unless one of the entries is a pure place or the trash.
    const bool copyVisible =
        !hasPlace || !(entries.hasPurePlace() || containsTrashFolder(entries));
    const bool entriesInTrash = trash->hasEntries(entries);
    const bool renameVisible = !hasPlace && n == 1 && !entriesInTrash && !trash->isTrash(first);
    bool selDavs = false;
    bool pasteInto = false;
    bool showClean = false;
    if (n == 1) {
        selDavs = vfs->isEntryInDavsResource(first);
        // Pasting into the selection needs a single folder outside the trash. A DAVS folder is
        // left out here because upload handles it.
        pasteInto = !(entriesInTrash || entries.hasFile() || first.isTrashDirPlace()
                      || first.isPurePlace())
            && !current.isNull() && !selDavs;
        showClean = isTrashOrTrashLink(first) && !trash->isEmpty();
    }
    // What FOps::isTrashEntries would tell: every entry lies in the trash.
    const bool inTrash = entriesInTrash;

    // Limited to one entry, the same limit that doCopyPathAction() sets.
    const bool copyPath = copyVisible && n == 1;
    setState(copyPathAction, copyPath, copyPath);
    if (copyPath) {
        const bool network = isInNetwork(first);
        setState(copyNetworkUrlAction, network, network);
    }

    if (!available) {
        // Nothing could run: no action of another selection stays offered.
        hideOperationActions();
        // hideOperationActions() does not cover these two, so they are disabled separately.
        createDirAction->setEnabled(false);
        createDirButtonAction->setEnabled(false);
        return;
    }

    // The first entry answers for the whole selection, which keeps the cost at one parent lookup
    // however many entries are selected.
    const bool selWritable = n > 0 && first.isWritable();
    const bool parentWritable = n > 0 && vfs->parent(first).isWritable();
    const ClipboardContent clipboard = clipboardContent(selDavs);

    // Cutting, renaming and trashing take an entry out of its folder or change its name there, so
    // the parent must be writable. Copying needs just a selection, and pasting needs the selected
    // folder itself to be writable.
    setState(cutAction, !hasPlace, parentWritable);
    setState(copyAction, copyVisible, n > 0);
    setState(pasteAction, pasteInto, pasteInto && selWritable && clipboard.hasEntries);
    // A DAVS entry passes without the writable test.
    const bool canCreate = (pasteInto && selWritable) || selDavs;
    createDirAction->setEnabled(canCreate);
    createDirButtonAction->setEnabled(canCreate);
    setState(renameAction, renameVisible, n == 1 && parentWritable);
    // The enabled state is set even when the setting hides the action, because holding Shift may
    // show it later.
    setState(removeAction, !hasPlace && Settings::ptr()->showDeleteItemInDirViewCtxMenu(),
             n > 0 && (parentWritable || vfs->isEntryInDavsResource(current)));
    // Recorded before the Shift swap below, which changes the action's own visibility. Afterwards
    // isVisible() could no longer tell whether the setting had shown it.
    removeShown = removeAction->isVisible();
    // The test for a non-empty selection stands before trashAllowedOn(), which would otherwise be
    // asked about a null entry.
    const bool trashVisible =
        !hasPlace && !current.isTrashDirPlace() && !entriesInTrash && n > 0 && trashAllowedOn(first);
    setState(trashAction, trashVisible, n > 0 && parentWritable);
    trashShown = trashVisible;
    // Read afresh because Shift events arrive only while the provider is watched, so the stored
    // value may be out of date.
    shiftPressed = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    // With "Remove" hidden by the setting and Shift already held, the menu opens with "Remove" in
    // place of "Move to trash". If both are shown there is nothing to swap.
    if (trashShown && !removeShown)
        applyShiftSwap();
    setState(restoreAction, inTrash, inTrash);
    cleanTrashAction->setVisible(showClean);
    setState(uploadAction, selDavs, selDavs && clipboard.hasLocalEntries);
}

// Entries in archives are refused whatever the setting says. The setting is tested before the file
// system, so no lookup is made when it allows network entries.
bool FileActionsProviderPrivate::trashAllowedOn(const Entry& entry) const
{
    return !entry.isInArchive()
        && (Settings::ptr()->allowTrashActionFromNetwork()
            || !VFS::ptr()->isOnNonHomeNetworkFileSystem(entry));
}

// Changes visibility alone. Callers first check that trash is shown and remove is not; without
// that check, releasing Shift would offer trash where it was ruled out.
void FileActionsProviderPrivate::applyShiftSwap()
{
    trashAction->setVisible(!shiftPressed);
    removeAction->setVisible(shiftPressed);
}

// The shortcut slots read the stored entries right after this call, so the owner must be connected
// directly and call setEntries() from its slot. Without an answer the previous entries remain in
// use.
void FileActionsProviderPrivate::requestEntries(
    FileActionsProvider::EntryInterpretation preferred)
{
    Q_EMIT q->needShortcutActionUpdate(preferred);
}

// The same conditions as for an enabled cut action. The test for an empty list comes first because
// constFirst() needs an entry.
bool FileActionsProviderPrivate::selectionMovable() const
{
    return !entries.isEmpty() && !entries.hasPlace()
        && VFS::ptr()->parent(entries.constFirst()).isWritable();
}

// Requires a non-empty selection, which callers establish through selectionMovable(). A false
// answer makes the Delete key remove instead.
bool FileActionsProviderPrivate::trashPossible() const
{
    return !current.isTrashDirPlace() && !Trash::ptr()->hasEntries(entries)
        && trashAllowedOn(entries.constFirst());
}

bool FileActionsProviderPrivate::selectionTrashable() const
{
    return selectionMovable() && trashPossible();
}

// Matches the conditions under which applyUpdate() shows and enables the rename action.
bool FileActionsProviderPrivate::selectionRenamable() const
{
    if (entries.size() != 1 || entries.hasPlace())
        return false;
    const Entry& entry = entries.constFirst();
    Trash* trash = Trash::ptr();
    return !trash->hasEntries(entries) && !trash->isTrash(entry)
        && VFS::ptr()->parent(entry).isWritable();
}

// The interpretation decides whose rights count: those of the shown folder, or those of the single
// selected folder. Several selected entries, a file, or something in the trash give false.
bool FileActionsProviderPrivate::targetWritable() const
{
    if (interpretation == FileActionsProvider::CurrentFolder)
        return !current.isNull() && !current.isPurePlace() && current.isWritable();
    if (entries.size() != 1)
        return false;
    const Entry& first = entries.constFirst();
    return !Trash::ptr()->hasEntries(entries) && !entries.hasFile() && !first.isTrashDirPlace()
        && !first.isPurePlace() && first.isWritable() && !current.isNull();
}

// The target is tested first, so the clipboard is not examined when nothing could be pasted
// anyway.
bool FileActionsProviderPrivate::pasteAllowed() const
{
    return targetWritable() && clipboardContent(false).hasEntries;
}

// A single selected folder receives the paste. With nothing, a file or several entries selected,
// it goes to the current folder.
Entry FileActionsProviderPrivate::pasteFolder() const
{
    if (entries.size() == 1) {
        const Entry& only = entries.constFirst();
        if (only.isDir() || only.isDirPlace())
            return only;
    }
    return current;
}

// Unlike pasteFolder(), this takes a single entry whatever its kind, and several entries give a
// null entry, at which the callers stop.
Entry FileActionsProviderPrivate::createFolder() const
{
    if (entries.size() == 1)
        return entries.constFirst();
    return entries.isEmpty() ? current : Entry();
}

void FileActionsProviderPrivate::transfer(const EntryList& sources, const Entry& target, bool move)
{
    ArchiveMountsManagerProxy* mounts = VFS::ptr()->archiveMountsManager();
    const std::set<QString> paths =
        mounts ? Clipboard::ptr()->archiveMountPoints() : std::set<QString>();
    // The references are taken before the operation starts, so it does not begin without them;
    // unrefWhenFinished() gives them back. Without a mounts client the set is empty and both steps
    // fall away.
    for (const QString& path : paths)
        mounts->refMountPath(path);
    FOps* fops = FOps::ptr();
    const FOpId id = move ? fops->move(sources, target) : fops->copy(sources, target);
    if (!paths.empty())
        unrefWhenFinished(id, paths);
}

void FileActionsProviderPrivate::createDir(bool atCursor)
{
    const Entry folder = createFolder();
    if (folder.isNull())
        return;
    // The name is asked for with the mount point or local path, whereas the new entry is built
    // from the folder's own path().
    const QString name = NewEntryName::getNewDirName(folder.archiveMountPointOrLocalPath(),
                                                     atCursor, shortcutWidget);
    // An empty name also fails this test, so nothing is created without one.
    if (!isSingleName(name))
        return;
    const Entry entry = VFS::ptr()->entry(childPath(folder.path(), name));
    if (entry.isNull())
        return;
    highlightAfterOperation(entry, FOps::ptr()->makeDir(entry));
}

// Asks for a name, builds the entry and starts the operation for its kind. templatePath matters
// for NewFromTemplate alone. A new kind needs a case in both switches: without one in the first
// the name stays empty and the function returns.
void FileActionsProviderPrivate::createEntry(CreateKind kind, const QString& templatePath)
{
    // Built in the folder that was asked about, which is current unless
    // one entry was handed in.
    const Entry folder = createFolder();
    if (folder.isNull())
        return;
    const QString dirPath = folder.archiveMountPointOrLocalPath();
    QString name;
    switch (kind) {
    case NewFile:
        name = NewEntryName::getNewFileName(dirPath, shortcutWidget);
        break;
    case NewShortcut:
        name = NewEntryName::getNewShortcutName(dirPath, shortcutWidget);
        break;
    case NewFromTemplate:
        name = NewEntryName::getNewTemplateName(templatePath, dirPath, shortcutWidget);
        break;
    }
    if (!isSingleName(name))
        return;
    const Entry entry = VFS::ptr()->entry(childPath(folder.path(), name));
    if (entry.isNull())
        return;
    FOps* fops = FOps::ptr();
    FOpId id;
    switch (kind) {
    case NewFile:
        id = fops->makeFile(entry);
        break;
    case NewShortcut:
        id = fops->makeShortcut(entry);
        break;
    case NewFromTemplate:
        id = fops->makeFromTemplate(entry, templatePath);
        break;
    }
    highlightAfterOperation(entry, id);
}

// Waits for the operation to end and then asks the panel to highlight the entry. The watcher is a
// child of the provider and goes with it, as there is no panel to inform after that.
void FileActionsProviderPrivate::highlightAfterOperation(const Entry& entry, const FOpId& id)
{
    // No operation was started, so no end would be reported and the watcher would stay until the
    // provider is destroyed.
    if (id.isNull())
        return;
    auto* watch = new QObject(q);
    // The path is kept instead of the entry, so that the entry is looked up again once the
    // operation has finished.
    const QString path = entry.path();
    QObject::connect(FOps::ptr(), &FOps::operationFinished, watch,
                     [this, watch, id, path](const FOpId& finished, int result) {
                         if (finished != id)
                             return;
                         delete watch;
                         // A non-zero result means there is no new entry to highlight.
                         if (result != 0)
                             return;
                         // With the provider as context object, the delayed call is dropped if the
                         // provider is destroyed during the wait.
                         QTimer::singleShot(100, q, [this, path] {
                             const Entry made = VFS::ptr()->entry(path);
                             // Read after the wait, so the request goes to the widget set by then,
                             // if there is one.
                             if (shortcutWidget) {
                                 // The panels declare the slot with the
                                 // qualified type name.
                                 QMetaObject::invokeMethod(shortcutWidget, "highlightEntry",
                                                           Qt::AutoConnection,
                                                           Q_ARG(Marlin::Entry, made));
                             }
                         });
                     });
}

void FileActionsProviderPrivate::fillCreateMenu()
{
    // Deletes the items of the previous filling, which the menu owns.
    createMenu->clear();

    QAction* folder = new FileAction(QIcon::fromTheme(QStringLiteral("folder-new")),
                                     translated("Folder", "Create"),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), createMenu);
    folder->setAutoRepeat(false);
    // Passes true for atCursor, unlike the separate create-folder actions, which pass false.
    QObject::connect(folder, &QAction::triggered, q, [this] { createDir(true); });
    createMenu->addAction(folder);

    QAction* file = createMenu->addAction(QIcon::fromTheme(QStringLiteral("document-new")),
                                          translated("Text file"));
    QObject::connect(file, &QAction::triggered, q, &FileActionsProvider::doCreateFileAction);
    QAction* shortcut = createMenu->addAction(translated("Shortcut"));
    QObject::connect(shortcut, &QAction::triggered, q,
                     &FileActionsProvider::doCreateShortcutAction);

    const QMimeDatabase mimeDatabase;
    for (const QString& path : newFileTemplates()) {
        QString text;
        QString iconName;
        // A desktop entry supplies its own name and icon. Another template is listed by its file
        // name, so "/templates/Letter.odt" appears as "Letter.odt" with the icon of its MIME type.
        if (path.endsWith(QLatin1String(".desktop"))) {
            const WrenUIDesktopEntry desktopEntry(path);
            text = desktopEntry.getBestAvailableName();
            iconName = desktopEntry.getBestAvailableIcon();
        } else {
            text = QFileInfo(path).fileName();
            iconName = mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchDefault).iconName();
        }
        // A desktop entry without a usable name would give a blank item.
        if (text.isEmpty())
            continue;
        QAction* item = createMenu->addAction(QIcon::fromTheme(iconName), actionText(text));
        QObject::connect(item, &QAction::triggered, q,
                         [this, path] { createEntry(NewFromTemplate, path); });
    }

    // This function runs at each opening of the menu, but the connection must be made once, or the
    // check would run several times per change.
    if (!createMenuWatched) {
        createMenuWatched = true;
        QObject::connect(createMenu->menuAction(), &QAction::changed, q,
                         &FileActionsProvider::checkCreateMenuAction);
    }
}

FileActionsProvider::FileActionsProvider(QObject* parent)
    : QObject(parent)
    , d(new FileActionsProviderPrivate(this))
{
    // Under its qualified name, for queued connections of the signal.
    qRegisterMetaType<EntryInterpretation>("Marlin::FileActionsProvider::EntryInterpretation");
    d->shiftPressed = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    // The clients start their services here, so that a right click never
    // waits for a service to be activated.
    FOps::ptr();
    Open::ptr();
    d->build();
}

FileActionsProvider::~FileActionsProvider()
{
    // Comes first because the watcher holds a plain pointer to this provider. The shortcuts
    // deleted next are children of the panel widget, and the menu and separator have no parent, so
    // none of them would go with the provider by itself.
    ShiftWatcher::instance()->setWatched(this, false);
    qDeleteAll(d->shortcuts);
    delete d->createMenu;
    delete d->undoSeparator;
}

// Stores the values without touching the actions. That is enough for the shortcut slots, which
// test the rules on their own; a menu needs updateActions().
void FileActionsProvider::setEntries(const EntryList& entries, const Entry& current,
                                     int interpretation)
{
    d->entries = entries;
    d->current = current;
    d->interpretation = interpretation;
}

void FileActionsProvider::updateActions(const EntryList& entries, const Entry& current,
                                        int interpretation)
{
    setEntries(entries, current, interpretation);
    d->applyUpdate();
    // Follows applyUpdate(), which sets the two flags. A provider that no longer needs the swap is
    // taken off the watch here as well.
    ShiftWatcher::instance()->setWatched(this, d->trashShown && !d->removeShown);
}

// The undo actions and their separator are present only with an undo manager. The copy-path and
// the two general create-folder actions are not in the list; they have their own getters.
QList<QAction*> FileActionsProvider::actions() const
{
    QList<QAction*> list;
    if (d->undoManager) {
        list << d->undoManager->undoAction() << d->undoManager->redoAction()
             << d->undoSeparator;
    }
    list << d->cleanTrashAction << d->createMenu->menuAction() << d->davsCreateDirAction
         << d->copyAction << d->cutAction << d->pasteAction << d->uploadAction
         << d->renameAction << d->removeAction << d->trashAction << d->restoreAction;
    return list;
}

QList<QAction*> FileActionsProvider::copyPathActions() const
{
    return {d->copyNetworkUrlAction, d->copyPathAction};
}

QAction* FileActionsProvider::createDirAction() const
{
    return d->createDirAction;
}

QAction* FileActionsProvider::createDirButtonAction() const
{
    return d->createDirButtonAction;
}

// Moves the keys to another panel widget. The old shortcuts are deleted first, a null widget
// leaves none, and the same widget again changes nothing.
void FileActionsProvider::setShortcutWidget(QWidget* widget)
{
    if (d->shortcutWidget == widget)
        return;
    qDeleteAll(d->shortcuts);
    d->shortcuts.clear();
    d->shortcutWidget = widget;
    if (!widget)
        return;

    using Slot = void (FileActionsProvider::*)();
    const auto add = [this, widget](const QKeySequence& keys, Slot slot) {
        auto* shortcut = new QShortcut(keys, widget);
        // The keys work while the focus is in this widget or a child of it, so two panels in one
        // window can register the same ones without becoming ambiguous.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Holding a key down, Delete for instance, starts one operation instead of a series.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, slot);
        d->shortcuts.append(shortcut);
    };
    if (d->undoManager) {
        add(QKeySequence(Qt::CTRL | Qt::Key_Z), &FileActionsProvider::doShortcutUndoAction);
        add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
            &FileActionsProvider::doShortcutRedoAction);
    }
    add(QKeySequence(Qt::CTRL | Qt::Key_C), &FileActionsProvider::doShortcutCopyAction);
    add(QKeySequence(Qt::CTRL | Qt::Key_Insert), &FileActionsProvider::doShortcutCopyAction);
    add(QKeySequence(Qt::CTRL | Qt::Key_X), &FileActionsProvider::doShortcutCutAction);
    add(QKeySequence(Qt::CTRL | Qt::Key_V), &FileActionsProvider::doShortcutPasteAction);
    add(QKeySequence(Qt::SHIFT | Qt::Key_Insert), &FileActionsProvider::doShortcutPasteAction);
    add(QKeySequence(Qt::Key_Delete), &FileActionsProvider::doShortcutTrashAction);
    add(QKeySequence(Qt::SHIFT | Qt::Key_Delete), &FileActionsProvider::doShortcutRemoveAction);
    add(QKeySequence(Qt::Key_F2), &FileActionsProvider::doShortcutRenameAction);
    // Qt distinguishes the main Return key from the keypad's Enter, so both are registered.
    add(QKeySequence(Qt::ALT | Qt::Key_Return), &FileActionsProvider::doShowPropertiesAction);
    add(QKeySequence(Qt::ALT | Qt::Key_Enter), &FileActionsProvider::doShowPropertiesAction);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
        &FileActionsProvider::doShortcutCreateDirAction);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        &FileActionsProvider::doShortcutCopyPathAction);
    add(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C),
        &FileActionsProvider::doShortcutCopyNetworkUrlAction);
}

// The action is connected to nothing here; that is left to the caller.
QAction* FileActionsProvider::createPropertiesAction(QObject* parent)
{
    return new FileAction(QIcon::fromTheme(QStringLiteral("document-properties")),
                          translated("Properties..."), QKeySequence(Qt::ALT | Qt::Key_Enter),
                          parent);
}

// Makes path actions that are independent of the provider's stored selection: each lambda holds
// its own copy of the entry. The parent must not be null, since it is also the context object of
// the connections. A pure place or the trash gives an empty list.
QList<QAction*> FileActionsProvider::pathActions(const Entry& entry, QObject* parent)
{
    QList<QAction*> list;
    if (entry.isPurePlace() || Trash::ptr()->isTrash(entry))
        return list;
    if (isInNetwork(entry)) {
        auto* url = new QAction(QIcon::fromTheme(QStringLiteral("network")),
                                translated("Copy network url"), parent);
        connect(url, &QAction::triggered, parent, [entry] { copyNetworkUrlOf(entry); });
        list << url;
    }
    auto* path = new QAction(translated("Copy path"), parent);
    connect(path, &QAction::triggered, parent, [entry] { copyPathOf(entry); });
    list << path;
    return list;
}

bool FileActionsProvider::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease)
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift) {
        const bool pressed = type == QEvent::KeyPress;
        // An application-wide filter can see one key press several times, for the window and then
        // for the widget; comparing with the stored state makes the swap happen once. The state is
        // recorded even when no swap is due.
        if (pressed != d->shiftPressed) {
            d->shiftPressed = pressed;
            if (d->trashShown && !d->removeShown)
                d->applyShiftSwap();
        }
    }
    return QObject::eventFilter(watched, event);
}

void FileActionsProvider::doCopyAction()
{
    Clipboard::ptr()->setEntries(d->entries, Clipboard::ClipboardCopy);
}

void FileActionsProvider::doCutAction()
{
    Clipboard::ptr()->setEntries(d->entries, Clipboard::ClipboardCut);
}

// Copied entries are copied and cut ones moved into the target. Copied content stays on the
// clipboard and can be pasted again, whereas cut content is cleared, since its sources are being
// moved away.
void FileActionsProvider::doPasteAction()
{
    const Entry target = Clipboard::compatibleEntry(d->pasteFolder());
    Clipboard* clipboard = Clipboard::ptr();
    const EntryList copied = clipboard->entries(Clipboard::ClipboardCopy);
    if (!copied.isEmpty())
        d->transfer(copied, target, false);
    const EntryList cut = clipboard->entries(Clipboard::ClipboardCut);
    if (!cut.isEmpty()) {
        // Must run before clear(), because transfer() reads the archive mount points from the
        // clipboard.
        d->transfer(cut, target, true);
        clipboard->clear();
    }
}

void FileActionsProvider::doUploadAction()
{
    Clipboard* clipboard = Clipboard::ptr();
    const EntryList copied = clipboard->entries(Clipboard::ClipboardCopy);
    const EntryList cut = clipboard->entries(Clipboard::ClipboardCut);
    const auto local = [](const Entry& entry) { return !entry.localPath().isEmpty(); };
    // One local entry, copied or cut, is enough to go on.
    if (std::none_of(copied.cbegin(), copied.cend(), local)
        && std::none_of(cut.cbegin(), cut.cend(), local))
        return;
    const Entry target = Clipboard::compatibleEntry(d->pasteFolder());
    // The target has to map back to a DAVS URL. The clipboard is cleared further down, after this
    // test, so a refused upload leaves cut entries where they are.
    const QUrl url = VFS::ptr()->urlForKioFuseLocalPath(target.localPath());
    if (!url.isValid() || !VFS::isDavsUrlScheme(url.scheme()))
        return;
    EntryList sources = copied;
    if (!cut.isEmpty()) {
        sources += cut;
        clipboard->clear();
    }
    FOps::ptr()->uploadToDavs(sources, target);
}

void FileActionsProvider::doRenameAction()
{
    if (d->entries.isEmpty())
        return;
    const Entry entry = d->entries.constFirst();
    const QString path = entry.path();
    // Splits the path so that folder plus name gives it back: "/home/report.tar.gz" becomes
    // "/home/" and "report.tar.gz".
    const QString folder = folderPart(path);
    const QString name = path.mid(folder.size());
    int selected = name.size();
    // For a file, the length passed to the dialog leaves out the suffix and its dot.
    // "report.tar.gz" has 13 characters and the known suffix "tar.gz" has 6, so 13 - 6 - 1 = 6
    // covers "report". A folder's name counts in full.
    if (!entry.isDir()) {
        const QString suffix = QMimeDatabase().suffixForFileName(name);
        if (!suffix.isEmpty() && name.size() > suffix.size())
            selected = name.size() - suffix.size() - 1;
    }
    bool ok = false;
    const QString label =
        translated("New name for") + QStringLiteral(" \"") + name + QStringLiteral("\":");
    const QString text = StringDialog::getText(
        d->shortcutWidget, translated("Rename"), label, name,
        QRegExp(NewEntryNameRules::namePattern(QString()), Qt::CaseSensitive), &ok, selected,
        StringDialog::AtCursor);
    // The name is checked again although the dialog has a pattern, because it is simply appended
    // to the folder: a "/" in it would turn the rename into a move.
    if (!ok || text == name || !isSingleName(text))
        return;
    const Entry newEntry = VFS::ptr()->entry(folder + text);
    if (newEntry.isNull())
        return;
    d->highlightAfterOperation(newEntry, FOps::ptr()->rename(entry, newEntry));
}

// The current folder, not the entries, decides which removal is used, in line with the condition
// that enables the action in applyUpdate().
void FileActionsProvider::doRemoveAction()
{
    if (VFS::ptr()->isEntryInDavsResource(d->current))
        FOps::ptr()->removeFromDavs(d->current, d->entries, false);
    else
        FOps::ptr()->remove(d->entries, false);
}

void FileActionsProvider::doTrashAction()
{
    FOps::ptr()->trash(d->entries, false);
}

void FileActionsProvider::doRestoreAction()
{
    FOps::ptr()->restore(d->entries);
}

void FileActionsProvider::doCleanTrashAction()
{
    FOps::ptr()->cleanTrash();
}

// The key follows the menu: while the undo action is hidden, it does nothing.
void FileActionsProvider::doShortcutUndoAction()
{
    if (d->undoManager && d->undoManager->undoAction()->isVisible())
        d->undoManager->undoAction()->trigger();
}

void FileActionsProvider::doShortcutRedoAction()
{
    if (d->undoManager && d->undoManager->redoAction()->isVisible())
        d->undoManager->redoAction()->trigger();
}

// Does not ask for a writable parent as the cut key does, since copying leaves the source folder
// unchanged.
void FileActionsProvider::doShortcutCopyAction()
{
    d->requestEntries(SelectedEntries);
    if (!d->entries.isEmpty() && !d->entries.hasPlace())
        doCopyAction();
}

void FileActionsProvider::doShortcutCutAction()
{
    d->requestEntries(SelectedEntries);
    if (d->selectionMovable())
        doCutAction();
}

void FileActionsProvider::doShortcutPasteAction()
{
    d->requestEntries(SelectedEntries);
    // The key pastes into the folder shown, not into a selected folder.
    d->entries.clear();
    // Together with the emptied list this makes both targetWritable() and pasteFolder() choose the
    // current folder.
    d->interpretation = CurrentFolder;
    if (d->pasteAllowed())
        doPasteAction();
}

void FileActionsProvider::doShortcutRenameAction()
{
    d->requestEntries(SelectedEntries);
    if (d->selectionRenamable())
        doRenameAction();
}

// The setting that hides "Remove" in the menu is not consulted here, so the key works regardless
// of it.
void FileActionsProvider::doShortcutRemoveAction()
{
    d->requestEntries(SelectedEntries);
    if (d->selectionMovable())
        doRemoveAction();
}

// Falls back to removal where the trash cannot be used: for entries already in it, in an archive,
// or on a network file system the setting excludes. The first check also guarantees the entry that
// trashPossible() needs.
void FileActionsProvider::doShortcutTrashAction()
{
    d->requestEntries(SelectedEntries);
    if (!d->selectionMovable())
        return;
    if (d->trashPossible())
        doTrashAction();
    else
        doRemoveAction();
}

// The folder is just the preferred answer; targetWritable() judges by whatever interpretation the
// owner has set.
void FileActionsProvider::doShortcutCreateDirAction()
{
    d->requestEntries(CurrentFolder);
    if (d->targetWritable())
        d->createDir(false);
}

namespace {

bool copyPathAllowed(const EntryList& entries, int interpretation)
{
    return entries.size() == 1 && interpretation == FileActionsProvider::SelectedEntries
        && !entries.constFirst().isPurePlace() && !Trash::ptr()->hasEntries(entries);
}

} // namespace

void FileActionsProvider::doShortcutCopyPathAction()
{
    d->requestEntries(SelectedEntries);
    if (copyPathAllowed(d->entries, d->interpretation))
        doCopyPathAction();
}

void FileActionsProvider::doShortcutCopyNetworkUrlAction()
{
    d->requestEntries(SelectedEntries);
    if (!copyPathAllowed(d->entries, d->interpretation))
        return;
    // Outside the network there is no URL to offer, so the key copies the plain path instead.
    if (VFS::ptr()->isEntryInNetwork(d->entries.constFirst()))
        doCopyNetworkUrlAction();
    else
        doCopyPathAction();
}

void FileActionsProvider::doCreateFileAction()
{
    d->createEntry(FileActionsProviderPrivate::NewFile);
}

void FileActionsProvider::doCreateShortcutAction()
{
    d->createEntry(FileActionsProviderPrivate::NewShortcut);
}

void FileActionsProvider::doShowPropertiesAction()
{
    d->requestEntries(SelectedEntries);
    // A non-zero interpretation takes the stored entries, zero the current folder.
    const EntryList list = d->interpretation ? d->entries : EntryList(d->current);
    // An owner that shows no folder has nothing to show properties of.
    if (list.isEmpty() || list.constFirst().isNull())
        return;
    QWidget* parent = d->shortcutWidget ? d->shortcutWidget->nativeParentWidget() : nullptr;
    // No pointer is kept, so the dialog deletes itself when closed. Being non-modal, it leaves the
    // panel usable, and several can be open at once.
    auto* dialog = new PropsDialog(list, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
}

void FileActionsProvider::doCopyPathAction()
{
    // Tested here as well, because the menu action reaches this slot directly, without
    // copyPathAllowed().
    if (d->entries.size() == 1 && d->interpretation == SelectedEntries)
        copyPathOf(d->entries.constFirst());
}

void FileActionsProvider::doCopyNetworkUrlAction()
{
    if (d->entries.size() == 1 && d->interpretation == SelectedEntries)
        copyNetworkUrlOf(d->entries.constFirst());
}

// Makes tool buttons that show the create menu open it as soon as they are pressed. It runs at
// each change of the menu's action, so buttons added later are picked up at the next change.
void FileActionsProvider::checkCreateMenuAction()
{
    QAction* action = d->createMenu->menuAction();
    for (QWidget* widget : action->associatedWidgets()) {
        auto* button = qobject_cast<QToolButton*>(widget);
        // A tool bar shows the action through a button of its own.
        if (auto* bar = qobject_cast<QToolBar*>(widget))
            button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        if (!button)
            continue;
        // Removing the connection first keeps it single. Otherwise, after three changes of the
        // action, one press would call showMenu() three times.
        disconnect(button, &QToolButton::pressed, button, &QToolButton::showMenu);
        connect(button, &QToolButton::pressed, button, &QToolButton::showMenu);
    }
}

} // namespace Marlin
