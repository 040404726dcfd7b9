#include "views/listandiconview.h"

#include "views/draganddrophelper.h"
#include "models/entrybasepropertyset.h"
#include "models/model.h"
#include "views/thumbnailitemdelegate.h"
#include "views/viewsignalsobject.h"

#include <QApplication>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

#include <optional>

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

    // What the size of an item over the folder model depends on besides
    // its row: the view's options, the delegate's settings and the names
    // (the only value of the name column that may change).
    struct SizeInputs
    {
        int viewMode = 0;
        const QAbstractItemModel* model = nullptr;
        QModelIndex root;
        int column = 0;
        int rows = 0;
        QSize grid;
        bool uniform = false;
        const QAbstractItemDelegate* delegate = nullptr;
        int delegateGeneration = 0;
        const QStyle* style = nullptr;
        QFont font;
        QSize decorationSize;
        int features = 0;
        int state = 0;
        int displayAlignment = 0;
        int decorationPosition = 0;
        int decorationAlignment = 0;
        int elideMode = 0;
        int direction = 0;
        quint64 names = 0;
        // Where the items go besides their sizes.
        QSize viewport;
        int flow = 0;
        bool wrapping = false;
        int spacing = 0;
        int padding = 0;
        QMargins spacings;

        bool operator==(const SizeInputs& o) const
        {
            return sameSizes(o) && viewport == o.viewport && flow == o.flow
                && wrapping == o.wrapping && spacing == o.spacing && padding == o.padding
                && spacings == o.spacings;
        }
        bool sameSizes(const SizeInputs& o) const
        {
            return viewMode == o.viewMode && model == o.model && root == o.root
                && column == o.column && rows == o.rows && grid == o.grid
                && uniform == o.uniform && delegate == o.delegate
                && delegateGeneration == o.delegateGeneration && style == o.style
                && decorationSize == o.decorationSize && features == o.features
                && state == o.state && displayAlignment == o.displayAlignment
                && decorationPosition == o.decorationPosition
                && decorationAlignment == o.decorationAlignment && elideMode == o.elideMode
                && direction == o.direction && names == o.names && font == o.font;
        }
    };
    // Item sizes by row in list mode, kept from one layout to the next: a
    // layout after a round of refinements or a resize measures no row
    // again. Valid for rowSizesFor, and while no layout change may have
    // moved rows. The icon mode places items by their neighbours' sizes
    // too and measures them anew.
    QVector<QSize> rowSizes;
    std::optional<SizeInputs> rowSizesFor;
    const QAbstractItemModel* watchedModel = nullptr;
    bool rowsMayHaveMoved = true;
    // Whether the kept sizes were valid when the layout change under way
    // began.
    bool sizesHeldBeforeMove = false;
    QVector<QMetaObject::Connection> modelConnections;

    // The next layout starts afresh.
    void rowsChanged()
    {
        laidOutRows = -1;
        laidOutFor.reset();
        layoutFor.reset();
        batching = false;
        dropRowSizes();
    }

    // Rows came or go below the shown root: the next layout starts afresh,
    // but the rows it laid out before keep their sizes, moved with them, so
    // that a list filled slice by slice (results of a find) measures each
    // row once instead of once a slice.
    void rowsMoving(bool shown, int start, int end, bool inserted)
    {
        const int count = end - start + 1;
        const bool keep = shown && !rowsMayHaveMoved && rowSizesFor && count > 0 && start >= 0
                          && rowSizes.size() == rowSizesFor->rows
                          && (inserted ? start <= rowSizes.size() : end < rowSizes.size());
        QVector<QSize> sizes;
        std::optional<SizeInputs> sizesFor;
        if (keep) {
            sizes.swap(rowSizes);
            sizesFor = rowSizesFor;
        }
        rowsChanged();
        if (!keep)
            return;
        if (inserted) {
            sizes.insert(start, count, QSize());
            sizesFor->rows += count;
        } else {
            sizes.remove(start, count);
            sizesFor->rows -= count;
        }
        rowSizes.swap(sizes);
        rowSizesFor = sizesFor;
    }

    // Rows below the shown root took new places in a layout change under
    // way; the kept sizes move with them where they were valid before it.
    void rowsReordered(bool shown, const std::vector<int>& rowAfter)
    {
        if (!shown || !sizesHeldBeforeMove || !rowSizesFor
            || rowSizes.size() != rowSizesFor->rows || size_t(rowSizes.size()) != rowAfter.size())
            return;
        QVector<QSize> sizes(rowSizes.size());
        for (size_t row = 0; row < rowAfter.size(); ++row) {
            const int to = rowAfter[row];
            if (to < 0 || to >= sizes.size())
                return;
            sizes[to] = rowSizes.at(int(row));
        }
        rowSizes.swap(sizes);
        sizesHeldBeforeMove = false;
        rowsMayHaveMoved = false;
    }

    QVector<QSize>* rowSizesInUse() { return rowSizesFor ? &rowSizes : nullptr; }
    // Whether the kept sizes hold for the rows and what the view shows now.
    bool rowSizesStillValid(ListAndIconView* view, const QStyleOptionViewItem& option) const
    {
        if (!rowSizesFor || rowsMayHaveMoved || rowSizes.size() != rowSizesFor->rows
            || !view->model() || view->model()->rowCount(view->rootIndex()) != rowSizes.size())
            return false;
        const std::optional<SizeInputs> in = sizeInputs(view, rowSizes.size(), option);
        return in && in->viewMode == QListView::ListMode && rowSizesFor->sameSizes(*in);
    }

    void dropRowSizes()
    {
        rowSizes = QVector<QSize>();
        rowSizesFor.reset();
    }

    // The kept sizes for a layout of rows about to start: made valid for
    // what the view shows now; null where sizes are not kept.
    QVector<QSize>* rowSizesForLayout(ListAndIconView* view, int rows,
                                      const QStyleOptionViewItem& option);
    // Whether what the items' places depend on besides their names
    // changed since the layout under way started.
    bool placesChanged(ListAndIconView* view, int rows, const QStyleOptionViewItem& option) const
    {
        std::optional<SizeInputs> in = sizeInputs(view, rows, option);
        if (!in || !layoutFor)
            return false;
        in->names = layoutFor->names;
        return !(*in == *layoutFor);
    }
    // What the items' sizes and places depend on now; none where sizes are
    // not kept.
    std::optional<SizeInputs> sizeInputs(ListAndIconView* view, int rows,
                                         const QStyleOptionViewItem& option) const;
    // What the last layout that reached the end was made for, and the one
    // under way.
    std::optional<SizeInputs> laidOutFor;
    std::optional<SizeInputs> layoutFor;
};

