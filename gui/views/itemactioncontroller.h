#pragma once

#include "marlingui_export.h"

#include <QObject>
#include <QPointer>

class QAbstractItemView;
class QModelIndex;
class QWidget;

namespace Marlin {

class ItemAction;

// Places an ItemAction on the item under the mouse in column 0 of a view,
// and hides it when the mouse leaves, a button is pressed outside it or
// rows go away. The view is the controller's parent.
class MARLINGUI_EXPORT ItemActionController : public QObject
{
    Q_OBJECT
public:
    explicit ItemActionController(QAbstractItemView* view);
    ~ItemActionController() override;

    // Not owned; must not be null.
    void setAction(ItemAction* action);

    bool eventFilter(QObject* object, QEvent* event) override;

public Q_SLOTS:
    void reset();
    void slotEntered(const QModelIndex& index);
    void slotViewportEntered();
    void slotRowsRemoved(const QModelIndex& parent, int start, int end);

private:
    QAbstractItemView* m_view;
    ItemAction* m_action = nullptr;
    bool m_rowsRemovedConnected = false;
    // The viewport filtered; its events still come while the view is being
    // destroyed, when the view must not be asked for it.
    QPointer<QWidget> m_viewport;
};

} // namespace Marlin
