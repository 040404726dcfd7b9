#pragma once

#include "views/progressiconengine.h"
#include "views/scheduledupdateviewcommon.h"
#include "views/scheduledviewupdater.h"

#include <QPainter>
#include <QPaintEvent>
#include <QTimerEvent>

namespace Marlin {

class ViewSignalsObject;

// Plugs a ScheduledViewUpdater into the item view class T: every event
// that can change what is visible asks for a pass, and while the root
// folder is listed the view shows a spinner instead of the growing list.
// The final class calls createUpdater() at the end of its constructor, so
// that the updater meets the complete view, and implements
// forwardDataChanged.
template <class T>
class ScheduledUpdateView : public T, public ScheduledUpdateViewCommon
{
public:
    explicit ScheduledUpdateView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr)
        : T(viewSignals, parent), m_busyIcon(createProgressIcon(QColor(Qt::black)))
    {
    }

    ScheduledViewUpdater* updater() const { return m_updater; }

    QModelIndex indexBeforeArea(const QRect& area) const override
    {
        return probeIndexBeforeArea(this, area);
    }
    // The spinner's repaint timer; 0 when none runs.
    int busyTimerId() const { return m_busyTimerId; }

    void setModel(QAbstractItemModel* model) override
    {
        if (m_updater)
            m_updater->watchModel(model);
        T::setModel(model);
    }

    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override
    {
        // The current folder starting or ending its listing stays in sight.
        if (roles.contains(258) && topLeft.isValid() && topLeft == bottomRight
            && topLeft == this->currentIndex()) {
            const QRect rect = this->visualRect(topLeft);
            if (!rect.isValid() || rect.top() < 0
                || rect.bottom() > this->viewport()->height() - 1)
                this->scrollTo(topLeft, QAbstractItemView::PositionAtTop);
        }
        T::dataChanged(topLeft, bottomRight, roles);
    }

protected:
    void createUpdater()
    {
        if (!m_updater)
            m_updater = new ScheduledViewUpdater(this);
    }

    void timerEvent(QTimerEvent* event) override
    {
        if (m_busyTimerId != 0 && event->timerId() == m_busyTimerId) {
            this->viewport()->update();
            return;
        }
        T::timerEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QAbstractItemModel* model = this->model();
        const bool listing = model && model->data(this->rootIndex(), 258).toBool();
        if (!listing) {
            if (m_busyTimerId != 0) {
                this->killTimer(m_busyTimerId);
                m_busyTimerId = 0;
            }
            T::paintEvent(event);
            return;
        }
        // The first paint of a listing only starts the timer, so short
        // listings show no spinner at all.
        if (m_busyTimerId == 0) {
            m_busyTimerId = this->startTimer(100, Qt::CoarseTimer);
            return;
        }
        QPainter painter(this->viewport());
        m_busyIcon.paint(&painter, QRect(16, 16, 128, 128), Qt::AlignCenter, QIcon::Normal,
                         QIcon::Off);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        T::resizeEvent(event);
        scheduleUpdate();
    }

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        scheduleUpdate();
    }

    void scrollContentsBy(int dx, int dy) override
    {
        T::scrollContentsBy(dx, dy);
        scheduleUpdate();
    }

    void rowsInserted(const QModelIndex& parent, int start, int end) override
    {
        T::rowsInserted(parent, start, end);
        scheduleUpdate();
    }

    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override
    {
        T::rowsAboutToBeRemoved(parent, start, end);
        scheduleUpdate();
    }

private:
    void scheduleUpdate()
    {
        if (m_updater)
            m_updater->scheduleUpdate();
    }

    ScheduledViewUpdater* m_updater = nullptr;
    QIcon m_busyIcon;
    int m_busyTimerId = 0;
};

} // namespace Marlin
