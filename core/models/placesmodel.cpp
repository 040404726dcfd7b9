/*
 * Decides which entries the places tree shows, which of them open, and where the owner's extra
 * entries go. isAllowedEntry() filters what is listed, initItem() marks the items that have
 * nothing to list, and childrenListed() adds the extra entries past that filter. setExtraEntries()
 * stores the list and rebuilds, and pathIndexList() maps a path at or below an extra entry to that
 * entry's item.
 */
#include "models/placesmodel.h"

#include "models/modelitem.h"
#include "models/placesmodel_p.h"

namespace Marlin {

PlacesModelPrivate::PlacesModelPrivate(Model* model)
    : TreeModelPrivate(model, Model::PlacesViewMode)
{
}

PlacesModelPrivate::~PlacesModelPrivate()
{
    extraEntries.clear();
}

bool PlacesModelPrivate::isGroupPlace(const Entry& entry)
{
    if (entry.isNull())
        return false;
    const VFS* vfs = VFS::ptr();
    return entry == vfs->favoritesEntry() || entry == vfs->placesEntry()
        || entry == vfs->storageDevicesEntry() || entry == vfs->networkEntry()
        || entry == vfs->networkResourcesEntry();
}

bool PlacesModelPrivate::isAllowedEntry(const Entry& entry)
{
    if (isGroupPlace(entry))
        return isAllowedInTree(entry);
    if (root && VFS::ptr()->childs(root->entry(), VFS::EntryChildFilters()).contains(entry))
        return isAllowedInTree(entry);
    // Below a group place an entry counts when the group itself has an item in this tree; a place
    // of a group that is not shown is rejected.
    const Entry parent = VFS::ptr()->parent(entry);
    if (isGroupPlace(parent) && !findItems(parent).isEmpty())
        return isAllowedInTree(entry);
    return false;
}

// A place other than a group is marked as if its children were loaded, so it does not open; group
// places stay unmarked and can still be listed.
void PlacesModelPrivate::initItem(ModelItem* item)
{
    if (isGroupPlace(item->entry())) {
        item->setHasNodeChilds(VFS::ptr()->containsContainers(item->entry()));
        return;
    }
    // The root itself is listed as usual: it holds the places.
    if (item->parent())
        item->setChildsInited(true);
}

void PlacesModelPrivate::refineChildren(ModelItem*)
{
}

void PlacesModelPrivate::childrenListed(ModelItem* item)
{
    // The extra entries join the root's children once it is listed, past
    // the filter; as non-places they sort after the places.
    if (item != root)
        return;
    for (const Entry& e : qAsConst(extraEntries)) {
        // The lookup keeps an entry that is repeated in the list, or is a place below the root
        // already, from getting a second item.
        if (!e.isNull() && !extraItem(e))
            insertItem(e, root);
    }
}

ModelItem* PlacesModelPrivate::extraItem(const Entry& entry) const
{
    // The same entry may also have an item below a group place; just the one directly below the
    // root counts.
    for (ModelItem* item : findItems(entry)) {
        if (item->parent() == root)
            return item;
    }
    return nullptr;
}

PlacesModel::PlacesModel(QObject* parent)
    : PlacesModel(*new PlacesModelPrivate(this), parent)
{
}

PlacesModel::PlacesModel(PlacesModelPrivate& d, QObject* parent)
    : TreeModel(d, PlacesViewMode, ModelFilter::AllEntries, parent)
{
}

void PlacesModel::setExtraEntries(const EntryList& list)
{
    auto* d = static_cast<PlacesModelPrivate*>(md);
    if (!d->extraEntries.isSharedWith(list))
        d->extraEntries = list;
    // The extra entries get their items in childrenListed(), so a new list shows after a fresh
    // listing.
    rebuild();
}

EntryList PlacesModel::extraEntries() const
{
    return static_cast<const PlacesModelPrivate*>(md)->extraEntries;
}

QModelIndexList PlacesModel::pathIndexList(const Entry& entry)
{
    auto* d = static_cast<PlacesModelPrivate*>(md);
    if (!d->root || entry.isNull())
        return TreeModel::pathIndexList(entry);
    // The extra entry itself or a path below it: "/data/Doc" does not hold
    // "/data/Documents/x".
    const QString path = entry.path();
    const Entry* found = nullptr;
    for (const Entry& extra : qAsConst(d->extraEntries)) {
        const QString prefix = extra.path().endsWith(QLatin1Char('/'))
            ? extra.path()
            : extra.path() + QLatin1Char('/');
        if (!extra.isNull() && (path == extra.path() || path.startsWith(prefix)))
            found = &extra;
    }
    if (!found)
        return TreeModel::pathIndexList(entry);
    ModelItem* item = d->extraItem(*found);
    // The second index is invalid while the extra entry has no item yet.
    return {QModelIndex(), item ? createIndex(item->row(), 0, item) : QModelIndex()};
}

} // namespace Marlin
