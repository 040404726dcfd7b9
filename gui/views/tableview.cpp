#include "views/tableview.h"

#include "views/draganddrophelper.h"
#include "views/hoveritemdelegate.h"
#include "views/itemcontent.h"
#include "views/thumbnailitemdelegate.h"
#include "views/viewsignalsobject.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QShortcut>
#include <QStyleOptionRubberBand>

namespace Marlin {

class TableViewPrivate
{
public:
    explicit TableViewPrivate(TableView* view) : q(view) {}

    // Content coordinates are the viewport's plus the scroll offset.
    QPoint offset() const
    {
        const int x = q->horizontalOffset();
        return QPoint(q->isRightToLeft() ? -x : x, q->verticalOffset());
    }
    QRect toViewport(const QRect& rect) const { return rect.translated(-offset()); }

    TableView* const q;
    DragAndDropHelper* dragAndDrop = nullptr;
    ViewSignalsObject* viewSignals = nullptr;
    HoverItemDelegate* hoverDelegate = nullptr;
    ThumbnailItemDelegate* thumbnailDelegate = nullptr;
    QRect band;
    // The scroll offset at which the band was last placed in the viewport.
    QPoint bandOffset;
    QPoint pressed{-1, -1};
    bool pressedOnItem = false;
    // The section that follows its cells' widths, -1 for none; whether its
    // cells, or the rows in sight, changed since it was last measured.
    int following = -1;
    bool followedChanged = false;
    bool widening = false;

    void widenFollowedSection();
};

void TableViewPrivate::widenFollowedSection()
{
    QHeaderView* header = q->header();
    QAbstractItemModel* model = q->model();
    const int section = following;
    if (!followedChanged || section < 0 || !model || section >= header->count()
        || header->isSectionHidden(section))
        return;
    followedChanged = false;
    // The tree view measures the rows in sight only: their cells are the
    // ones filled in first, and a large folder is not measured row by row.
    const int width = qMax(header->sectionSize(section), q->sizeHintForColumn(section));
    if (width == header->sectionSize(section))
        return;
    widening = true;
    header->resizeSection(section, width);
    widening = false;
}

TableView::TableView(ViewSignalsObject* viewSignals, QWidget* parent)
    : QTreeView(parent), d(std::make_unique<TableViewPrivate>(this))
{
    d->viewSignals = viewSignals;
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    d->hoverDelegate = new HoverItemDelegate(this);
    setItemDelegate(d->hoverDelegate);
    d->thumbnailDelegate = new ThumbnailItemDelegate(this);
    setItemDelegateForColumn(0, d->thumbnailDelegate);
    d->thumbnailDelegate->setLeftMargin(style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this));
    setProperty("viewType", QStringLiteral("TableView"));
    header()->setDefaultAlignment(Qt::AlignCenter);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header(), &QWidget::customContextMenuRequested, this,
            &TableView::headerContextMenuRequested);
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSortingEnabled(true);
    setTabKeyNavigation(false);
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    sortByColumn(0, Qt::AscendingOrder);
    new QShortcut(QKeySequence::SelectAll, this, SLOT(selectAll()), nullptr, Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::Key_Return), this, SLOT(openActionEmitter()), nullptr,
                  Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::Key_Enter), this, SLOT(openActionEmitter()), nullptr,
                  Qt::WidgetShortcut);
    connect(this, &QWidget::customContextMenuRequested, this, &TableView::customPopupContextMenu);
    d->dragAndDrop =
        new DragAndDropHelper(this, viewSignals, {d->thumbnailDelegate, d->hoverDelegate});
    // A width set by other hands is kept from then on; another column
    // shown or hidden changes nothing.
    connect(header(), &QHeaderView::sectionResized, this, [this](int logicalIndex) {
        if (!d->widening && logicalIndex == d->following)
            d->following = -1;
    });
}

TableView::~TableView() = default;

void TableView::setModel(QAbstractItemModel* model)
{
    QTreeView::setModel(model);
}

ThumbnailItemDelegate* TableView::thumbnailDelegate() const
{
    return d->thumbnailDelegate;
}

HoverItemDelegate* TableView::hoverDelegate() const
{
    return d->hoverDelegate;
}

ViewSignalsObject* TableView::viewSignalsObject() const
{
    return d->viewSignals;
}

QRect TableView::rubberBand() const
{
    return d->band;
}

void TableView::setSectionFollowingContents(int logicalIndex)
{
    d->following = logicalIndex;
    d->followedChanged = true;
    viewport()->update();
}

bool TableView::isWideningSection() const
{
    return d->widening;
}

void TableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QVector<int>& roles)
{
    // Thumbnails and the other columns' values do not widen the section.
    if (d->following >= topLeft.column() && d->following <= bottomRight.column())
        d->followedChanged = true;
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void TableView::reset()
{
    d->followedChanged = true;
    QTreeView::reset();
}

void TableView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    d->followedChanged = true;
    QTreeView::rowsInserted(parent, start, end);
}

void TableView::setIconSize(int size)
{
    QAbstractItemView::setIconSize(QSize(size, size));
}

void TableView::customPopupContextMenu(QPoint pos)
{
    QModelIndexList list = selectedIndexes();
    QModelIndex index = indexAt(pos);
    if (index.isValid() && !list.contains(index) && isOverItemContent(this, pos, index)) {
        index = index.sibling(index.row(), 0);
        list = QModelIndexList{index};
        setCurrentIndex(index);
    } else if (!index.isValid() || !list.contains(index)) {
        // The empty part of a cell counts as empty space.
        clearSelection();
        list.clear();
        setCurrentIndex(QModelIndex());
    }
    if (d->viewSignals)
        Q_EMIT d->viewSignals->customPopupContextMenuRequested(pos, list);
}

void TableView::openActionEmitter()
{
    if (d->viewSignals)
        Q_EMIT d->viewSignals->openActionRequested(selectedIndexes());
}

void TableView::mousePressEvent(QMouseEvent* event)
{
    d->pressed = event->pos() + d->offset();
    const QModelIndex index = indexAt(event->pos());
    d->pressedOnItem = index.isValid()
        && ((selectionModel() && selectionModel()->isSelected(index))
            || isOverItemContent(this, event->pos(), index));
    QTreeView::mousePressEvent(event);
}

void TableView::mouseMoveEvent(QMouseEvent* event)
{
    QTreeView::mouseMoveEvent(event);
    // A press outside the items' content selects with a band.
    if (!d->pressedOnItem && state() == DraggingState)
        setState(DragSelectingState);
    if (state() == DragSelectingState && selectionMode() != SingleSelection
        && selectionMode() != NoSelection) {
        const QRect band = QRect(d->pressed, event->pos() + d->offset()).normalized();
        viewport()->update(d->toViewport(band.united(d->band)));
        d->band = band;
        d->bandOffset = d->offset();
    }
}

void TableView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    if (d->band.isValid()) {
        viewport()->update(d->toViewport(d->band));
        d->band = QRect();
    }
}

void TableView::wheelEvent(QWheelEvent* event)
{
    // The owner zooms with Ctrl and the wheel.
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TableView::paintEvent(QPaintEvent* event)
{
    // Measured when painted: by then the rows in sight are known and
    // their cells filled in.
    d->widenFollowedSection();
    QTreeView::paintEvent(event);
    if (!d->band.isValid())
        return;
    QStyleOptionRubberBand option;
    option.initFrom(this);
    option.shape = QRubberBand::Rectangle;
    option.opaque = false;
    option.rect = d->toViewport(d->band) & viewport()->rect().adjusted(-16, -16, 16, 16);
    QPainter painter(viewport());
    painter.save();
    style()->drawControl(QStyle::CE_RubberBand, &option, &painter);
    painter.restore();
}

void TableView::resizeEvent(QResizeEvent* event)
{
    const QModelIndex current = currentIndex();
    if (visualRect(current).isValid())
        scrollTo(current, EnsureVisible);
    d->followedChanged = true;
    QAbstractItemView::resizeEvent(event);
}

void TableView::scrollContentsBy(int dx, int dy)
{
    // Other rows in sight.
    if (dy != 0)
        d->followedChanged = true;
    QTreeView::scrollContentsBy(dx, dy);
    // The band stays where it is in the content; only its place in the
    // viewport moved. The offsets rather than dx and dy, which count rows
    // when scrolling by item.
    if (d->band.isValid()) {
        const QRect before = d->band.translated(-d->bandOffset);
        d->bandOffset = d->offset();
        viewport()->update(before.united(d->toViewport(d->band)));
    }
}

void TableView::startDrag(Qt::DropActions supportedActions)
{
    d->dragAndDrop->execDrag(supportedActions, viewOptions());
}

QItemSelectionModel::SelectionFlags TableView::selectionCommand(const QModelIndex& index,
                                                                const QEvent* event) const
{
    // A right click leaves the selection to the context menu.
    if (event && event->type() == QEvent::MouseButtonPress
        && static_cast<const QMouseEvent*>(event)->button() == Qt::RightButton)
        return QItemSelectionModel::NoUpdate;
    return QAbstractItemView::selectionCommand(index, event);
}

} // namespace Marlin
