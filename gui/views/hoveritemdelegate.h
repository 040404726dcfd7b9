#pragma once

#include "marlingui_export.h"

#include <QStyledItemDelegate>

#include <memory>

namespace Marlin {

class HoverItemDelegatePrivate;

// Paints the row under the mouse, the row of an open context menu and the
// row that takes a drop with a highlight of their own; the row under a
// refused drop gets none.
class MARLINGUI_EXPORT HoverItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit HoverItemDelegate(QObject* parent = nullptr);
    ~HoverItemDelegate() override;

    // These only store the index: the caller repaints the rows concerned.
    void setRefusedIndex(const QModelIndex& index);
    void setDropTargetIndex(const QModelIndex& index);
    void setHoveredIndex(const QModelIndex& index);
    QModelIndex refusedIndex() const;
    QModelIndex dropTargetIndex() const;
    QModelIndex hoveredIndex() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Paints one item with an option prepared by paint; selected is the
    // state the view gave, before paint changed it.
    virtual void paintItem(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index, bool selected) const;

private:
    std::unique_ptr<HoverItemDelegatePrivate> d;
};

} // namespace Marlin
