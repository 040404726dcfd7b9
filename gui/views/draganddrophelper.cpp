/*
 * Gives an item view its drag and drop behaviour from outside, through an event filter on the
 * viewport. For a drag event the view's own handler runs first, then the helper decides on the
 * target entry, sets whether the event is accepted and has the delegates mark the row as drop
 * target or refused. A drop clears both marks and goes to handleDrop(); requests for a menu leave
 * as signals. In the other direction execDrag() packs the selected items, draws their pixmap, runs
 * the drag and removes the source items after a move.
 */
#include "views/draganddrophelper.h"

#include "runtime/clipboard.h"
#include "views/drophelper.h"
#include "views/hoveritemdelegate.h"
#include "runtime/iconsize.h"
#include "views/itemcontent.h"
#include "models/model.h"
#include "places/placesview.h"
#include "views/viewsignalsobject.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>

namespace Marlin {

namespace {

// The view's own drag handlers are protected; a pointer to the member,
// formed in a derived class, still dispatches to the real view's override.
class ViewDragHandlers : public QAbstractItemView
{
public:
    static void dragEnter(QAbstractItemView* view, QDragEnterEvent* event)
    {
        void (QAbstractItemView::*handler)(QDragEnterEvent*) = &ViewDragHandlers::dragEnterEvent;
        (view->*handler)(event);
    }
    static void dragMove(QAbstractItemView* view, QDragMoveEvent* event)
    {
        void (QAbstractItemView::*handler)(QDragMoveEvent*) = &ViewDragHandlers::dragMoveEvent;
        (view->*handler)(event);
    }
    static void dragLeave(QAbstractItemView* view, QDragLeaveEvent* event)
    {
        void (QAbstractItemView::*handler)(QDragLeaveEvent*) = &ViewDragHandlers::dragLeaveEvent;
        (view->*handler)(event);
    }
    static void drop(QAbstractItemView* view, QDropEvent* event)
    {
        void (QAbstractItemView::*handler)(QDropEvent*) = &ViewDragHandlers::dropEvent;
        (view->*handler)(event);
    }
};

} // namespace

class DragAndDropHelperPrivate
{
public:
    // Chooses which of the two marks setTrackedIndex() changes: the row that refuses the drag or
    // the row that would take it.
    enum Tracked { Refused, DropTarget };

    Entry targetEntry(const QModelIndex& index) const;
    // What a drag at pos over index goes to: in a categorized view, beside
    // the rows, the category under the pointer.
    Entry destinationAt(const QModelIndex& index, const QPoint& pos) const;
    // Asks for the target of an invalid index, which the model answers with its folder.
    Entry shownFolder() const;
    bool isBesideContent(const QModelIndex& index, const QPoint& pos) const;
    void setTrackedIndex(Tracked which, const QModelIndex& index);
    void dragMove(QDragMoveEvent* event);
    void drop(QDropEvent* event);

