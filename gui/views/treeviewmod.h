#pragma once

#include "marlingui_export.h"

#include <QTreeView>

#include <memory>

namespace Marlin {

class TreeViewModPrivate;

// A tree view that indents top-level rows only as far as they need, paints
// full-width rows and branches, tracks the hovered expander and can paint
// the row of an open context menu as the selected one.
class MARLINGUI_EXPORT TreeViewMod : public QTreeView
{
    Q_OBJECT
public:
    explicit TreeViewMod(QWidget* parent = nullptr);
    ~TreeViewMod() override;

    // Neither repaints.
    void setContextMenuIndex(const QModelIndex& index);
    QModelIndex contextMenuIndex() const;
    void setSelectionShown(bool shown);
    bool isSelectionShown() const;

    QRect visualRect(const QModelIndex& index) const override;
    int sizeHintForColumn(int column) const override;
    bool viewportEvent(QEvent* event) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    friend class TreeViewModPrivate;
    std::unique_ptr<TreeViewModPrivate> dm;
};

} // namespace Marlin
