#pragma once

#include "models/model_p.h"

namespace Marlin {

// The tree's hooks: containers only, any item listed and re-listed, and
// indexes found along the rows from the top.
class MARLINCORE_EXPORT TreeModelPrivate : public ModelPrivate
{
public:
    TreeModelPrivate(Model* q, Model::Mode mode);

    void fetchChildren(ModelItem* item) override;
    void refreshItem(ModelItem* item) override;
    QModelIndex indexOfItem(const ModelItem* item) const override;
    bool isAllowedEntry(const Entry& entry) override;
    VFS::EntryChildFilters childFilters() const override;
    void initItem(ModelItem* item) override;
    void refineChildren(ModelItem* item) override;
    QList<ModelItem*> listingTargets(const Entry& entry) const override;

    // Folders, places and archives; hidden ones only when shown.
    bool isAllowedInTree(const Entry& entry);
};

} // namespace Marlin
