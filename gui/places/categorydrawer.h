#pragma once

#include "marlingui_export.h"

#include <KCategoryDrawer>

namespace Marlin {

class PlacesView;

// A category header of the places panel: a small bold title, with the
// branch indicator where blocks are collapsible; a right click opens the
// header's menu.
class MARLINGUI_EXPORT CategoryDrawer : public KCategoryDrawer
{
    Q_OBJECT
public:
    explicit CategoryDrawer(PlacesView* view);
    ~CategoryDrawer() override;

    // The view's font one point smaller, bold.
    QFont headerFont() const;
    // Top margin over the header of the category that starts at index.
    static int topMargin(const QModelIndex& index);
    // The width the header of the category that starts at index needs to
    // show its title whole.
    int headerWidth(const QModelIndex& index) const;

    void drawCategory(const QModelIndex& index, int sortRole, const QStyleOption& option,
                      QPainter* painter) const override;
    int categoryHeight(const QModelIndex& index, const QStyleOption& option) const override;
    void mouseButtonPressed(const QModelIndex& index, const QRect& blockRect,
                            QMouseEvent* event) override;

private:
    PlacesView* m_view;
};

} // namespace Marlin
