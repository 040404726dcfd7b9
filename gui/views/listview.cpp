/*
 * Does all its work in the constructor: an empty grid size leaves each item its own size instead
 * of a fixed cell, and the side spacings are the style's layout margins as read then.
 */
#include "views/listview.h"

#include <QStyle>

namespace Marlin {

ListView::ListView(ViewSignalsObject* viewSignals, QWidget* parent)
    : ListAndIconView(viewSignals, parent)
{
    setProperty("viewType", QStringLiteral("ListView"));
    setViewMode(QListView::ListMode);
    setGridSize(QSize(-1, -1));
    setWrapping(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalWheel(true);
    setItemAlignment(Qt::AlignLeft);
    setSpacings(QMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this), 0,
                         style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this), 0));
}

ListView::~ListView() = default;

} // namespace Marlin
