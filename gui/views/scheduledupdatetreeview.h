/*
 * Declares the tree's own answers to what the updater asks: which signals call for a pass, which
 * row comes next and where refined items are reported.
 */
#pragma once

#include "views/treeview.h"
#include "views/scheduledupdateview.h"

namespace Marlin {

// The tree view with scheduled refinement of its visible items.
class MARLINGUI_EXPORT ScheduledUpdateTreeView : public ScheduledUpdateView<TreeView>
{
    Q_OBJECT
public:
    explicit ScheduledUpdateTreeView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~ScheduledUpdateTreeView() override;

    // Runs from the updater's constructor, before it watches a model.
    void connectUpdateSignals(QObject* context, std::function<void()> update) override;
    QModelIndex nextIndex(const QModelIndex& index) const override;
    void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QVector<int>& roles) override;
};

} // namespace Marlin
