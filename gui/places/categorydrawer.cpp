/*
 * Measures and paints the category headers of the places panel and answers right clicks on them.
 * Measuring and painting share headerFont() and the title offsets, so the sizes given out match
 * what drawCategory() fills. The title read from the index is also the key by which the view is
 * asked whether a block is collapsed and where its header lies.
 */
#include "places/categorydrawer.h"

#include "entry.h"
#include "places/placesview.h"

#include <KCategorizedSortFilterProxyModel>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace Marlin {

namespace {

// The title's rectangle in a header: this far in from either side, and from
// titleAfterIndicator when the branch indicator stands before it.
const int titleMargin = 8;
// The indicator spans offsets 8 to 18 from the header's left edge, so a title starting at 26 stays
// clear of it.
const int titleAfterIndicator = 26;

} // namespace

CategoryDrawer::CategoryDrawer(PlacesView* view)
    : KCategoryDrawer(view), m_view(view)
{
}

CategoryDrawer::~CategoryDrawer() = default;

QFont CategoryDrawer::headerFont() const
{
    // A font is sized in points or in pixels, and the unit not in use reads as -1, so only the one
    // in use shrinks: 10 points become 9. The checks against 1 keep the size above zero.
    QFont font = m_view->font();
    if (font.pointSizeF() > 1)
        font.setPointSizeF(font.pointSizeF() - 1);
    else if (font.pixelSize() > 1)
        font.setPixelSize(font.pixelSize() - 1);
    font.setWeight(QFont::Bold);
    return font;
}

int CategoryDrawer::topMargin(const QModelIndex& index)
{
    return index.row() == 0 ? 4 : 8;
}

int CategoryDrawer::headerWidth(const QModelIndex& index) const
{
    const QString title =
        index.data(KCategorizedSortFilterProxyModel::CategoryDisplayRole).toString();
    // Must follow the offsets in drawCategory(): a title 60 pixels wide needs 26 + 60 + 8 = 94
    // with the indicator, 76 without.
    const int left = m_view->collapsibleBlocks() ? titleAfterIndicator : titleMargin;
    return left + QFontMetrics(headerFont()).horizontalAdvance(title) + titleMargin;
}

void CategoryDrawer::drawCategory(const QModelIndex& index, int, const QStyleOption& option,
                                  QPainter* painter) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QString title =
        index.data(KCategorizedSortFilterProxyModel::CategoryDisplayRole).toString();
    const QFont font = headerFont();
    const int fontHeight = QFontMetrics(font).height();
    const QRect header = option.rect;
    const int top = header.top() + topMargin(index);
    int left = header.left() + titleMargin;
    if (m_view->collapsibleBlocks()) {
        QStyleOption branch;
        branch.initFrom(m_view);
        branch.rect = QRect(QPoint(header.left() + titleMargin, top),
                            QPoint(header.left() + 18, top + fontHeight - 1));
        // The style draws an expander only for a branch with children; State_Open then selects its
        // expanded form.
        branch.state |= QStyle::State_Children;
        if (!m_view->isBlockCollapsed(title))
            branch.state |= QStyle::State_Open;
        m_view->style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, m_view);
        left = header.left() + titleAfterIndicator;
    }
    const QRect titleRect(QPoint(left, top),
                          QPoint(header.right() - titleMargin, top + fontHeight - 1));
    // The painter is the caller's, so the font and pen set for the title are undone afterwards.
    painter->save();
    painter->setFont(font);
    QColor colour = option.palette.color(QPalette::Text);
    colour.setAlphaF(0.7);
    painter->setPen(colour);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->restore();
}

int CategoryDrawer::categoryHeight(const QModelIndex&, const QStyleOption&) const
{
    // The 8 covers the larger topMargin(). The first header uses 4 of it above the title and keeps
    // 4 below.
    return QFontMetrics(headerFont()).height() + 8;
}

void CategoryDrawer::mouseButtonPressed(const QModelIndex& index, const QRect& blockRect,
                                        QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        KCategoryDrawer::mouseButtonPressed(index, blockRect, event);
        return;
    }
    // The framework names the block last hovered, where the pointer may
    // have gone since the press; the view finds the header at the press.
    const QString title =
        index.data(KCategorizedSortFilterProxyModel::CategoryDisplayRole).toString();
    if (!m_view->categoryHeaderRect(title).contains(event->pos()))
        return;
    m_view->customPopupContextMenuForGroup(event->pos(), m_view->categoryEntryByIndex(index));
    event->accept();
}

} // namespace Marlin
