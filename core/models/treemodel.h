#pragma once

#include "models/model.h"

namespace Marlin {

class TreeModelPrivate;

// The folders below one root as a tree: every item can be listed, and a
// path creates the items along it. The folder tree widget shows it.
class MARLINCORE_EXPORT TreeModel : public Model
{
    Q_OBJECT

public:
    explicit TreeModel(ModelFilter::EntryFilters filters, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

    // The indexes from the root (the invalid index) down to entry.
    QModelIndexList pathIndexList(const Entry& entry) override;
    QModelIndex indexOfEntry(const Entry& entry) override;

protected:
    TreeModel(TreeModelPrivate& d, Model::Mode mode, ModelFilter::EntryFilters filters,
              QObject* parent);
};

} // namespace Marlin
