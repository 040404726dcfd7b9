/*
 * Chooses how each item is drawn and hands the prepared option to paintItem, which a subclass can
 * override. The setters store three indexes that paint reads on each call. The hovered index, or
 * the view's own mouse-over flag, admits a row to the special drawing; only then do the refused
 * and drop target indexes decide how it looks.
 */
#include "views/hoveritemdelegate.h"

#include <QPainter>

namespace Marlin {

class HoverItemDelegatePrivate
{
public:
    QModelIndex m_refusedIndex;
    QModelIndex m_dropTargetIndex;
    QModelIndex m_hoveredIndex;
};

namespace {

// Columns do not count: the whole row of a stored index is meant.
bool sameRow(const QModelIndex& index, const QModelIndex& stored)
{
    // Two invalid indexes would otherwise match, as both have row -1 and an invalid parent, so an
    // unset index matches no row.
    if (!index.isValid() || !stored.isValid())
        return false;
    return index.parent() == stored.parent() && index.row() == stored.row();
}

} // namespace

HoverItemDelegate::HoverItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), d(new HoverItemDelegatePrivate)
{
}

HoverItemDelegate::~HoverItemDelegate() = default;

void HoverItemDelegate::setRefusedIndex(const QModelIndex& index) { d->m_refusedIndex = index; }
void HoverItemDelegate::setDropTargetIndex(const QModelIndex& index) { d->m_dropTargetIndex = index; }
void HoverItemDelegate::setHoveredIndex(const QModelIndex& index) { d->m_hoveredIndex = index; }
QModelIndex HoverItemDelegate::refusedIndex() const { return d->m_refusedIndex; }
QModelIndex HoverItemDelegate::dropTargetIndex() const { return d->m_dropTargetIndex; }
QModelIndex HoverItemDelegate::hoveredIndex() const { return d->m_hoveredIndex; }

void HoverItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    if (!sameRow(index, d->m_hoveredIndex) && !(option.state & QStyle::State_MouseOver)) {
        paintItem(painter, option, index, selected);
        return;
    }
    QStyleOptionViewItem opt(option);
    opt.state &= ~QStyle::State_MouseOver;
    // Tested before the drop target, so refusal wins; a selected row still keeps its ordinary
    // selection.
    if (sameRow(index, d->m_refusedIndex)) {
        paintItem(painter, opt, index, selected);
        return;
    }
    // Makes the style fill the row with the Highlight colour prepared below.
    opt.state |= QStyle::State_Selected;
    // Styles take Highlight from the group that fits the item's state, so the changed brush must
    // go into that same group.
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                                : QPalette::Inactive;
    QColor color = opt.palette.color(group, QPalette::Highlight);
    if (sameRow(index, d->m_dropTargetIndex) || selected) {
        // Raises the colour's HSV value by a tenth, for example from 200 to 220.
        color = color.lighter(110);
    } else {
        color.setAlphaF(0.2);
        // The faint highlight keeps the text in its normal colour.
        opt.palette.setBrush(group, QPalette::HighlightedText,
                             QBrush(opt.palette.color(group, QPalette::Text)));
    }
    opt.palette.setBrush(group, QPalette::Highlight, QBrush(color));
    paintItem(painter, opt, index, selected);
}

void HoverItemDelegate::paintItem(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index, bool) const
{
    // The qualified call reaches the base painter; a plain paint call would come back to the
    // override above and recurse.
    QStyledItemDelegate::paint(painter, option, index);
}

} // namespace Marlin