// Sets the delegate's kept sizes for its lifetime.
class RowSizesInUse
{
public:
    RowSizesInUse(ThumbnailItemDelegate* delegate, QVector<QSize>* sizes)
        : m_delegate(delegate)
    {
        m_delegate->setRowSizes(sizes);
    }
    ~RowSizesInUse() { m_delegate->setRowSizes(nullptr); }

private:
    ThumbnailItemDelegate* m_delegate;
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

std::optional<ListAndIconViewPrivate::SizeInputs>
ListAndIconViewPrivate::sizeInputs(ListAndIconView* view, int rows, const QStyleOptionViewItem& option) const
{
    const QAbstractItemModel* shown = view->model();
    // Other models may move rows in a layout change without saying so.
    if (!shown || shown != watchedModel || !qobject_cast<const Model*>(shown)
        || view->itemDelegate() != delegate)
        return std::nullopt;
    SizeInputs in;
    in.viewMode = int(view->viewMode());
    in.model = shown;
    in.root = view->rootIndex();
    in.column = view->modelColumn();
    in.rows = rows;
    in.grid = view->gridSize();
    in.uniform = view->uniformItemSizes();
    in.delegate = delegate;
    in.delegateGeneration = delegate->sizeSettingsGeneration();
    in.style = view->style();
    in.font = option.font;
    in.decorationSize = option.decorationSize;
    in.features = int(option.features);
    in.state = int(option.state);
    in.displayAlignment = int(option.displayAlignment);
    in.decorationPosition = int(option.decorationPosition);
    in.decorationAlignment = int(option.decorationAlignment);
    in.elideMode = int(option.textElideMode);
    in.direction = int(option.direction);
    in.names = EntryBasePropertySet::namesGeneration();
    in.viewport = view->viewport()->size();
    in.flow = int(view->flow());
    in.wrapping = view->isWrapping();
    in.spacing = view->spacing();
    in.padding = padding;
    in.spacings = spacings;
    return in;
}

QVector<QSize>* ListAndIconViewPrivate::rowSizesForLayout(ListAndIconView* view, int rows,
                                                          const QStyleOptionViewItem& option)
{
    const std::optional<SizeInputs> in = sizeInputs(view, rows, option);
    layoutFor = in;
    if (!in || in->viewMode != QListView::ListMode) {
        dropRowSizes();
        // This layout measures every row in its current place.
        if (in)
            rowsMayHaveMoved = false;
        return nullptr;
    }
    // The place of items depends on the viewport and the flow; their sizes
    // do not.
    if (rowsMayHaveMoved || !rowSizesFor || !rowSizesFor->sameSizes(*in)) {
        rowSizes = QVector<QSize>(rows);
        rowsMayHaveMoved = false;
    }
    rowSizesFor = in;
    return &rowSizes;
}

void ListAndIconView::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& connection : qAsConst(d->modelConnections))
        disconnect(connection);
    d->modelConnections.clear();
    d->rowsChanged();
    d->watchedModel = model;
    if (model) {
        // The folder model's layout changes without a hint (refinements,
        // changed entries) keep every row in place; a sort says so.
        d->modelConnections << connect(
            model, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                if (hint != QAbstractItemModel::NoLayoutChangeHint) {
                    d->sizesHeldBeforeMove = !d->rowsMayHaveMoved;
                    d->rowsMayHaveMoved = true;
                }
            });
        // New children merged into a folder of results: the kept sizes
        // follow the rows that moved, so that each slice measures its own
        // rows only, not every row again.
        if (auto* folderModel = qobject_cast<Model*>(model)) {
            d->modelConnections << connect(
                folderModel, &Model::childrenReordered, this,
                [this](const QModelIndex& parent, const std::vector<int>& rowAfter) {
                    d->rowsReordered(parent == rootIndex(), rowAfter);
                });
        }
        d->modelConnections << connect(model, &QAbstractItemModel::rowsMoved, this,
                                       [this] { d->rowsChanged(); });
    }
    QListView::setModel(model);
}

