#pragma once

#include "views/iconview.h"
#include "views/scheduledupdateview.h"

namespace Marlin {

// The icon view with scheduled refinement of its visible items.
class MARLINGUI_EXPORT ScheduledUpdateIconView : public ScheduledUpdateView<IconView>
{
    Q_OBJECT
public:
    explicit ScheduledUpdateIconView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~ScheduledUpdateIconView() override;

    void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QVector<int>& roles) override;
};

} // namespace Marlin
