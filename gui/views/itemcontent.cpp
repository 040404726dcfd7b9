#include "views/itemcontent.h"

#include <QAbstractItemView>
#include <QStyle>

namespace Marlin {

namespace {

// The view's options are protected; reaching them through a pointer to the
// member keeps virtual dispatch, so a view's own options are used.
struct OptionsAccess : QAbstractItemView
{
    static QStyleOptionViewItem of(const QAbstractItemView* view)
    {
        return (view->*(&OptionsAccess::viewOptions))();
    }
};

} // namespace

bool isOverItemContent(const QAbstractItemView* view, const QPoint& pos, const QModelIndex& index)
{
    const int w = view->itemDelegate(index)->sizeHint(OptionsAccess::of(view), index).width();
    const QRect cell = view->visualRect(index);
    int x1 = cell.left();
    int x2 = cell.right();
    const QVariant value = index.data(Qt::TextAlignmentRole);
    Qt::Alignment alignment = Qt::AlignLeft;
    if (value.isValid() && !value.isNull())
        alignment = Qt::Alignment(value.toInt()) & Qt::AlignHorizontal_Mask;
    alignment = QStyle::visualAlignment(view->layoutDirection(), alignment);
    if (alignment & Qt::AlignLeft) {
        x2 = x1 + w;
    } else if (alignment & Qt::AlignRight) {
        x1 = x2 - w;
    } else if (alignment & Qt::AlignHCenter) {
        const int g = (x2 - x1 - w) / 2;
        x1 += g;
        x2 -= g;
    }
    return x1 <= pos.x() && pos.x() <= x2;
}

} // namespace Marlin
