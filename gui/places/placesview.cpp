/*
 * Lists places grouped under category headers and passes the user's requests on as signals of a
 * ViewSignalsObject. blocksOf() works out from the model and the rows' rectangles where each
 * category lies; categoryAt(), categoryHeaderRect() and the right-button handling rest on it, and
 * since it is run anew for each question the answers follow the scroll position. Selecting a
 * single entry that is not a file asks for it to be opened, so a right click on an unselected row
 * leaves the selection alone.
 */
#include "places/placesview.h"

#include "places/categorizedsortfilterproxymodel.h"
#include "places/categorydrawer.h"
#include "views/draganddrophelper.h"
#include "runtime/settings.h"
#include "views/thumbnailitemdelegate.h"
#include "views/viewsignalsobject.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QShortcut>
#include <QStyle>
#include <QWheelEvent>

namespace Marlin {

namespace {

// A run of rows with the same title, in viewport coordinates. first is a plain model index, good
// only until the model changes, so blocks are not kept between calls.
struct Block
{
    QString title;
    QModelIndex first;
    QRect header;
    int bottom = 0;
};

// The blocks as laid out: each header sits right above its first row.
QVector<Block> blocksOf(const PlacesView* view)
{
    QVector<Block> blocks;
    const QAbstractItemModel* model = view->model();
    auto* drawer = view->categoryDrawer();
    if (!model || !drawer)
        return blocks;
    QStyleOption option;
    option.initFrom(view);
    const int rows = model->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString title =
            index.data(KCategorizedSortFilterProxyModel::CategoryDisplayRole).toString();
        const QRect item = view->visualRect(index);
        // A change of title starts a block, so the rows of a category must stand together: a title
        // that came back later would make a second block.
        if (blocks.isEmpty() || blocks.constLast().title != title) {
            Block block;
            block.title = title;
            block.first = index;
            const int height = drawer->categoryHeight(index, option);
            // The spacing lies between header and row: for a row at 60, a height of 20 and a
            // spacing of 2, the header covers 38 to 57.
            block.header = QRect(0, item.top() - height - view->spacing(),
                                 view->viewport()->width(), height);
            block.bottom = block.header.bottom();
            blocks.append(block);
        }
        // This only grows, so a row without a valid rectangle cannot pull the end above the
        // header.
        blocks.last().bottom = qMax(blocks.last().bottom, item.bottom());
    }
    return blocks;
}

} // namespace

PlacesView::PlacesView(ViewSignalsObject* viewSignals, QWidget* parent)
    : KCategorizedView(parent), m_viewSignals(viewSignals)
{
    m_model = new CategorizedSortFilterProxyModel(this);
    setProperty("viewType", QStringLiteral("ListView"));
    viewport()->setBackgroundRole(QPalette::Window);
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);

    m_delegate = new ThumbnailItemDelegate(this);
    m_delegate->setLeftMargin(style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this));
    setItemDelegateForColumn(0, m_delegate);
    // Tab leaves the list for the next widget instead of stepping through the rows.
    setTabKeyNavigation(false);

    // sizeHintForColumn() and mousePressEvent() cast the drawer back to this type and leave out
    // their header work if it is another.
    setCategoryDrawer(new CategoryDrawer(this));
    setCollapsibleBlocks(Settings::ptr()->isPlacesCollapsible());

    m_model->setCategorizedModel(true);
    setModel(m_model);

    auto* selectAll = new QShortcut(QKeySequence::SelectAll, this);
    // Works only while the list itself has the focus, so the same keys stay free for the window's
    // other widgets.
    selectAll->setContext(Qt::WidgetShortcut);
    connect(selectAll, &QShortcut::activated, this, &QAbstractItemView::selectAll);

    m_dragAndDrop = new DragAndDropHelper(this, viewSignals, {m_delegate});
}

PlacesView::~PlacesView() = default;

CategorizedSortFilterProxyModel* PlacesView::placesModel() const
{
    return m_model;
}

ViewSignalsObject* PlacesView::viewSignalsObject() const
{
    return m_viewSignals;
}

ThumbnailItemDelegate* PlacesView::delegate() const
{
    return m_delegate;
}

Entry PlacesView::entryByIndex(const QModelIndex& index) const
{
    return m_model->entryByIndex(index);
}

Entry PlacesView::categoryEntryByIndex(const QModelIndex& index) const
{
    return m_model->categoryEntryByIndex(index);
}

// Finds the lowest block whose header begins at or above pos. With headers at 0 and 100, a y of
// 130 gives the second title and 99 the first, even if 99 falls in the gap between them. Above the
// first header there is no category.
QString PlacesView::categoryAt(const QPoint& pos) const
{
    const QVector<Block> blocks = blocksOf(this);
    for (int i = blocks.size() - 1; i >= 0; --i) {
        const Block& block = blocks.at(i);
        if (pos.y() < block.header.top())
            continue;
        // Only the last block has an end of its own; the others reach down to the next header.
        if (i == blocks.size() - 1 && pos.y() > block.bottom)
            return QString();
        return block.title;
    }
    return QString();
}

// The rectangle is null for a title that no row has.
QRect PlacesView::categoryHeaderRect(const QString& category) const
{
    for (const Block& block : blocksOf(this)) {
        if (block.title == category)
            return block.header;
    }
    return QRect();
}

bool PlacesView::isBlockCollapsed(const QString&) const
{
    return false;
}

