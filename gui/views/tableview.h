#pragma once

#include "marlingui_export.h"

#include <QModelIndexList>
#include <QTreeView>

#include <memory>

namespace Marlin {

class HoverItemDelegate;
class TableViewPrivate;
class ThumbnailItemDelegate;
class ViewSignalsObject;

// Rows of entries with one column per property. A press outside the
// items' content selects with a rubber band instead of dragging; a right
// click over the empty part of a cell asks for the menu of no items.
class MARLINGUI_EXPORT TableView : public QTreeView
{
    Q_OBJECT
public:
    TableView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~TableView() override;

    void setModel(QAbstractItemModel* model) override;
    ThumbnailItemDelegate* thumbnailDelegate() const;
    HoverItemDelegate* hoverDelegate() const;
    ViewSignalsObject* viewSignalsObject() const;
    // The band being drawn, in content coordinates; null when none.
    QRect rubberBand() const;
    // The section widens to the widest of its cells shown, as they are
    // filled in and scrolled into sight, until a section is resized by
    // other hands; -1 for none. It never narrows.
    void setSectionFollowingContents(int logicalIndex);
    // Whether the view is widening that section now: a width of its own
    // choice, not the user's.
    bool isWideningSection() const;

    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
    void reset() override;

Q_SIGNALS:
    void headerContextMenuRequested(QPoint pos);

public Q_SLOTS:
    void setIconSize(int size);
    void customPopupContextMenu(QPoint pos);
    void openActionEmitter();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void startDrag(Qt::DropActions supportedActions) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    friend class TableViewPrivate;
    std::unique_ptr<TableViewPrivate> d;
};

} // namespace Marlin
