#pragma once

#include "entry.h"
#include "marlingui_export.h"

#include <KCategorizedView>

class QPoint;

namespace Marlin {

class CategorizedSortFilterProxyModel;
class DragAndDropHelper;
class ThumbnailItemDelegate;
class ViewSignalsObject;

// The categorized view of the places panel: the places under drawn
// category headers, with the panel's right-click and drop handling.
class MARLINGUI_EXPORT PlacesView : public KCategorizedView
{
    Q_OBJECT
public:
    PlacesView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~PlacesView() override;

    CategorizedSortFilterProxyModel* placesModel() const;
    ViewSignalsObject* viewSignalsObject() const;
    ThumbnailItemDelegate* delegate() const;

    Entry entryByIndex(const QModelIndex& index) const;
    // The place of the category that holds index; the places root for the
    // places category.
    Entry categoryEntryByIndex(const QModelIndex& index) const;
    // The category whose header or block holds pos (viewport coordinates);
    // empty below the last block.
    QString categoryAt(const QPoint& pos) const;
    // The header of the category under pos, or a null rectangle.
    QRect categoryHeaderRect(const QString& category) const;
    // This framework version never folds a block.
    bool isBlockCollapsed(const QString& category) const;

    // By the rows' places under their headers, which the list view's own
    // scrolling does not know.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // The widest of the rows and of the headers' titles, which the list
    // view does not count.
    int sizeHintForColumn(int column) const override;

    // A right click on a category header; pos in viewport coordinates.
    virtual void customPopupContextMenuForGroup(const QPoint& pos, const Entry& group);

public Q_SLOTS:
    void openActionEmitter();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    ViewSignalsObject* m_viewSignals;
    CategorizedSortFilterProxyModel* m_model;
    DragAndDropHelper* m_dragAndDrop;
    ThumbnailItemDelegate* m_delegate;
};

} // namespace Marlin
