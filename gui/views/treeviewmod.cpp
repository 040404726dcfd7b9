/*
 * Replaces the base tree view's geometry, expander hit test and row painting with versions built
 * on one indentation rule, indentationForRow. Mouse and hover handlers ask decorationAt whether
 * the pointer is on an expander, then either fold the row or pass the event to QAbstractItemView,
 * stepping over QTreeView's own handlers, whose expander positions follow a different indentation.
 * Painting goes from drawRow to drawBranches and reads the row number, hovered expander and column
 * range that the base class keeps in its private part. Row numbers index the laid-out rows, so a
 * pending layout has to run before they are looked up.
 */
#include "views/treeviewmod.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

// The row and branch painting needs the laid-out rows that only the base
// tree view's private part holds.
#include <private/qtreeview_p.h>

namespace Marlin {

// Holds the geometry shared by event handlers and painters, so that what is drawn and what can be
// clicked stay in the same place.
class TreeViewModPrivate
{
public:
    explicit TreeViewModPrivate(TreeViewMod* view) : q(view) {}

    // The object's private part was created by the QTreeView constructor, so it really is a
    // QTreeViewPrivate and the downcast holds.
    QTreeViewPrivate* base() const
    {
        return static_cast<QTreeViewPrivate*>(QObjectPrivate::get(static_cast<QObject*>(q)));
    }

    // Top-level rows without root decoration are indented only when they
    // have children, to make room for their expander.
    int indentationForRow(int i) const
    {
        QTreeViewPrivate* d = base();
        if (i < 0 || i >= d->viewItems.count())
            return 0;
        const int level = int(d->viewItems.at(i).level);
        // With an indent of 20 and root decoration, level 0 gives 20 and level 2 gives 60. Without
        // it, level 2 gives 40, a top-level row with children 20 and a childless one 0.
        int steps;
        if (d->rootDecoration)
            steps = level + 1;
        else if (level != 0)
            steps = level;
        else
            steps = d->viewItems.at(i).hasChildren ? 1 : 0;
        return steps * qAbs(d->indent);
    }

    // The expander's rectangle in viewport coordinates, or an empty one for an invalid index, a
    // row that is not laid out and a row without visible children. Callers rely on an empty
    // rectangle containing no point.
    QRect decorationRect(const QModelIndex& index) const
    {
        QTreeViewPrivate* d = base();
        if (!d->rootDecoration && index.parent() == d->root && !d->model->hasChildren(index))
            return QRect();
        const int i = d->viewIndex(index);
        if (i < 0 || !d->hasVisibleChildren(d->viewItems.at(i).index))
            return QRect();
        const int ind = indentationForRow(i);
        const int pos = d->header->sectionViewportPosition(0);
        const int size = d->header->sectionSize(0);
        const int s = qAbs(d->indent);
        // The expander takes the last step of the indentation, next to the text. With the column
        // at 0, 200 wide, an indent of 20 and an indentation of 60, it starts at 40 from left to
        // right and at 140 from right to left.
        QRect rect;
        if (q->isRightToLeft())
            rect = QRect(pos + size - ind, d->coordinateForItem(i), s, d->itemHeight(i));
        else
            rect = QRect(pos + ind - s, d->coordinateForItem(i), s, d->itemHeight(i));
        QStyleOption opt;
        opt.initFrom(q);
        opt.rect = rect;
        // The style narrows the step to the part that it treats as the expander.
        return q->style()->subElementRect(QStyle::SE_TreeViewDisclosureItem, &opt, q);
    }

    // The laid-out row whose expander is under the point, or -1 when there is none. Expanders live
    // in logical column 0, so other columns are turned down before any row is looked up.
    int decorationAt(const QPoint& pos) const
    {
        QTreeViewPrivate* d = base();
        layOutPending();
        if (d->header->logicalIndexAt(pos.x()) != 0)
            return -1;
        const int i = d->itemAtCoordinate(pos.y());
        if (!decorationRect(d->modelIndex(i)).contains(pos))
            return -1;
        return i;
    }