    DragAndDropHelper* q = nullptr;
    QAbstractItemView* view = nullptr;
    // May be null from the start, and becomes null by itself if the object is destroyed first.
    QPointer<ViewSignalsObject> signalsObject;
    QVector<HoverItemDelegate*> delegates;
    // Upper bound for the pixmap of several dragged items, in device-independent pixels.
    QSize maxDragPixmapSize{128, 128};
    // Persistent, because rows can be inserted or removed while a drag hovers; a removed row
    // leaves the index invalid instead of pointing at its neighbour.
    QPersistentModelIndex refusedIndex;
    QPersistentModelIndex dropTargetIndex;
};

// The entry a drop on index would go to, passed through Clipboard::compatibleEntry(). The model is
// asked first and the places view second; a view that is neither yields an empty entry.
Entry DragAndDropHelperPrivate::targetEntry(const QModelIndex& index) const
{
    if (const auto* model = qobject_cast<const Model*>(view->model()))
        return Clipboard::compatibleEntry(model->entryByIndex(index));
    if (const auto* places = qobject_cast<const PlacesView*>(view))
        return Clipboard::compatibleEntry(places->entryByIndex(index));
    return Entry();
}

Entry DragAndDropHelperPrivate::destinationAt(const QModelIndex& index, const QPoint& pos) const
{
    auto* places = qobject_cast<PlacesView*>(view);
    // Just a places view has categories to fall back on; other views let targetEntry() deal with
    // the invalid index.
    if (index.isValid() || !places)
        return targetEntry(index);
    // The first row of the category under the pointer stands for the category. With no rows there
    // is no entry to derive it from, so the result is empty.
    const QModelIndexList rows = places->block(places->categoryAt(pos));
    if (rows.isEmpty())
        return Entry();
    return Clipboard::compatibleEntry(places->categoryEntryByIndex(rows.constFirst()));
}

Entry DragAndDropHelperPrivate::shownFolder() const
{
    return targetEntry(QModelIndex());
}

// In tree and table views the empty part of a row stands for the folder
// shown, unless the row is selected.
bool DragAndDropHelperPrivate::isBesideContent(const QModelIndex& index, const QPoint& pos) const
{
    auto* tree = qobject_cast<QTreeView*>(view);
    if (!tree)
        return false;
    // A selected row counts as content over its full width, so a drag over its empty part still
    // means that row.
    const bool selected = index.isValid() && view->selectionModel()
        && view->selectionModel()->isSelected(index);
    return !selected && !isOverItemContent(tree, pos, index);
}

void DragAndDropHelperPrivate::setTrackedIndex(Tracked which, const QModelIndex& index)
{
    QPersistentModelIndex& stored = which == Refused ? refusedIndex : dropTargetIndex;
    // Move events come in quick succession; without this test each one would repaint the row even
    // when the pointer stays on it.
    if (stored == index)
        return;
    // The delegates learn the new index before the repaint is requested, so that they paint the
    // rows with the new state.
    for (HoverItemDelegate* delegate : qAsConst(delegates)) {
        if (which == Refused)
            delegate->setRefusedIndex(index);
        else
            delegate->setDropTargetIndex(index);
    }
    // QAbstractItemView::update() takes a single cell, while the mark may show across the row, so
    // its columns are updated one by one.
    const auto repaintRow = [this](const QModelIndex& i) {
        const int columns = i.model()->columnCount(i.parent());
        for (int column = 0; column < columns; ++column)
            view->update(i.sibling(i.row(), column));
    };
    // The old row may have been removed since it was marked, which leaves nothing to repaint.
    if (stored.isValid())
        repaintRow(stored);
    // Clearing a mark passes an empty index, whose model is null and must not be asked for its
    // columns.
    if (index.model())
        repaintRow(index);
    // Stored last, since the old value is needed above to repaint the row that loses its mark.
    stored = index;
}

void DragAndDropHelperPrivate::dragMove(QDragMoveEvent* event)
{
    const QPoint pos = event->pos();
    const QModelIndex index = view->indexAt(pos);
    // When the pointer is beside the rows the index is invalid: the drop can still be accepted,
    // but no row is marked.
    if (q->canDropOn(event, destinationAt(index, pos))) {
        setTrackedIndex(Refused, QModelIndex());
        setTrackedIndex(DropTarget, index);
        event->accept();
        return;
    }
    // Stays set even when the drag is accepted below for the folder shown; drop() reads it to
    // choose the same target.
    setTrackedIndex(Refused, index);
    setTrackedIndex(DropTarget, QModelIndex());
    // The view's own handler accepts anything its model takes at the root,
    // which would promise a drop on an item that refuses it.
    if (isBesideContent(index, pos) && q->canDropOn(event, shownFolder()))
        event->accept();
    else
        event->ignore();
}

void DragAndDropHelperPrivate::drop(QDropEvent* event)
{
    const QPoint pos = event->pos();
    const QModelIndex index = view->indexAt(pos);
    Entry dst;
    // Beside the rows of a places view the category is the target. Empty space in other views
    // leaves dst empty for handleDrop().
    if (!index.isValid() && qobject_cast<PlacesView*>(view)) {
        dst = destinationAt(index, pos);
    } else if (index.isValid()) {
        // Repeats the choice made in dragMove(): when the row itself refused the drag and the
        // pointer is beside its content, the drop goes to the folder shown. A row that accepts the
        // drag gets the drop even beside its content.
        if (qobject_cast<QTreeView*>(view) && index == QModelIndex(refusedIndex)
            && isBesideContent(index, pos))
            dst = shownFolder();
        else
            dst = targetEntry(index);
    }
    // Cleared after dst is chosen, because the choice above depends on refusedIndex, and before
    // handleDrop() so that no mark remains while the drop is handled.
    setTrackedIndex(Refused, QModelIndex());
    setTrackedIndex(DropTarget, QModelIndex());
    q->handleDrop(event, dst, view);
}

// The view is the parent and so deletes the helper, which keeps a plain pointer to it. The
// delegates are borrowed and must outlive their use here.
DragAndDropHelper::DragAndDropHelper(QAbstractItemView* view, ViewSignalsObject* signalsObject,
                                     QVector<HoverItemDelegate*> delegates)
    : QObject(view)
    , d(new DragAndDropHelperPrivate)
{
    d->q = this;
    d->view = view;
    d->signalsObject = signalsObject;
    d->delegates = std::move(delegates);

    view->setDragDropMode(QAbstractItemView::DragDrop);
    // The delegates mark the target row, so the view's own indicator line is turned off.
    view->setDropIndicatorShown(false);
    // Makes clearOrRemove() take the row-removing branch after a move.
    view->setDragDropOverwriteMode(false);
    // Qt delivers the drag events of a scroll area to its viewport, not to the view itself.
    view->viewport()->installEventFilter(this);

    if (signalsObject) {
        connect(this, &DragAndDropHelper::dropContextMenuRequested, signalsObject,
                &ViewSignalsObject::dropContextMenuRequested);
        connect(this, &DragAndDropHelper::arkExtractContextMenuRequested, signalsObject,
                &ViewSignalsObject::arkExtractContextMenuRequested);
        connect(this, &DragAndDropHelper::dropTitledShortcutMenuRequested, signalsObject,
                &ViewSignalsObject::dropTitledShortcutMenuRequested);
    }

    // A drop on the column header goes to the folder shown.
    auto* tree = qobject_cast<QTreeView*>(view);
    // Checked once, here: a header that is made visible later gets no drop handling, so set its
    // visibility before creating the helper.
    if (tree && !tree->isHeaderHidden()) {
        new DropHelper(tree->header()->viewport(), [view] {
            // Looked up when the entry is asked for, so a model set on the view later is
            // respected.
            const auto* model = qobject_cast<const Model*>(view->model());
            return model ? Clipboard::compatibleEntry(model->actualRootEntry()) : Entry();
        });
    }
}

DragAndDropHelper::~DragAndDropHelper() = default;

bool DragAndDropHelper::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport keeps sending events while the view is being destroyed:
    // look at the view only for drag events.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        if (watched != d->view->viewport())
            return false;
        break;
    default:
        return false;
    }
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        // The view's handler comes first because it may accept or ignore the event itself; the
        // later call has the last word. The move case keeps the same order.
        ViewDragHandlers::dragEnter(d->view, e);
        checkDragEnter(e);
        // Stops the event here. The view's handler has already been called, and letting the event
        // through would run it again.
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        ViewDragHandlers::dragMove(d->view, e);
        d->dragMove(e);
        return true;
    }
    case QEvent::DragLeave: {
        ViewDragHandlers::dragLeave(d->view, static_cast<QDragLeaveEvent*>(event));
        clearDragState();
        // No drop follows a leave, so both marks have to be taken back here.
        d->setTrackedIndex(DragAndDropHelperPrivate::Refused, QModelIndex());
        d->setTrackedIndex(DragAndDropHelperPrivate::DropTarget, QModelIndex());
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        ViewDragHandlers::drop(d->view, e);
        d->drop(e);
        return true;
    }
    default:
        return false;
    }
}

