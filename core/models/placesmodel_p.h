/*
 * Specialises the tree model's private half, so that places are filtered, opened and extended with
 * extra entries by rules of their own.
 */
#pragma once

#include "models/treemodel_p.h"

namespace Marlin {

class MARLINCORE_EXPORT PlacesModelPrivate : public TreeModelPrivate
{
public:
    explicit PlacesModelPrivate(Model* q);
    ~PlacesModelPrivate() override;

    bool isAllowedEntry(const Entry& entry) override;
    void initItem(ModelItem* item) override;
    void refineChildren(ModelItem* item) override;
    void childrenListed(ModelItem* item) override;

    static bool isGroupPlace(const Entry& entry);
    // The root's item of an extra entry, or null.
    ModelItem* extraItem(const Entry& entry) const;

    // May hold null entries, which childrenListed() skips.
    EntryList extraEntries;
};

} // namespace Marlin
