#pragma once

#include "marlingui_export.h"

#include <QObject>

#include <memory>

class QAbstractItemModel;
class QAbstractItemView;

namespace Marlin {

class ScheduledViewUpdaterPrivate;

// Refines the items a view shows: synchronously for 200 ms of a pass, the
// visible rest through the property worker, one item per event-loop turn.
// A pass runs on the event-loop turn after a request, once however many
// requests came before it. The view must be a ScheduledUpdateViewCommon.
class MARLINGUI_EXPORT ScheduledViewUpdater : public QObject
{
    Q_OBJECT
public:
    // A child of the view. Calls the view's connectUpdateSignals, so the
    // view must be complete.
    explicit ScheduledViewUpdater(QAbstractItemView* view);
    ~ScheduledViewUpdater() override;

    void watchModel(QAbstractItemModel* model);
    void scheduleUpdate();

public Q_SLOTS:
    void updateVisibleIndexes();
    void updatePendingIndexes();
    void layoutChanged();

private:
    friend class ScheduledViewUpdaterPrivate;
    std::unique_ptr<ScheduledViewUpdaterPrivate> d;
};

} // namespace Marlin