// This and the next two methods show no menu themselves. They emit signals that the constructor
// chains to the signals object, if there is one, and leave the menu to whoever listens.
void DragAndDropHelper::arkExtractContextMenu(const QPoint& pos, const QString& dbusService,
                                              const QString& dbusPath, const Entry& dst)
{
    Q_EMIT arkExtractContextMenuRequested(pos, dbusService, dbusPath, dst);
}

void DragAndDropHelper::dropPopupContextMenu(const QPoint& pos, Qt::DropActions actions,
                                             const EntryList& entries, const Entry& dst)
{
    Q_EMIT dropContextMenuRequested(pos, actions, entries, dst);
}

void DragAndDropHelper::dropTitledShortcutMenu(const QPoint& pos, const QString& url,
                                               const QString& title, const Entry& dst)
{
    Q_EMIT dropTitledShortcutMenuRequested(pos, url, title, dst);
}

QModelIndexList DragAndDropHelper::selectedDraggableIndexes() const
{
    QItemSelectionModel* selection = d->view->selectionModel();
    if (!selection)
        return {};
    QModelIndexList indexes = selection->selectedIndexes();
    // Runs backwards so that removeAt() does not shift the positions still to be looked at. The
    // list holds cells, not rows: a row selected across three draggable columns counts as three.
    for (int i = indexes.size() - 1; i >= 0; --i) {
        const QModelIndex& index = indexes.at(i);
        if (!index.model() || !(index.model()->flags(index) & Qt::ItemIsDragEnabled))
            indexes.removeAt(i);
    }
    return indexes;
}