void PlacesView::customPopupContextMenuForGroup(const QPoint&, const Entry&)
{
}

void PlacesView::openActionEmitter()
{
    Q_EMIT m_viewSignals->openActionRequested(selectedIndexes());
}

// Makes the column wide enough for the headers too: rows that need 120 and headers of 90 and 150
// give 150.
int PlacesView::sizeHintForColumn(int column) const
{
    int width = KCategorizedView::sizeHintForColumn(column);
    const auto* drawer = qobject_cast<const CategoryDrawer*>(categoryDrawer());
    const QAbstractItemModel* model = this->model();
    if (column != 0 || !drawer || !model)
        return width;
    QString previous;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString title =
            index.data(KCategorizedSortFilterProxyModel::CategoryDisplayRole).toString();
        // One measurement per run of equal titles is enough. The first row is measured even if its
        // title is empty, like the initial previous.
        if (row > 0 && title == previous)
            continue;
        previous = title;
        width = qMax(width, drawer->headerWidth(index));
    }
    return width;
}

// The row's rectangle is relative to the viewport, so adding an offset to the bar's value moves
// the row by that much. The scroll bar keeps the result within its range.
void PlacesView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(bar->value() + rect.top());
        break;
    case PositionAtBottom:
        bar->setValue(bar->value() + rect.bottom() - height + 1);
        break;
    case PositionAtCenter:
        bar->setValue(bar->value() + rect.center().y() - height / 2);
        break;
    case EnsureVisible:
        // In a viewport 200 high, a row from 190 to 219 scrolls by 20. A row higher than the
        // viewport, from 10 to 259, scrolls by 10 and not 60, so its top stays in view.
        if (rect.top() < 0)
            bar->setValue(bar->value() + rect.top());
        else if (rect.bottom() >= height)
            bar->setValue(bar->value() + qMin(rect.top(), rect.bottom() - height + 1));
        break;
    }
}

bool PlacesView::event(QEvent* event)
{
    const bool result = KCategorizedView::event(event);
    if (event->type() == QEvent::Resize && visualRect(currentIndex()).isValid()) {
        scrollTo(currentIndex(), EnsureVisible);
        // The rows are laid out again, and the scroll range set, a little later.
        QTimer::singleShot(0, this, [this] {
            // The current row may have gone by the time this runs.
            if (visualRect(currentIndex()).isValid())
                scrollTo(currentIndex(), EnsureVisible);
        });
    }
    return result;
}

void PlacesView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        KCategorizedView::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->pos();
    const QModelIndex index = indexAt(pos);
    QItemSelectionModel* selection = selectionModel();
    // A press on a selected row asks for a menu for the whole selection.
    if (index.isValid() && selection && selection->isSelected(index)) {
        Q_EMIT m_viewSignals->customPopupContextMenuRequested(pos, selectedIndexes());
        return;
    }
    if (!index.isValid() || index == rootIndex()) {
        // Mouse events arrive accepted. Clearing the flag first shows afterwards whether the base
        // class or the drawer took the press.
        event->setAccepted(false);
        KCategorizedView::mousePressEvent(event);
        if (!event->isAccepted()) {
            // The drawer hears of presses on headers; where the framework
            // passes none on, the header at the press is found here. The
            // pointer may have moved on since, and a re-posted pen press
            // has no pointer of its own.
            const QString title = categoryAt(pos);
            const QRect header = categoryHeaderRect(title);
            auto* drawer = qobject_cast<CategoryDrawer*>(categoryDrawer());
            // categoryAt() names a block for its rows and gaps as well, so the press must also lie
            // within the header.
            if (drawer && !title.isEmpty() && header.contains(pos)) {
                const QModelIndexList rows = block(title);
                if (!rows.isEmpty())
                    drawer->mouseButtonPressed(rows.constFirst(), header, event);
            }
        }
        // Nothing took the press, so the menu is for the place the view itself shows.
        if (!event->isAccepted()) {
            Q_EMIT m_viewSignals->customPopupContextMenuRequested(pos, {rootIndex()});
            event->accept();
        }
        return;
    }
    // Marks the row as hovered while the signal is handled, so it stays lit under a menu run from
    // there, and clears the mark after. Selecting the row instead would open it through
    // selectionChanged().
    m_delegate->setHoveredIndex(index);
    viewport()->update(visualRect(index));
    Q_EMIT m_viewSignals->customPopupContextMenuRequested(pos, {index});
    m_delegate->setHoveredIndex(QModelIndex());
    viewport()->update(visualRect(index));
}

void PlacesView::wheelEvent(QWheelEvent* event)
{
    // Left unaccepted, the event goes on to the parent widget, and the list does not scroll.
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    KCategorizedView::wheelEvent(event);
}

void PlacesView::selectionChanged(const QItemSelection& selected,
                                  const QItemSelection& deselected)
{
    KCategorizedView::selectionChanged(selected, deselected);
    const QModelIndexList indexes = selectedIndexes();
    // This holds for the keyboard as for the mouse: moving the selection to a place asks to open
    // it, while several selected rows or a file do not.
    if (indexes.size() == 1 && !entryByIndex(indexes.constFirst()).isFile())
        openActionEmitter();
}

void PlacesView::startDrag(Qt::DropActions supportedActions)
{
    // The helper runs the whole drag; the base class's own is not called.
    m_dragAndDrop->execDrag(supportedActions, viewOptions());
}

} // namespace Marlin
