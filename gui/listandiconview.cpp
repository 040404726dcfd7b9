#include "listandiconview.h"

#include "draganddrophelper.h"
#include "thumbnailitemdelegate.h"
#include "viewsignalsobject.h"

#include <QApplication>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

namespace Marlin {

class ListAndIconViewPrivate
{
public:
    ThumbnailItemDelegate* delegate = nullptr;
    bool horizontalWheel = false;
    DragAndDropHelper* dragAndDrop = nullptr;
    ViewSignalsObject* viewSignals = nullptr;
    int padding = 0;
    QMargins spacings;
    // Rows of the last layout that reached the end; -1 once rows came or
    // went since.
    int laidOutRows = -1;
    // A batched layout runs over batchRows rows; layouts asked for meanwhile
    // wait for its end.
    bool batching = false;
    int batchRows = 0;
    bool layoutAfterBatch = false;

    // The next layout starts afresh.
    void rowsChanged()
    {
        laidOutRows = -1;
        batching = false;
    }
};

namespace {

// Rows measured in one event-loop turn while a new folder is laid out:
// more than a viewport shows, a few milliseconds of work.
constexpr int layoutBatchRows = 1000;

} // namespace

ListAndIconView::ListAndIconView(ViewSignalsObject* viewSignals, QWidget* parent)
    : QListView(parent), d(std::make_unique<ListAndIconViewPrivate>())
{
    d->viewSignals = viewSignals;
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    d->delegate = new ThumbnailItemDelegate(this);
    setItemDelegate(d->delegate);
    setMovement(QListView::Free);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setTabKeyNavigation(false);
    setSelectionRectVisible(true);
    new QShortcut(QKeySequence::SelectAll, this, SLOT(selectAll()), nullptr, Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::Key_Return), this, SLOT(openActionEmitter()), nullptr,
                  Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::Key_Enter), this, SLOT(openActionEmitter()), nullptr,
                  Qt::WidgetShortcut);
    connect(this, &QWidget::customContextMenuRequested, this,
            &ListAndIconView::customPopupContextMenu);
    d->dragAndDrop = new DragAndDropHelper(this, viewSignals, {d->delegate});
}

ListAndIconView::~ListAndIconView() = default;

ThumbnailItemDelegate* ListAndIconView::thumbnailDelegate() const
{
    return d->delegate;
}

ViewSignalsObject* ListAndIconView::viewSignalsObject() const
{
    return d->viewSignals;
}

void ListAndIconView::setPadding(int padding)
{
    d->padding = padding;
    setViewportMargins(padding, padding, padding, padding);
}

int ListAndIconView::padding() const
{
    return d->padding;
}

void ListAndIconView::setSpacings(const QMargins& spacings)
{
    d->spacings = spacings;
    setSpacing((spacings.left() + spacings.top() + spacings.right() + spacings.bottom()) / 4);
}

QMargins ListAndIconView::spacings() const
{
    return d->spacings;
}

void ListAndIconView::setHorizontalWheel(bool horizontal)
{
    d->horizontalWheel = horizontal;
}

bool ListAndIconView::isHorizontalWheel() const
{
    return d->horizontalWheel;
}

void ListAndIconView::setIconSize(int size)
{
    QAbstractItemView::setIconSize(QSize(size, size));
}

void ListAndIconView::customPopupContextMenu(QPoint pos)
{
    QModelIndexList list = selectedIndexes();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        clearSelection();
        list.clear();
        setCurrentIndex(QModelIndex());
    } else if (!list.contains(index)) {
        list = QModelIndexList{index};
        setCurrentIndex(index);
    }
    if (d->viewSignals)
        Q_EMIT d->viewSignals->customPopupContextMenuRequested(pos, list);
}

void ListAndIconView::openActionEmitter()
{
    if (d->viewSignals)
        Q_EMIT d->viewSignals->openActionRequested(selectedIndexes());
}

void ListAndIconView::wheelEvent(QWheelEvent* event)
{
    // The owner zooms with Ctrl and the wheel.
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    if (!d->horizontalWheel) {
        QListView::wheelEvent(event);
        return;
    }
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    QWheelEvent horizontal(event->position(), event->globalPosition(),
                           QPoint(pixels.y() != 0 ? pixels.y() : pixels.x(), 0),
                           QPoint(angle.y() != 0 ? angle.y() : angle.x(), 0), event->buttons(),
                           event->modifiers(), event->phase(), event->inverted(), event->source());
    QApplication::sendEvent(horizontalScrollBar(), &horizontal);
    event->setAccepted(horizontal.isAccepted());
}

void ListAndIconView::startDrag(Qt::DropActions supportedActions)
{
    d->dragAndDrop->execDrag(supportedActions, viewOptions());
}

void ListAndIconView::doItemsLayout()
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (d->batching) {
        // Starting over would shrink the scroll range back to the first
        // batch, and layouts asked for by refinements would keep it from
        // ever reaching the end: the batches go on, one layout follows.
        if (rows == d->batchRows) {
            d->layoutAfterBatch = true;
            return;
        }
        d->batching = false;
    }
    // New rows are measured in batches, so the first frame waits for one
    // batch only; rows laid out before are measured again at once, from the
    // delegate's sizes.
    if (rows == d->laidOutRows || rows <= layoutBatchRows) {
        setLayoutMode(SinglePass);
    } else {
        setLayoutMode(Batched);
        setBatchSize(layoutBatchRows);
        d->batching = true;
        d->batchRows = rows;
        d->layoutAfterBatch = false;
    }
    QListView::doItemsLayout();
    if (!d->batching)
        d->laidOutRows = rows;
}

void ListAndIconView::timerEvent(QTimerEvent* event)
{
    QListView::timerEvent(event);
    if (!d->batching || !model())
        return;
    // The last shown row has its place once the last batch ran.
    int row = d->batchRows - 1;
    while (row > 0 && isRowHidden(row))
        --row;
    if (!QListView::rectForIndex(model()->index(row, modelColumn(), rootIndex())).isValid())
        return;
    d->batching = false;
    d->laidOutRows = d->batchRows;
    if (d->layoutAfterBatch) {
        d->layoutAfterBatch = false;
        scheduleDelayedItemsLayout();
    }
}

void ListAndIconView::reset()
{
    d->rowsChanged();
    QListView::reset();
}

void ListAndIconView::setRootIndex(const QModelIndex& index)
{
    d->rowsChanged();
    QListView::setRootIndex(index);
}

void ListAndIconView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    d->rowsChanged();
    QListView::rowsInserted(parent, start, end);
}

void ListAndIconView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    d->rowsChanged();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void ListAndIconView::resizeEvent(QResizeEvent* event)
{
    scheduleDelayedItemsLayout();
    const QModelIndex current = currentIndex();
    if (visualRect(current).isValid())
        scrollTo(current, EnsureVisible);
    QListView::resizeEvent(event);
}

} // namespace Marlin