void ListAndIconView::doItemsLayout()
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // Each round of refinements asks for a layout of every row; when
    // nothing an item's size or place depends on changed since the last
    // one, it would come out the same, and over a million rows it holds
    // the event loop for long.
    if (!d->batching && !d->rowsMayHaveMoved && rows == d->laidOutRows && d->laidOutFor
        && d->laidOutFor == d->sizeInputs(this, rows, viewOptions())) {
        QAbstractItemView::doItemsLayout();
        return;
    }
    if (d->batching) {
        // Starting over would shrink the scroll range back to the first
        // batch, and layouts asked for by refinements would keep it from
        // ever reaching the end: the batches go on, one layout follows.
        // Where items go changed, though (the scroll bar that the first
        // batch brought narrowed the viewport, and the icon grid with it),
        // the batches start over now: the layout following them would
        // place all items at once, for seconds in the icon mode.
        if (rows == d->batchRows && !d->placesChanged(this, rows, viewOptions())) {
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
    {
        const RowSizesInUse sizes(d->delegate, d->rowSizesForLayout(this, rows, viewOptions()));
        QListView::doItemsLayout();
    }
    if (!d->batching) {
        d->laidOutRows = rows;
        d->laidOutFor = d->layoutFor;
    }
}

void ListAndIconView::timerEvent(QTimerEvent* event)
{
    {
        // A batch of a layout under way measures its rows; so does one of a
        // layout that rows coming since have cut short, which goes on where
        // it was until the layout they asked for runs, with the sizes kept
        // for them.
        const RowSizesInUse sizes(d->delegate, d->batching || d->rowSizesStillValid(this, viewOptions())
                                                   ? d->rowSizesInUse()
                                                   : nullptr);
        QListView::timerEvent(event);
    }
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
    d->laidOutFor = d->layoutFor;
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
    d->rowsMoving(parent == rootIndex(), start, end, true);
    QListView::rowsInserted(parent, start, end);
}

void ListAndIconView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    d->rowsMoving(parent == rootIndex(), start, end, false);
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
