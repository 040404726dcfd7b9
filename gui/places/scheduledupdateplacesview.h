#pragma once

#include "places/placesview.h"
#include "views/scheduledupdateview.h"

namespace Marlin {

// The categorized places view with scheduled refinement of its visible rows.
class MARLINGUI_EXPORT ScheduledUpdatePlacesView : public ScheduledUpdateView<PlacesView>
{
    Q_OBJECT
public:
    explicit ScheduledUpdatePlacesView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~ScheduledUpdatePlacesView() override;

    void connectUpdateSignals(QObject* context, std::function<void()> update) override;
    void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QVector<int>& roles) override;
};

} // namespace Marlin
