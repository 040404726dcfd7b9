#pragma once

#include "views/tableview.h"
#include "views/scheduledupdateview.h"

namespace Marlin {

// The table view with scheduled refinement of its visible items.
class MARLINGUI_EXPORT ScheduledUpdateTableView : public ScheduledUpdateView<TableView>
{
    Q_OBJECT
public:
    explicit ScheduledUpdateTableView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~ScheduledUpdateTableView() override;

    void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QVector<int>& roles) override;
};

} // namespace Marlin
