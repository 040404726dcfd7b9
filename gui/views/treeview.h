#pragma once

#include "views/treeviewmod.h"

#include <memory>

namespace Marlin {

class ThumbnailItemDelegate;
class TreeViewPrivate;
class ViewSignalsObject;

// The folder tree's view: selecting a single folder opens it, a right
// click asks for the menu of the row under the pointer without touching
// the selection.
class MARLINGUI_EXPORT TreeView : public TreeViewMod
{
    Q_OBJECT
public:
    TreeView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~TreeView() override;

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    int sizeHintForColumn(int column) const override;
    ThumbnailItemDelegate* thumbnailDelegate() const;
    ViewSignalsObject* viewSignalsObject() const;

public Q_SLOTS:
    void setIconSize(int size);
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void openActionEmitter();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    std::unique_ptr<TreeViewPrivate> d;
};

} // namespace Marlin