void DragAndDropHelper::execDrag(Qt::DropActions supportedActions,
                                 const QStyleOptionViewItem& option)
{
    const QModelIndexList indexes = selectedDraggableIndexes();
    if (indexes.isEmpty())
        return;
    QAbstractItemModel* model = d->view->model();
    QMimeData* data = model->mimeData(indexes);
    // A model may return null when it has nothing to offer for these indexes; no drag starts then.
    if (!data)
        return;
    QPixmap pixmap;
    if (indexes.size() == 1) {
        // Starts empty, so uniting it with the item's rectangle gives just that rectangle.
        QRect rect;
        pixmap = renderItemPixmap(indexes.constFirst(), &rect, option);
    } else {
        pixmap = renderStackPixmap(indexes, option);
    }

    auto* drag = new QDrag(d->view);
    drag->setPixmap(pixmap);
    // The drag takes ownership of the data, and Qt deletes the drag object itself once it has
    // finished.
    drag->setMimeData(data);

    // The view's default action wins if the drag supports it. Otherwise copying is preferred
    // unless the view moves items internally. If neither applies, the action stays at IgnoreAction
    // and names no preference.
    Qt::DropAction defaultAction = Qt::IgnoreAction;
    const Qt::DropAction viewDefault = d->view->defaultDropAction();
    if (viewDefault != Qt::IgnoreAction && (supportedActions & viewDefault))
        defaultAction = viewDefault;
    else if ((supportedActions & Qt::CopyAction)
             && d->view->dragDropMode() != QAbstractItemView::InternalMove)
        defaultAction = Qt::CopyAction;
    // exec() returns after the drop or a cancel. The source items go just when the target reports
    // a move; after a copy or link they stay.
    if (drag->exec(supportedActions, defaultAction) == Qt::MoveAction)
        clearOrRemove();
}