    // Returns true when the press is used up. That includes a view busy with dragging or animating
    // and a point outside the viewport, where nothing is folded but the caller must not go on
    // either.
    bool expandOrCollapseAt(const QPoint& pos)
    {
        QTreeViewPrivate* d = base();
        if ((q->state() != TreeViewMod::NoState && q->state() != TreeViewMod::EditingState)
            || !q->viewport()->rect().contains(pos))
            return true;
        const int i = decorationAt(pos);
        // The test for -1 has to come first, as the row number is used as an index further along
        // the same condition.
        if (i == -1 || !d->itemsExpandable || !d->hasVisibleChildren(d->viewItems.at(i).index))
            return false;
        if (d->viewItems.at(i).expanded)
            d->collapse(i, true);
        else
            d->expand(i, true);
        // A running animation refreshes the view when it ends; without one, the scroll ranges and
        // the picture have to be brought up to date here.
        if (!d->isAnimating()) {
            q->updateGeometries();
            q->viewport()->update();
        }
        return true;
    }

    // Only the tree view's private part is exported, so the pending layout
    // is run through the view's own call.
    void layOutPending() const { const_cast<TreeViewMod*>(q)->executeDelayedItemsLayout(); }

    // The full-width strip to repaint when an expander's hover changes. The remembered row may be
    // gone by then, so a number out of range gives an empty rectangle.
    QRect rowStrip(int i) const
    {
        QTreeViewPrivate* d = base();
        if (i < 0 || i >= d->viewItems.count())
            return QRect();
        return QRect(0, d->coordinateForItem(i), q->viewport()->width(), d->itemHeight(i));
    }

    // Read by drawRow just while m_selectionShown is false; an invalid index then leaves no row
    // painted as selected.
    QModelIndex m_contextMenuIndex;
    // Affects painting alone: the selection model keeps its contents while this is false.
    bool m_selectionShown = true;
    TreeViewMod* q;
};

TreeViewMod::TreeViewMod(QWidget* parent) : QTreeView(parent), dm(new TreeViewModPrivate(this)) {}

TreeViewMod::~TreeViewMod() = default;

void TreeViewMod::setContextMenuIndex(const QModelIndex& index) { dm->m_contextMenuIndex = index; }
QModelIndex TreeViewMod::contextMenuIndex() const { return dm->m_contextMenuIndex; }
void TreeViewMod::setSelectionShown(bool shown) { dm->m_selectionShown = shown; }
bool TreeViewMod::isSelectionShown() const { return dm->m_selectionShown; }

// The style decides whether expanders react to the press or the release. In both cases a press on
// an expander is kept from QAbstractItemView, so it neither selects the row nor starts a drag.
void TreeViewMod::mousePressEvent(QMouseEvent* event)
{
    if (style()->styleHint(QStyle::SH_ListViewExpand_SelectMouseType, nullptr, this)
            == QEvent::MouseButtonPress
        && dm->expandOrCollapseAt(event->pos()))
        return;
    if (dm->decorationAt(event->pos()) == -1)
        QAbstractItemView::mousePressEvent(event);
}

void TreeViewMod::mouseReleaseEvent(QMouseEvent* event)
{
    if (dm->decorationAt(event->pos()) == -1) {
        QAbstractItemView::mouseReleaseEvent(event);
        return;
    }
    // The base release handler, which would end a drag selection, is skipped on an expander.
    // Without this reset, expandOrCollapseAt would find the view busy and refuse to fold the row.
    if (state() == DragSelectingState)
        setState(NoState);
    if (style()->styleHint(QStyle::SH_ListViewExpand_SelectMouseType, nullptr, this)
        == QEvent::MouseButtonRelease)
        dm->expandOrCollapseAt(event->pos());
}

void TreeViewMod::mouseMoveEvent(QMouseEvent* event)
{
    // Moves over an expander are held back, so they do not extend a selection or begin a drag.
    if (dm->decorationAt(event->pos()) == -1)
        QAbstractItemView::mouseMoveEvent(event);
}

void TreeViewMod::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeViewPrivate* d = dm->base();
    if (state() != NoState || !viewport()->rect().contains(event->pos()))
        return;
    if (dm->decorationAt(event->pos()) != -1)
        return;
    int i = d->itemAtCoordinate(event->pos().y());
    if (i == -1)
        return;
    // The laid-out rows store the index of the first column, while the click may be in another
    // one. Both are persistent because the signals below can move or remove rows.
    const QPersistentModelIndex firstColumnIndex = d->viewItems.at(i).index;
    const QPersistentModelIndex persistent = indexAt(event->pos());
    // The first press landed on another item, so this is no double click on one item and counts as
    // a fresh press.
    if (d->pressedIndex != persistent) {
        mousePressEvent(event);
        return;
    }
    // Handlers of these signals may change the model.
    Q_EMIT doubleClicked(persistent);
    if (!persistent.isValid())
        return;
    if (edit(persistent, DoubleClicked, event) || state() != NoState)
        return;
    // Styles that activate on a single click have already done so on release; a second signal
    // would activate the item twice.
    if (!style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, this))
        Q_EMIT activated(persistent);
    // Handlers may have changed the rows, so the layout is renewed before row numbers are used
    // again.
    dm->layOutPending();
    if (!d->itemsExpandable || !d->expandsOnDoubleClick || !d->hasVisibleChildren(persistent))
        return;
    // The row number from before the signals may be stale. If the row was 5 and a handler inserted
    // two rows above it, the check at 5 fails and the scan finds it at 7. A row no longer laid out
    // ends the method.
    if (!(i < d->viewItems.count() && d->viewItems.at(i).index == firstColumnIndex)) {
        for (i = 0; i < d->viewItems.count(); ++i) {
            if (d->viewItems.at(i).index == firstColumnIndex)
                break;
        }
        if (i == d->viewItems.count())
            return;
    }
    if (d->viewItems.at(i).expanded)
        d->collapse(i, true);
    else
        d->expand(i, true);
    updateGeometries();
    viewport()->update();
}

