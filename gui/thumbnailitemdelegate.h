#pragma once

#include "hoveritemdelegate.h"

class QAbstractItemView;

namespace Marlin {

class ThumbnailItemDelegatePrivate;

// Paints the name column: check mark, icon or busy spinner, elided text and
// an optional selection control that toggles its item with one click.
class MARLINGUI_EXPORT ThumbnailItemDelegate : public HoverItemDelegate
{
    Q_OBJECT
public:
    explicit ThumbnailItemDelegate(QAbstractItemView* view);
    ~ThumbnailItemDelegate() override;

    // Neither repaints: the owner lays the view out again.
    void setShowSelectionControl(bool show);
    bool showSelectionControl() const;
    void setLeftMargin(int margin);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    void paintItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   bool selected) const override;

    // Items being painted with a spinner, and the timer that repaints them.
    int busyItemCount() const;
    bool isBusyTimerActive() const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    std::unique_ptr<ThumbnailItemDelegatePrivate> d;
};

} // namespace Marlin
