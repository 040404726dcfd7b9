/*
 * Decodes what a drag carries when it enters, judges destinations while it moves and carries out
 * the drop. The private state links these steps: checkDragEnter() fills it, canDropOn() and
 * handleDrop() read it, and clearDragState() empties the entries and the two drag kinds. A drag is
 * handled as an archiver drag first, then as a browser link, then as a list of entries. Drops that
 * need a choice end in one of three virtual menu functions, which a derived class may redirect.
 */
#include "views/drophelperbase.h"

#include "views/arkextractmenu.h"
#include "runtime/clipboard.h"
#include "views/createtitledshortcutmenu.h"
#include "views/dropmenu.h"
#include "favoriteplace.h"
#include "clients/favoriteplacesmanagerproxy.h"
#include "runtime/fops.h"
#include "models/props.h"
#include "vfs.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Marlin {

namespace {

const QString arkServiceFormat = QStringLiteral("application/x-kde-ark-dndextract-service");
const QString arkPathFormat = QStringLiteral("application/x-kde-ark-dndextract-path");
const QString titledLinkFormat = QStringLiteral("_NETSCAPE_URL");
const QString directSaveFormat = QStringLiteral("XdndDirectSave0");

// Bytes such as "abc", zero, "def" give "abc"; data without a zero byte is decoded whole. Null
// data gives an empty string.
QString textUpToZero(const QMimeData* data, const QString& format)
{
    if (!data)
        return QString();
    QByteArray bytes = data->data(format);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

bool isFolderLike(const Entry& entry)
{
    return entry.isDir() || entry.isDirPlace() || entry.isArchiveMountPoint();
}

} // namespace

class DropHelperBasePrivate
{
public:
    EntryList entries;
    bool arkExtractDrag = false;
    bool titledLinkDrag = false;
    bool parentNotWritable = false;
    bool fromArchive = false;
    // Guarded: a widget may go before the helper that remembers it.
    QPointer<QWidget> menuParent;
};

DropHelperBase::DropHelperBase() : d(new DropHelperBasePrivate) {}

DropHelperBase::~DropHelperBase() = default;

QString DropHelperBase::arkExtractService(const QMimeData* data)
{
    return textUpToZero(data, arkServiceFormat);
}

QString DropHelperBase::arkExtractPath(const QMimeData* data)
{
    return textUpToZero(data, arkPathFormat);
}

QStringList DropHelperBase::titledLinkLines(const QMimeData* data)
{
    // Splitting an empty text still yields one empty line, so absent data gives a list of size 1,
    // not 0. handleDrop() therefore asks for at least two lines before it reads the URL and the
    // title.
    return textUpToZero(data, titledLinkFormat).split(QLatin1Char('\n'));
}

void DropHelperBase::checkDragEnter(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    d->entries = Clipboard::ptr()->dropEntries(data);
    // Both formats are required because the extract menu needs the service and the path together.
    d->arkExtractDrag = data && data->hasFormat(arkServiceFormat) && data->hasFormat(arkPathFormat);
    d->titledLinkDrag = data && data->hasFormat(titledLinkFormat);

    if (!d->arkExtractDrag && !d->titledLinkDrag) {
        if (d->entries.isEmpty())
            return;
        const Entry& first = d->entries.constFirst();
        // The first entry speaks for the whole drag: its parent's write permission and its place
        // in an archive are read once here, so that canDropOn() need not look them up on every
        // move.
        d->parentNotWritable = !VFS::ptr()->parent(first).isWritable();
        d->fromArchive = first.isInArchive();
        return;
    }
    if (d->titledLinkDrag && data->hasFormat(directSaveFormat)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

bool DropHelperBase::canDropOn(QDropEvent* event, const Entry& dst)
{
    // Favorites takes a single folder, or a single place that is not a pure place, and only if no
    // favourite is found for it yet. A drag of several entries skips this block and has to pass
    // the folder test below.
    if (dst.isFavoritesPlace() && d->entries.size() == 1) {
        const Entry& entry = d->entries.constFirst();
        if (!entry.isDir() && !(entry.isPlace() && !entry.isPurePlace()))
            return false;
        if (VFS::ptr()->favoritePlace(entry) != FavoritePlace())
            return false;
        event->setDropAction(Qt::CopyAction);
        return true;
    }
    if (!isFolderLike(dst))
        return false;
    // These drags are judged by the destination alone, so they leave before the tests on entries
    // and keep the event's drop action. Over the trash they go on to the entry rules.
    if ((d->arkExtractDrag || d->titledLinkDrag) && !dst.isTrashDirPlace())
        return true;
    // Refuses places, and a destination that is itself among the dragged entries, so that a folder
    // is not dropped into itself.
    if (d->entries.hasPlace() || d->entries.contains(dst) || d->entries.hasSimilar(dst))
        return false;

    bool answer = true;
    if (dst.isTrashDirPlace()) {
        // The trash only takes moves, and nothing that comes out of an archive.
        event->setDropAction(Qt::MoveAction);
        answer = !d->fromArchive;
    } else if (event->proposedAction() == Qt::LinkAction
               && dst.isSimilar(VFS::ptr()->desktopEntry())) {
        event->setDropAction(Qt::LinkAction);
    } else {
        // The comparison is exact: Shift alone gives a move, while Ctrl+Shift or no key gives a
        // copy. What the drop finally offers is worked out separately in dropActions().
        event->setDropAction(event->keyboardModifiers() == Qt::ShiftModifier ? Qt::MoveAction
                                                                             : Qt::CopyAction);
    }
    // Moving out of a folder that cannot be written would only copy.
    if (d->parentNotWritable && event->dropAction() == Qt::MoveAction)
        return false;
    return answer;
}

void DropHelperBase::clearDragState()
{
    d->entries.clear();
    d->arkExtractDrag = false;
    d->titledLinkDrag = false;
}

Qt::DropActions DropHelperBase::dropActions(Qt::KeyboardModifiers modifiers,
                                            Qt::DropActions possible)
{
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    Qt::DropAction wanted = Qt::IgnoreAction;
    // The pair is tested before the single keys, or Ctrl+Shift would be taken for Ctrl and give a
    // copy instead of a link.
    if (control && shift)
        wanted = Qt::LinkAction;
    else if (control)
        wanted = Qt::CopyAction;
    else if (shift)
        wanted = Qt::MoveAction;
    else if (alt)
        wanted = Qt::LinkAction;
    // With copy and move possible, Ctrl gives copy alone, while Alt asks for a link that is not
    // possible and so gives both back. A single result lets DropMenu act without asking.
    if (wanted != Qt::IgnoreAction && (possible & wanted))
        return wanted;
    return possible;
}

void DropHelperBase::handleDrop(QDropEvent* event, const Entry& dst, QWidget* widget)
{
    // Set before any menu function is called, since those map pos to the screen through this
    // widget.
    d->menuParent = widget;
    const QPoint pos = event->posF().toPoint();
    const QMimeData* data = event->mimeData();

    if (d->arkExtractDrag) {
        const QString service = arkExtractService(data);
        const QString path = arkExtractPath(data);
        // A null destination is passed on as a null entry; a destination that is no folder, or is
        // the trash, opens no menu.
        if (dst.isNull())
            arkExtractContextMenu(pos, service, path, Entry());
        else if (isFolderLike(dst) && !dst.isTrashDirPlace())
            arkExtractContextMenu(pos, service, path, dst);
        d->arkExtractDrag = false;
        return;
    }
    if (d->titledLinkDrag && (dst.isNull() || (isFolderLike(dst) && !dst.isTrashDirPlace()))) {
        const QStringList lines = titledLinkLines(data);
        if (lines.size() >= 2 && widget) {
            const QString url = lines.at(0);
            const QString title = lines.at(1);
            // After the drop event has been answered: the drag source waits
            // for that answer.
            QTimer::singleShot(0, widget, [this, pos, url, title, dst] {
                dropTitledShortcutMenu(pos, url, title, dst);
            });
        }
        d->titledLinkDrag = false;
        return;
    }

    const Qt::DropActions actions = dropActions(event->keyboardModifiers(), event->possibleActions());
    // canDropOn lets one place that is not a pure place onto Favorites: its
    // drop adds the favourite as a folder's does.
    const bool favoritePlace = dst.isFavoritesPlace() && d->entries.size() == 1
        && d->entries.constFirst().isPlace() && !d->entries.constFirst().isPurePlace();
    // Entries over a real destination: Favorites adds the first entry, the trash takes all of them
    // without a menu, and a folder opens the menu.
    if (!dst.isNull() && !d->entries.isEmpty() && (!d->entries.hasPlace() || favoritePlace)) {
        if (dst.isFavoritesPlace()) {
            const Entry& entry = d->entries.constFirst();
            VFS* vfs = VFS::ptr();
            if (FavoritePlacesManagerProxy* favorites = vfs->favoritePlacesManager()) {
                vfs->addFavoritePlace(FavoritePlace(favorites->freeNetworkPlaceId(),
                                                    Props::ptr()->displayedName(entry),
                                                    entry.localPath()));
            }
        } else if (isFolderLike(dst) && dst.isTrashDirPlace()) {
            FOps::ptr()->trash(d->entries, true);
        } else if (isFolderLike(dst)) {
            dropPopupContextMenu(pos, actions, d->entries, dst);
        }
    } else if (widget != event->source() || actions == Qt::CopyAction) {
        dropPopupContextMenu(pos, actions, d->entries, Entry());
    }
    // Cleared last, because the calls above are handed this very list.
    d->entries.clear();
}

void DropHelperBase::arkExtractContextMenu(const QPoint& pos, const QString& dbusService,
                                           const QString& dbusPath, const Entry& dst)
{
    // Null once the widget has been destroyed; there is then nothing to map the position through,
    // and no menu opens.
    QWidget* parent = d->menuParent;
    if (!parent)
        return;
    ArkExtractMenu menu(dbusService, dbusPath, dst, parent);
    menu.exec(parent->mapToGlobal(pos));
}

void DropHelperBase::dropPopupContextMenu(const QPoint& pos, Qt::DropActions actions,
                                          const EntryList& entries, const Entry& dst)
{
    QWidget* parent = d->menuParent;
    if (!parent)
        return;
    DropMenu::execForDrop(parent, parent->mapToGlobal(pos), actions, entries, dst);
}

void DropHelperBase::dropTitledShortcutMenu(const QPoint& pos, const QString& url,
                                            const QString& title, const Entry& dst)
{
    QWidget* parent = d->menuParent;
    // A link needs a folder to be created in, so a drop beside the items opens no menu here.
    if (!parent || dst.isNull())
        return;
    CreateTitledShortcutMenu menu(url, title, dst, parent);
    menu.exec(parent->mapToGlobal(pos));
}

} // namespace Marlin
