/*
 * Turns mouse and selection events on the tree into requests on a shared ViewSignalsObject, which
 * the owner answers by opening folders or running menus. A new selection passes through
 * selectionChanged to openActionEmitter; a right press goes out with its position and rows instead
 * of reaching the base class. While the menu of an unselected row runs, the painting switches kept
 * in TreeViewMod make that row look selected. An owner that selects rows by itself must block this
 * view's signals first, or selecting a folder would ask to open it.
 */
#include "views/treeview.h"

#include "views/draganddrophelper.h"
#include "models/model.h"
#include "views/thumbnailitemdelegate.h"
#include "views/viewsignalsobject.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>

namespace Marlin {

// Plain pointers that this class does not delete. viewSignals may be null, so the emitting methods
// test it.
class TreeViewPrivate
{
public:
    DragAndDropHelper* dragAndDrop = nullptr;
    ThumbnailItemDelegate* thumbnailDelegate = nullptr;
    ViewSignalsObject* viewSignals = nullptr;
};

TreeView::TreeView(ViewSignalsObject* viewSignals, QWidget* parent)
    : TreeViewMod(parent), d(std::make_unique<TreeViewPrivate>())
{
    d->viewSignals = viewSignals;
    setProperty("viewType", QStringLiteral("TreeView"));
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    d->thumbnailDelegate = new ThumbnailItemDelegate(this);
    setItemDelegateForColumn(0, d->thumbnailDelegate);
    setTabKeyNavigation(false);
    setAutoExpandDelay(1000);
    // With no stretched last section and sizing to contents, the column follows sizeHintForColumn,
    // so long names scroll sideways instead of being cut.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setHeaderHidden(true);
    new QShortcut(QKeySequence::SelectAll, this, SLOT(selectAll()), nullptr, Qt::WidgetShortcut);
    d->dragAndDrop = new DragAndDropHelper(this, viewSignals, {d->thumbnailDelegate});
}

TreeView::~TreeView() = default;

ThumbnailItemDelegate* TreeView::thumbnailDelegate() const
{
    return d->thumbnailDelegate;
}

ViewSignalsObject* TreeView::viewSignalsObject() const
{
    return d->viewSignals;
}

void TreeView::setIconSize(int size)
{
    // Qualified because this slot hides the base method of the same name.
    QAbstractItemView::setIconSize(QSize(size, size));
}

void TreeView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTreeView::scrollTo(index, hint);
}

int TreeView::sizeHintForColumn(int column) const
{
    return TreeViewMod::sizeHintForColumn(column);
}

void TreeView::openActionEmitter()
{
    if (d->viewSignals)
        Q_EMIT d->viewSignals->openActionRequested(selectedIndexes());
}

void TreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // Runs even while signals are blocked, so the changed rows are still repainted.
    QTreeView::selectionChanged(selected, deselected);
    // The owner blocks the signals while it selects by itself.
    if (signalsBlocked())
        return;
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.size() != 1)
        return;
    const auto* m = qobject_cast<const Model*>(model());
    if (m && !m->entryByIndex(indexes.first()).isFile())
        openActionEmitter();
}

bool TreeView::event(QEvent* event)
{
    const bool result = QAbstractItemView::event(event);
    if (event->type() == QEvent::Resize) {
        // A resize can push the current row out of view. A row under a collapsed parent has an
        // empty rectangle and is skipped, since scrollTo would open its parents.
        const QModelIndex current = currentIndex();
        if (visualRect(current).isValid())
            scrollTo(current, EnsureVisible);
    }
    return result;
}

void TreeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        TreeViewMod::mousePressEvent(event);
        return;
    }
    // The selection and the current index stay; the row of the menu is
    // painted as the selected one while the menu runs.
    const QItemSelection selection = selectionModel() ? selectionModel()->selection()
                                                      : QItemSelection();
    const QModelIndex index = indexAt(event->pos());
    if (selection.contains(index)) {
        if (d->viewSignals)
            Q_EMIT d->viewSignals->customPopupContextMenuRequested(event->pos(),
                                                                    selection.indexes());
        return;
    }
    // A press on empty ground has no row to mark, yet the request still goes out, with one invalid
    // index in its list.
    if (index.isValid()) {
        setContextMenuIndex(index);
        setSelectionShown(false);
        viewport()->update();
    }
    // The owner's menu runs inside the emission and may delete the view.
    QPointer<TreeView> guard(this);
    if (d->viewSignals)
        Q_EMIT d->viewSignals->customPopupContextMenuRequested(event->pos(),
                                                                QModelIndexList{index});
    if (guard && index.isValid()) {
        setContextMenuIndex(QModelIndex());
        setSelectionShown(true);
        viewport()->update();
    }
}

void TreeView::startDrag(Qt::DropActions supportedActions)
{
    d->dragAndDrop->execDrag(supportedActions, viewOptions());
}

void TreeView::wheelEvent(QWheelEvent* event)
{
    // The owner zooms with Ctrl and the wheel.
    if (event->modifiers() & Qt::ControlModifier) {
        // An ignored wheel event travels on to the parent widget.
        event->ignore();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

} // namespace Marlin
