/*
 * Follows the view's entered signals and its viewport's events to decide where the action sits and
 * when it shows. The view needs mouse tracking on for those signals to follow a plain hover.
 * Entering an item hands the action an index and a square at the item's top left corner; leaving,
 * or reaching the empty area, hides it again.
 */
#include "views/itemactioncontroller.h"

#include "views/itemaction.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>

namespace Marlin {

ItemActionController::ItemActionController(QAbstractItemView* view)
    : QObject(view), m_view(view)
{
    connect(view, &QAbstractItemView::entered, this, &ItemActionController::slotEntered);
    connect(view, &QAbstractItemView::viewportEntered, this,
            &ItemActionController::slotViewportEntered);
    m_viewport = view->viewport();
    m_viewport->installEventFilter(this);
}

ItemActionController::~ItemActionController() = default;

void ItemActionController::setAction(ItemAction* action)
{
    // Setting the action already in use changes nothing, so a visible one stays visible.
    if (action == m_action)
        return;
    m_action = action;
    m_action->setVisible(false);
}

void ItemActionController::reset()
{
    if (m_action)
        m_action->reset();
}

void ItemActionController::slotEntered(const QModelIndex& index)
{
    QAbstractItemModel* model = m_view->model();
    if (index.isValid() && index.column() == 0 && QGuiApplication::mouseButtons() == Qt::NoButton) {
        // The flag keeps repeated entries from stacking up connections to the same slot.
        if (!m_rowsRemovedConnected && model) {
            connect(model, &QAbstractItemModel::rowsRemoved, this,
                    &ItemActionController::slotRowsRemoved);
            m_rowsRemovedConnected = true;
        }
        if (!m_action)
            return;
        m_action->setIndex(index);
        const int iconHeight = m_view->iconSize().height();
        const int side = iconHeight >= 48 ? 32 : iconHeight >= 32 ? 22 : 16;
        const QRect r = m_view->visualRect(index);
        // A row at most 9 pixels higher than the square gets a square grown to the row, the rest
        // becoming inset: side 16 in a row of 22 gives d = 6, inset 3, square 22. In a row of 40
        // it stays 16.
        const int d = r.height() - side;
        int inset = 0;
        int square = side;
        if (d <= 9) {
            inset = d / 2;
            square = side + 2 * (d / 2);
        }
        m_action->setInset(inset);
        m_action->setGeometry(QRect(r.topLeft(), QSize(square, square)));
        m_action->setVisible(true);
        return;
    }
    if (model)
        disconnect(model, &QAbstractItemModel::rowsRemoved, this,
                   &ItemActionController::slotRowsRemoved);
    m_rowsRemovedConnected = false;
    if (m_action) {
        m_action->setIndex(QModelIndex());
        m_action->setVisible(false);
    }
}

void ItemActionController::slotViewportEntered()
{
    if (m_action)
        m_action->setVisible(false);
}

void ItemActionController::slotRowsRemoved(const QModelIndex&, int, int)
{
    if (m_action)
        m_action->setVisible(false);
}

bool ItemActionController::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_viewport && m_action) {
        if (event->type() == QEvent::MouseButtonPress) {
            // QCursor::pos() is global, so the geometry is mapped there before the test.
            const QRect g = m_action->geometry();
            const QRect global(m_viewport->mapToGlobal(g.topLeft()), g.size());
            m_action->setVisible(global.contains(QCursor::pos()));
        } else if (event->type() == QEvent::Leave) {
            m_action->setVisible(false);
        }
    }
    return QObject::eventFilter(object, event);
}

} // namespace Marlin