// Draws one item with its own delegate inside a thin frame. rect may be null; otherwise it grows
// to include the item and its corner becomes the origin. An item scrolled out of sight gives a
// null pixmap.
QPixmap DragAndDropHelper::renderItemPixmap(const QModelIndex& index, QRect* rect,
                                            const QStyleOptionViewItem& option) const
{
    const QRect visual = d->view->visualRect(index);
    if (!visual.intersects(d->view->viewport()->rect()))
        return QPixmap();
    QRect united = visual;
    if (rect) {
        *rect |= visual;
        united = *rect;
    }

    QStyleOptionViewItem itemOption = option;
    // Drawn without the selection colour, although the dragged item is selected.
    itemOption.state &= ~QStyle::State_Selected;
    itemOption.state |= QStyle::State_Small;
    // Moves the item from its place in the viewport to the pixmap's corner, one pixel in to leave
    // room for the frame: an item at (200, 40) with an empty rect lands at (1, 1).
    itemOption.rect = visual.translated(-united.topLeft() + QPoint(1, 1));

    QAbstractItemDelegate* delegate = d->view->itemDelegate(index);
    const QSize hint = delegate->sizeHint(itemOption, index);
    const qreal dpr = d->view->devicePixelRatioF();
    // Two pixels more than the hint, for the frame on both sides, and scaled for the screen: a
    // hint of 100 by 20 at ratio 2 gives 204 by 44.
    QPixmap pixmap(qRound((hint.width() + 2) * dpr), qRound((hint.height() + 2) * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(d->view->palette().brush(QPalette::Base).color());

    QPainter painter(&pixmap);
    QPen pen = painter.pen();
    // A cosmetic pen keeps its width in device pixels, so the frame stays thin on scaled screens.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawRect(0, 0, hint.width(), hint.height());
    delegate->paint(&painter, itemOption, index);
    return pixmap;
}

// Lays out the icons of several items in a grid, starting at size 128 and shrinking until there
// are enough cells or 16 is reached.
QPixmap DragAndDropHelper::renderStackPixmap(const QModelIndexList& indexes,
                                             const QStyleOptionViewItem&) const
{
    const int count = indexes.size();
    const int width = d->maxDragPixmapSize.width();
    const int height = d->maxDragPixmapSize.height();
    IconSize size(IconSize::Size(128));
    int columns = 1;
    int rows = 1;
    for (;;) {
        const int s = size.toInt();
        // One icon needs s pixels and each further one s + 2, the gap included. At s = 16 in a
        // width of 128 that is 112 / 18 + 1 = 7 columns, which take up 124 pixels.
        columns = (width - s) / (s + 2) + 1;
        rows = (height - s) / (s + 2) + 1;
        // Size 16 ends the search even if the items do not fit, so decrease() must arrive at
        // exactly that value.
        if (columns * rows >= count || s == 16)
            break;
        size.decrease();
    }
    const int s = size.toInt();
    const qreal dpr = d->view->devicePixelRatioF();
    QPixmap pixmap(int((columns * s + (columns - 1) * 2) * dpr),
                   int((rows * s + (rows - 1) * 2) * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    // Items beyond the grid are left out of the picture, though not out of the drag: of 60 items a
    // 7 by 7 grid shows 49.
    const int cells = qMin(count, columns * rows);
    for (int k = 0; k < cells; ++k) {
        const QVariant value = indexes.at(k).data(Qt::DecorationRole);
        QIcon icon;
        // A decoration that is no icon leaves a null icon, and its cell stays empty.
        if (value.userType() == QMetaType::QIcon || value.canConvert<QIcon>())
            icon = value.value<QIcon>();
        // Fills row by row: with 7 columns of size 16, k = 8 is column 1 of row 1, at (18, 18).
        const QPoint at((s + 2) * (k % columns), (s + 2) * (k / columns));
        painter.drawPixmap(at, icon.pixmap(QSize(s, s), QIcon::Normal, QIcon::Off));
    }
    return pixmap;
}

// Takes the selected items out of the source model after a move. It works on the selection as it
// is when the drag ends.
void DragAndDropHelper::clearOrRemove()
{
    QItemSelectionModel* selectionModel = d->view->selectionModel();
    QAbstractItemModel* model = d->view->model();
    if (!selectionModel || !model)
        return;
    // A copy, because removing rows changes the selection model's own selection during the loop.
    const QItemSelection selection = selectionModel->selection();
    if (!d->view->dragDropOverwriteMode()) {
        for (auto it = selection.constEnd(); it != selection.constBegin();) {
            --it;
            const QItemSelectionRange& range = *it;
            // Removes just ranges that span the full width: in a model of four columns those from
            // column 0 to 3. A partly selected row is left alone.
            if (range.left() == 0 && range.right() == model->columnCount(range.parent()) - 1)
                model->removeRows(range.top(), range.height(), range.parent());
        }
    } else {
        // In overwrite mode the rows stay and the selected cells are emptied, by writing an
        // invalid value for each role that itemData() reported.
        const QModelIndexList selected = selectionModel->selectedIndexes();
        for (const QModelIndex& index : selected) {
            QMap<int, QVariant> roles = model->itemData(index);
            for (auto it = roles.begin(); it != roles.end(); ++it)
                it.value() = QVariant();
            model->setItemData(index, roles);
        }
    }
}

} // namespace Marlin