// Keeps the base class's hoverBranch in step with this class's expander geometry; drawRow and
// drawBranches read it to light up the expander.
bool TreeViewMod::viewportEvent(QEvent* event)
{
    QTreeViewPrivate* d = dm->base();
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove: {
        const int old = d->hoverBranch;
        d->hoverBranch = dm->decorationAt(static_cast<QHoverEvent*>(event)->pos());
        if (old != d->hoverBranch) {
            // Both the row being left and the row being entered need a repaint, and -1 on either
            // side means no expander.
            if (old != -1)
                viewport()->update(dm->rowStrip(old));
            if (d->hoverBranch != -1)
                viewport()->update(dm->rowStrip(d->hoverBranch));
        }
        break;
    }
    default:
        break;
    }
    // QTreeView's version is stepped over because it would work out hoverBranch again from its own
    // geometry.
    return QAbstractItemView::viewportEvent(event);
}

// Empty for an index that is invalid, hidden, of another model or under a collapsed parent.
// TreeView and TreeWidget test for that to tell whether a row is on display.
QRect TreeViewMod::visualRect(const QModelIndex& index) const
{
    QTreeViewPrivate* d = dm->base();
    if (!index.isValid() || index.model() != d->model || isIndexHidden(index))
        return QRect();
    dm->layOutPending();
    const int vi = d->viewIndex(index);
    if (vi < 0)
        return QRect();
    // A spanning row covers the whole header length from 0, whichever column is asked for.
    const bool spanning = d->viewItems.at(vi).spanning;
    int x = spanning ? 0 : columnViewportPosition(index.column());
    int w = spanning ? d->header->length() : columnWidth(index.column());
    // The indentation is taken from the first column. For a column at 0 with width 200 and an
    // indentation of 40, the result is x 40 and width 160; from right to left x stays 0, as the
    // indentation is on the right.
    if (index.column() == 0) {
        const int i = dm->indentationForRow(vi);
        w -= i;
        if (!isRightToLeft())
            x += i;
    }
    return QRect(x, d->coordinateForItem(vi), w, d->itemHeight(vi));
}

int TreeViewMod::sizeHintForColumn(int column) const
{
    QTreeViewPrivate* d = dm->base();
    dm->layOutPending();
    if (d->viewItems.isEmpty())
        return -1;
    // Style and font must be settled before the options are taken from the widget, or the delegate
    // would measure with the wrong ones.
    ensurePolished();
    QStyleOptionViewItem option = viewOptions();
    // The implicitly shared copy keeps the measured rows in place should a delegate cause the
    // layout to change.
    const QVector<QTreeViewItem> rows = d->viewItems;
    const int count = rows.count();
    int start = 0;
    int end = count;
    // Measuring every row of a large folder would stall the view.
    if (count > 1000) {
        // At most 900 rows are measured. With 5000 rows and the first visible one at 500, that is
        // rows 400 to 1299; with the first visible one at 100 or less, rows 0 to 899. The width
        // can therefore change with the scroll position.
        const int first = d->firstVisibleItem();
        if (first - 100 > 0) {
            start = first - 100;
            end = qMin(count, first + 800);
        } else {
            end = 900;
        }
    }
    int width = 0;
    for (int i = start; i < end; ++i) {
        const QTreeViewItem& row = rows.at(i);
        // A spanning row is not confined to a column, so its text must not widen one.
        if (row.spanning)
            continue;
        const QModelIndex index = row.index.sibling(row.index.row(), column);
        // An open editor counts with its preferred width, held between its own minimum and
        // maximum.
        if (QWidget* editor = d->indexEditorHash.value(index).widget.data()) {
            width = qMax(width, qBound(editor->minimumSize().width(), editor->sizeHint().width(),
                                       editor->maximumSize().width()));
        }
        QAbstractItemDelegate* delegate = d->delegateForIndex(index);
        int w = delegate->sizeHint(option, index).width();
        if (column == 0)
            w += dm->indentationForRow(i);
        width = qMax(width, w);
    }
    return width;
}

