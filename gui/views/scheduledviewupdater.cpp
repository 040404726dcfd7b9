#include "views/scheduledviewupdater.h"
#include "views/scheduledviewupdater_p.h"

#include "models/model.h"
#include "models/modelitem.h"
#include "views/scheduledupdateviewcommon.h"

#include <QElapsedTimer>
#include <QTimer>

namespace Marlin {

namespace {

// Synchronous refinement of one pass stops once this has passed: the
// event loop is held no longer.
constexpr qint64 passBudgetMs = 40;

ScheduledViewUpdaterPrivate::Clock& clock()
{
    static ScheduledViewUpdaterPrivate::Clock c;
    return c;
}

// Only the model family carries its items as internal pointers.
ModelItem* itemOf(const QModelIndex& index)
{
    if (!index.isValid() || !qobject_cast<const Model*>(index.model()))
        return nullptr;
    return static_cast<ModelItem*>(index.internalPointer());
}

} // namespace

void ScheduledViewUpdaterPrivate::setClock(Clock c)
{
    clock() = std::move(c);
}

qint64 ScheduledViewUpdaterPrivate::now()
{
    if (clock())
        return clock()();
    static QElapsedTimer steady;
    if (!steady.isValid())
        steady.start();
    return steady.elapsed();
}

ScheduledViewUpdater::ScheduledViewUpdater(QAbstractItemView* view)
    : QObject(view), d(std::make_unique<ScheduledViewUpdaterPrivate>())
{
    d->view = view;
    d->hooks = dynamic_cast<ScheduledUpdateViewCommon*>(view);
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    d->timer->setInterval(0);
    if (d->hooks)
        d->hooks->connectUpdateSignals(this, [this] { updateVisibleIndexes(); });
    connect(d->timer, &QTimer::timeout, this, &ScheduledViewUpdater::updateVisibleIndexes);
}

ScheduledViewUpdater::~ScheduledViewUpdater() = default;

void ScheduledViewUpdater::watchModel(QAbstractItemModel* model)
{
    if (model == d->model)
        return;
    if (d->model)
        disconnect(d->model, nullptr, this, nullptr);
    d->model = model;
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &ScheduledViewUpdater::layoutChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ScheduledViewUpdater::layoutChanged);
    d->timer->start();
}

void ScheduledViewUpdater::scheduleUpdate()
{
    d->timer->start();
}

void ScheduledViewUpdater::layoutChanged()
{
    d->timer->start();
}

void ScheduledViewUpdater::updateVisibleIndexes()
{
    QAbstractItemView* view = d->view;
    if (!view || !view->isVisible() || !d->model || !d->hooks)
        return;
    d->pending.clear();

    // Items within one icon size of the viewport count as visible.
    const QSize icon = view->iconSize();
    const QRect area(-icon.width(), -icon.height(),
                     view->viewport()->width() + 2 * icon.width() - 1,
                     view->viewport()->height() + 2 * icon.height() - 1);
    const qint64 start = ScheduledViewUpdaterPrivate::now();

    // Rows before the area need no refinement; in a large folder finding
    // the first visible one from row 0 costs a visualRect per row.
    QModelIndex index = d->hooks->indexBeforeArea(area);
    // From just before the area every item's place is asked for, so that
    // the walk ends after the visible ones even when all are refined: over
    // a large folder it would otherwise go on to the last row. From row 0
    // only those that need refinement are, as asking for all would cost a
    // visualRect per row before the area.
    const bool nearArea = index.isValid() && index.model() == d->model;
    if (!nearArea)
        index = d->model->index(0, 0, view->rootIndex());
    if (!index.isValid())
        return;
    // Refinement may insert children below the refined rows; the range
    // and the pending indexes follow such changes.
    QPersistentModelIndex first;
    QPersistentModelIndex last;
    bool budgetSpent = false;
    bool seenVisible = false;
    while (index.isValid()) {
        ModelItem* item = itemOf(index);
        if (item && (nearArea || item->needsRefine())) {
            const QRect rect = view->visualRect(index);
            if (rect.intersects(area) && item->needsRefine()) {
                if (!budgetSpent && ScheduledViewUpdaterPrivate::now() - start <= passBudgetMs) {
                    item->refine();
                    if (!first.isValid())
                        first = index;
                    else
                        last = index;
                } else if (!budgetSpent) {
                    budgetSpent = true;
                    if (first.isValid())
                        d->hooks->forwardDataChanged(first, last.isValid() ? last : first, {});
                    d->pending.append(index);
                } else {
                    d->pending.append(index);
                }
                seenVisible = true;
            } else if (rect.intersects(area)) {
                seenVisible = true;
            } else if (seenVisible && !rect.isNull()) {
                break;
            }
        }
        index = d->hooks->nextIndex(index);
    }
    if (!budgetSpent && first.isValid())
        d->hooks->forwardDataChanged(first, last.isValid() ? last : first, {});
    if (!d->pending.isEmpty())
        updatePendingIndexes();
}

void ScheduledViewUpdater::updatePendingIndexes()
{
    if (d->pending.isEmpty())
        return;
    const QPersistentModelIndex index = d->pending.takeFirst();
    if (ModelItem* item = itemOf(index))
        item->delayedRefine();
    if (!d->pending.isEmpty())
        QTimer::singleShot(0, this, &ScheduledViewUpdater::updatePendingIndexes);
}

} // namespace Marlin
