#pragma once

#include "marlingui_export.h"

#include <QListView>
#include <QMargins>
#include <QModelIndexList>

#include <memory>

namespace Marlin {

class ListAndIconViewPrivate;
class ThumbnailItemDelegate;
class ViewSignalsObject;

// What the icon and list views share: the name delegate, context menus for
// the items under the pointer or the selection, opening the selection with
// Return or Enter, the wheel rules and keeping the current item in sight
// when resized.
class MARLINGUI_EXPORT ListAndIconView : public QListView
{
    Q_OBJECT
public:
    ListAndIconView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~ListAndIconView() override;

    ThumbnailItemDelegate* thumbnailDelegate() const;
    ViewSignalsObject* viewSignalsObject() const;

    // Space between the viewport's edge and the items. Applied as margins
    // of the viewport, so the padded band lies outside the viewport.
    void setPadding(int padding);
    int padding() const;
    // Space around every item, by side. Stock list views keep one spacing
    // for all sides: the mean of the four is applied.
    void setSpacings(const QMargins& spacings);
    QMargins spacings() const;

    void setHorizontalWheel(bool horizontal);
    bool isHorizontalWheel() const;

    // Large folders are laid out in batches, one per event-loop turn; a
    // layout asked for meanwhile follows the last batch.
    void doItemsLayout() override;
    void reset() override;
    void setModel(QAbstractItemModel* model) override;
    void setRootIndex(const QModelIndex& index) override;

public Q_SLOTS:
    // Virtual, so that the icon view's grid follows whatever pointer the
    // caller holds.
    virtual void setIconSize(int size);
    void customPopupContextMenu(QPoint pos);
    void openActionEmitter();

protected:
    void timerEvent(QTimerEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    std::unique_ptr<ListAndIconViewPrivate> d;
};

} // namespace Marlin
