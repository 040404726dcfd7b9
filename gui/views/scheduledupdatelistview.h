#pragma once

#include "views/listview.h"
#include "views/scheduledupdateview.h"

namespace Marlin {

// The list view with scheduled refinement of its visible items.
class MARLINGUI_EXPORT ScheduledUpdateListView : public ScheduledUpdateView<ListView>
{
    Q_OBJECT
public:
    explicit ScheduledUpdateListView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~ScheduledUpdateListView() override;

    void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QVector<int>& roles) override;
};

} // namespace Marlin
