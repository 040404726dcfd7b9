#pragma once

#include "marlingui_export.h"

#include <QObject>

#include <memory>

class QAbstractItemView;
class QEvent;
class QPinchGesture;

namespace Marlin {

class IManageIconSize;
class ItemViewTouchGesturesManagerPrivate;

// Equips an item view for touch screens and pens: kinetic scrolling,
// icon zoom by pinching, taps as left clicks and pen input as mouse input
// with double clicks of its own. The mouse events that the system or Qt
// make from touches are swallowed so that nothing is handled twice.
// Whether scrolling and zooming are wanted is read when a view is set.
class MARLINGUI_EXPORT ItemViewTouchGesturesManager : public QObject
{
    Q_OBJECT
public:
    ItemViewTouchGesturesManager(QAbstractItemView* view, IManageIconSize* iconSizeManager,
                                 QObject* parent = nullptr);
    ~ItemViewTouchGesturesManager() override;

    // Releases the old view's viewport and equips the new one's.
    void setView(QAbstractItemView* view);
    // For every gesture event that reaches the view's viewport; the owner's
    // event filter returns the result.
    bool handleGestureEvent(QEvent* event);
    void pinchTriggered(QPinchGesture* gesture);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<ItemViewTouchGesturesManagerPrivate> d;
};

} // namespace Marlin