// Draws one cell per level, from the row's own expander outwards to its ancestors' connecting
// lines. The row is d->current, which the base class sets while painting, so the method works only
// inside a paint pass.
void TreeViewMod::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    QTreeViewPrivate* d = dm->base();
    const bool reverse = isRightToLeft();
    const int step = qAbs(d->indent);
    const int item = d->current;
    const QTreeViewItem& viewItem = d->viewItems.at(item);
    int level = int(viewItem.level);
    // The outermost level to draw. Without root decoration a childless top-level row has level 0
    // below an outer level of 1 and gets no cell, matching its indentation of 0.
    const int outer = d->rootDecoration ? 0 : (d->model->hasChildren(index) ? 0 : 1);

    QStyle::State extra = QStyle::State_None;
    if (isEnabled())
        extra |= QStyle::State_Enabled;
    if (window()->isActiveWindow())
        extra |= QStyle::State_Active;

    QStyleOptionViewItem opt = viewOptions();
    // The brush origin is changed for the branch lines alone and put back at the end, since the
    // painter goes on to the cells.
    const QPoint oldOrigin = painter->brushOrigin();
    if (verticalScrollMode() == ScrollPerPixel)
        painter->setBrushOrigin(QPoint(0, verticalOffset()));
    if (d->alternatingColors)
        opt.features.setFlag(QStyleOptionViewItem::Alternate, d->current & 1);

    const bool hoverRow = selectionBehavior() == SelectRows && opt.showDecorationSelected
        && index.parent() == d->hover.parent() && index.row() == d->hover.row();
    if (d->selectionModel->isSelected(index))
        extra |= QStyle::State_Selected;
    const bool mouseOver = hoverRow || item == d->hoverBranch;

    // Starts beside the text and moves outwards by one step per level. For a rectangle from 0 to
    // 59 and a step of 20, the cells begin at 40, 20 and 0; from right to left the first lies at
    // the left edge and the others follow to the right.
    QRect primitive(reverse ? rect.left() : rect.right() + 1, rect.top(), step, rect.height());
    if (level >= outer) {
        if (!reverse)
            primitive.moveLeft(primitive.left() - step);
        opt.rect = primitive;
        // Without root decoration a collapsed top-level item draws no line
        // down to its next sibling.
        const bool sibling = viewItem.hasMoreSiblings
            && (d->rootDecoration || level != 0 || viewItem.expanded);
        opt.state = QStyle::State_Item | extra;
        opt.state.setFlag(QStyle::State_Sibling, sibling);
        opt.state.setFlag(QStyle::State_Children, viewItem.hasChildren);
        opt.state.setFlag(QStyle::State_Open, viewItem.expanded);
        opt.state.setFlag(QStyle::State_MouseOver, mouseOver);
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, painter, this);
    }
    // In the loop, current is the ancestor at the level being drawn and ancestor is its parent. A
    // line is drawn through the cell when current has a later sibling.
    QModelIndex current = index.parent();
    QModelIndex ancestor = current.parent();
    for (--level; level >= outer; --level) {
        primitive.moveLeft(reverse ? primitive.left() + step : primitive.left() - step);
        opt.rect = primitive;
        opt.state = extra;
        bool moreSiblings = false;
        if (d->hiddenIndexes.isEmpty()) {
            // With no hidden rows the model can answer: of 4 children, row 2 has a later sibling
            // because 3 > 2, row 3 has none.
            moreSiblings = d->model->rowCount(ancestor) - 1 > current.row();
        } else {
            // Hidden siblings must not leave a dangling line, so the laid-out rows are searched
            // instead. Adding total + 1 jumps over a whole subtree: row 5 with 2 descendants leads
            // to row 8. A shallower row ends the search, as the ancestor's siblings are over by
            // then.
            int successor = item + int(viewItem.total) + 1;
            while (successor < d->viewItems.size() && int(d->viewItems.at(successor).level) >= level) {
                const QTreeViewItem& next = d->viewItems.at(successor);
                if (int(next.level) == level) {
                    moreSiblings = true;
                    break;
                }
                successor += int(next.total) + 1;
            }
        }
        opt.state.setFlag(QStyle::State_Sibling, moreSiblings);
        opt.state.setFlag(QStyle::State_MouseOver, mouseOver);
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, painter, this);
        current = ancestor;
        ancestor = current.parent();
    }
    painter->setBrushOrigin(oldOrigin);
}

