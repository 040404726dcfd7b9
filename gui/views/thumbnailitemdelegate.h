#pragma once

#include "views/hoveritemdelegate.h"

#include <QVector>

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
    // Counts the changes of the settings above, which change item sizes.
    int sizeSettingsGeneration() const;
    // Sizes by row that the view keeps from one layout to the next while
    // nothing they depend on changed: sizeHint() answers from them and
    // fills the invalid ones. Set only while the view lays its items out.
    void setRowSizes(QVector<QSize>* sizes);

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
