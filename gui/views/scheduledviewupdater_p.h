#pragma once

#include "marlingui_export.h"
#include "views/scheduledviewupdater.h"

#include <QAbstractItemView>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>

class QTimer;

namespace Marlin {

class ScheduledUpdateViewCommon;

class MARLINGUI_EXPORT ScheduledViewUpdaterPrivate
{
public:
    // Milliseconds of a monotonic clock, read at the start of a pass and
    // before each refinement. Tests install their own; an empty function
    // restores the steady clock.
    using Clock = std::function<qint64()>;
    static void setClock(Clock clock);
    static qint64 now();

    static ScheduledViewUpdaterPrivate* get(ScheduledViewUpdater* updater)
    {
        return updater->d.get();
    }

    QTimer* timer = nullptr;
    QList<QPersistentModelIndex> pending;
    QPointer<QAbstractItemView> view;
    ScheduledUpdateViewCommon* hooks = nullptr;
    QPointer<QAbstractItemModel> model;
};

} // namespace Marlin