// Paints the repainted columns of one row: panel, branches, then the delegate for each cell, with
// a focus frame for the row last. The order matters, as later parts lie on top of earlier ones.
void TreeViewMod::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    QTreeViewPrivate* d = dm->base();
    QStyleOptionViewItem opt = option;
    const QPoint offset = d->scrollDelayOffset;
    const int y = option.rect.y() + offset.y();
    const QModelIndex parent = index.parent();
    const QHeaderView* header = d->header;
    const QModelIndex current = currentIndex();
    const QModelIndex hover = d->hover;
    const bool reverse = isRightToLeft();
    const QStyle::State state = opt.state;
    const bool spanning = d->spanning;
    // The range is in visual positions. A spanning row is painted through its first logical column
    // alone.
    const int left = spanning ? header->visualIndex(0) : d->leftAndRight.first;
    const int right = spanning ? header->visualIndex(0) : d->leftAndRight.second;
    const bool enabled = state & QStyle::State_Enabled;
    const bool allColumnsShowFocus = d->allColumnsShowFocus;

    // A row whose index widget has the focus is painted active.
    bool indexWidgetHasFocus = false;
    if (current.row() == index.row() && !d->editorIndexHash.isEmpty()) {
        QWidget* focus = QApplication::focusWidget();
        for (int c = 0; c < header->count() && !indexWidgetHasFocus; ++c) {
            QWidget* editor = indexWidget(d->model->index(index.row(), c, parent));
            for (QWidget* w = focus; editor && w; w = w->parentWidget()) {
                if (w == editor) {
                    indexWidgetHasFocus = true;
                    break;
                }
            }
        }
    }

    const bool widgetHasFocus = hasFocus();
    bool currentRowHasFocus = false;
    // The current cell can lie outside the columns being repainted, and the row's frame is still
    // needed then. Columns inside the range are checked in the cell loop.
    if (allColumnsShowFocus && widgetHasFocus && current.isValid()) {
        for (int c = 0; c < left && !currentRowHasFocus; ++c)
            currentRowHasFocus = d->model->index(index.row(), c, parent) == current;
        for (int c = right; c < header->count() && !currentRowHasFocus; ++c)
            currentRowHasFocus = d->model->index(index.row(), c, parent) == current;
    }

    opt.showDecorationSelected = (selectionBehavior() & SelectRows) || option.showDecorationSelected;
    const int height = option.rect.height();
    const bool hoverRow = selectionBehavior() == SelectRows && index.parent() == hover.parent()
        && index.row() == hover.row();
    const int indentation = dm->indentationForRow(d->current);

    QVector<int> logicalIndices;
    QVector<QStyleOptionViewItem::ViewItemPosition> positions;
    d->calcLogicalIndices(&logicalIndices, &positions, left, right);

    for (int n = 0; n < logicalIndices.count(); ++n) {
        const int section = logicalIndices.at(n);
        int position = columnViewportPosition(section) + offset.x();
        int width = header->sectionSize(section);
        // A spanning cell stretches to the end of the last section. With sections of 100 and 50
        // the width becomes 150; from right to left the start also moves to the last section,
        // which is the leftmost.
        if (spanning) {
            const int last = header->logicalIndex(header->count() - 1);
            if (!reverse) {
                width = columnViewportPosition(last) + header->sectionSize(last) - position;
            } else {
                width += position - columnViewportPosition(last);
                position = columnViewportPosition(last);
            }
        }
        const QModelIndex cell = d->model->index(index.row(), section, parent);
        if (!cell.isValid())
            continue;
        // Starts again from the row's state, so that flags set for the previous cell do not carry
        // over.
        opt.state = state;
        opt.viewItemPosition = positions.at(n);
        if (indexWidgetHasFocus)
            opt.state |= QStyle::State_Active;
        // With the selection shown, the selection model decides; otherwise just the context menu's
        // row looks selected. Comparing the siblings in column 0 makes the match hold for the
        // whole row.
        if (dm->m_selectionShown) {
            if (d->selectionModel->isSelected(cell))
                opt.state |= QStyle::State_Selected;
        } else if (index.sibling(index.row(), 0) == dm->m_contextMenuIndex.sibling(dm->m_contextMenuIndex.row(), 0)
                   && dm->m_contextMenuIndex.isValid()) {
            opt.state |= QStyle::State_Selected;
        }
        if (widgetHasFocus && current == cell) {
            if (allColumnsShowFocus)
                currentRowHasFocus = true;
            else
                opt.state |= QStyle::State_HasFocus;
        }
        // While the pointer is on an expander, the cells are not lit unless the decoration belongs
        // to the highlighted area.
        opt.state.setFlag(QStyle::State_MouseOver, (hoverRow || cell == hover)
                                                       && (option.showDecorationSelected || d->hoverBranch == -1));
        if (enabled) {
            QPalette::ColorGroup group;
            // A disabled item in an enabled view loses the enabled flag as well as getting the
            // disabled colours, because styles look at either.
            if (!(d->model->flags(cell) & Qt::ItemIsEnabled)) {
                opt.state &= ~QStyle::State_Enabled;
                group = QPalette::Disabled;
            } else if (opt.state & QStyle::State_Active) {
                group = QPalette::Active;
            } else {
                group = QPalette::Inactive;
            }
            opt.palette.setCurrentColorGroup(group);
        }
        if (d->alternatingColors)
            opt.features.setFlag(QStyleOptionViewItem::Alternate, d->current & 1);

        if (section == 0) {
            const QRect branches(reverse ? position + width - indentation : position, y, indentation, height);
            // A deep row can need more indentation than the column has, say 60 in a column of 50;
            // clipping keeps the branches out of the next column.
            const bool clip = branches.width() > width;
            if (clip) {
                painter->save();
                painter->setClipRect(QRect(position, y, width, height));
            }
            // Full-width rows: the branch area gets the row's selection
            // whatever the style's decoration hint says.
            opt.rect = branches;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
            const QStyle::State old = opt.state;
            // The rest of the cell gets its row panel without the selection; the flag is put back
            // for the delegate, which receives the full state.
            opt.state &= ~QStyle::State_Selected;
            opt.rect.setRect(reverse ? position : indentation + position, y, width - indentation, height);
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
            opt.state = old;
            drawBranches(painter, branches, index);
            if (clip)
                painter->restore();
        } else {
            const QStyle::State old = opt.state;
            opt.state &= ~QStyle::State_Selected;
            opt.rect.setRect(position, y, width, height);
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
            opt.state = old;
        }
        // The delegate paints the cell from the column's position.
        opt.rect.setRect(position, y, width, height);
        if (section == 0) {
            opt.rect.setWidth(width - indentation);
            if (!reverse)
                opt.rect.moveLeft(position + indentation);
        }
        d->delegateForIndex(cell)->paint(painter, opt, cell);
    }

    if (currentRowHasFocus) {
        QStyleOptionFocusRect o;
        // Copies the common part of the option only, as the two option types differ beyond it.
        o.QStyleOption::operator=(option);
        // Some styles draw a focus frame only with this flag set.
        o.state |= QStyle::State_KeyboardFocusChange;
        const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal
                                                                                 : QPalette::Disabled;
        o.backgroundColor = option.palette.color(
            group, d->selectionModel->isSelected(index) ? QPalette::Highlight : QPalette::Window);
        int x = 0;
        // Without a highlighted decoration the frame starts after the indentation. Positions are
        // reckoned from left to right here, and visualRect mirrors them for the other direction.
        if (!option.showDecorationSelected)
            x = header->sectionPosition(0) + indentation;
        const QRect focusRect(x - header->offset(), y, header->length() - x, height);
        o.rect = style()->visualRect(layoutDirection(), viewport()->rect(), focusRect);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, painter);
        // If column 0 was moved away from the front, the first frame starts at that column, so the
        // sections before it get a frame of their own.
        if (allColumnsShowFocus && !option.showDecorationSelected && header->sectionsMoved()
            && header->visualIndex(0) != 0) {
            const QRect sectionRect(0, y, header->sectionPosition(0), height);
            o.rect = style()->visualRect(layoutDirection(), viewport()->rect(), sectionRect);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, painter);
        }
    }
}

} // namespace Marlin
