/*
 * Builds a tree of indexes over ModelItem objects and has their children listed on demand. Each
 * valid index points to its item, and the root item is represented by the invalid index. The
 * private class decides which entries belong in the tree and asks the entry watcher for listings;
 * the public class answers the view from the items present so far. pathIndexList() does not wait
 * for a listing: it puts the items along a path in place itself and requests the listings on the
 * way.
 */
#include "models/treemodel.h"

#include "mounting/entrywatcher.h"
#include "models/modelitem.h"
#include "models/treemodel_p.h"

namespace Marlin {

TreeModelPrivate::TreeModelPrivate(Model* model, Model::Mode mode)
    : ModelPrivate(model, mode)
{
    flat = false;
}

void TreeModelPrivate::fetchChildren(ModelItem* item)
{
    // One being listed is asked again: the watcher drops a pending twin.
    if (!item || item->isChildsInited())
        return;
    // Marked as listed without asking the watcher, so the trash stays a leaf here, in line with
    // hasChildren().
    if (item->entry().isTrashDirPlace()) {
        item->setChildsInited(true);
        return;
    }
    // Set before the request, so that the state is right whenever the watcher answers;
    // pathIndexList() reads it too.
    item->setChildsIniting(true);
    VFS::ptr()->entryWatcher()->listDir(item->entry(), childFilters());
}

void TreeModelPrivate::refreshItem(ModelItem* item)
{
    if (!item)
        return;
    WaitCursor cursor;
    if (VFS::ptr()->isEntryExists(item->entry())) {
        item->refresh();
        // The old children go and the mark is cleared before fetching, because fetchChildren()
        // returns at once for an item marked as listed.
        removeChildItems(item);
        item->setChildsInited(false);
        fetchChildren(item);
    } else {
        removeItem(item);
    }
}

QModelIndex TreeModelPrivate::indexOfItem(const ModelItem* item) const
{
    if (!item || item == root)
        return QModelIndex();
    QModelIndex current;
    // Each row counts within the index found before it, so rows 2, 0 mean the first child of the
    // third top-level item.
    for (int row : item->exploreIndexPath())
        current = q->index(row, 0, current);
    return current;
}

bool TreeModelPrivate::isAllowedInTree(const Entry& entry)
{
    if (!entry.isDir() && !entry.isPlace() && !entry.isArchiveMountPoint())
        return false;
    return filter.showHiddenEntries() || !entry.isHidden();
}

bool TreeModelPrivate::isAllowedEntry(const Entry& entry)
{
    return isAllowedInTree(entry);
}

VFS::EntryChildFilters TreeModelPrivate::childFilters() const
{
    VFS::EntryChildFilters filters = VFS::ContainersOnly;
    if (archivesAreFiles)
        filters |= VFS::ArchivesAsFiles;
    return filters;
}

void TreeModelPrivate::initItem(ModelItem* item)
{
    // A new item is taken to have children until refineChildren() looks closer.
    item->setHasNodeChilds(true);
}

void TreeModelPrivate::refineChildren(ModelItem* item)
{
    // The file test comes first and spares files the question to the VFS.
    item->setHasNodeChilds(!item->entry().isFile()
                           && VFS::ptr()->mayContainContainers(item->entry()));
}

QList<ModelItem*> TreeModelPrivate::listingTargets(const Entry& entry) const
{
    return findItems(entry);
}

// The private object receives this before the Model base is constructed, so its constructor may
// keep the pointer but must not call through it.
TreeModel::TreeModel(ModelFilter::EntryFilters filters, QObject* parent)
    : Model(*new TreeModelPrivate(this, TreeViewMode), TreeViewMode, filters, parent)
{
}

TreeModel::TreeModel(TreeModelPrivate& d, Model::Mode mode, ModelFilter::EntryFilters filters,
                     QObject* parent)
    : Model(d, mode, filters, parent)
{
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only the column is checked here; a row without an item yields a null child and so an invalid
    // index.
    if (!md->root || column < 0 || column >= columnCount(parent))
        return QModelIndex();
    const ModelItem* item =
        parent.isValid() ? static_cast<const ModelItem*>(parent.internalPointer()) : md->root;
    ModelItem* child = item ? item->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& index) const
{
    if (!md->root || !index.isValid())
        return QModelIndex();
    const auto* item = static_cast<const ModelItem*>(index.internalPointer());
    // Top-level items have the root item as parent, which must appear as the invalid index.
    if (!item || !item->parent() || item->parent() == md->root)
        return QModelIndex();
    ModelItem* parent = item->parent();
    return createIndex(parent->row(), index.column(), parent);
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    if (!md->root)
        return 0;
    const ModelItem* item =
        parent.isValid() ? static_cast<const ModelItem*>(parent.internalPointer()) : md->root;
    return item ? item->childCount() : 0;
}

bool TreeModel::hasChildren(const QModelIndex& parent) const
{
    const ModelItem* item =
        parent.isValid() ? static_cast<const ModelItem*>(parent.internalPointer()) : md->root;
    if (!item)
        return QAbstractItemModel::hasChildren(parent);
    if (item->entry().isTrashDirPlace())
        return false;
    // Uses the flag, not the child count: an item not listed yet has no rows but must still be
    // expandable.
    return item->hasNodeChilds();
}

QModelIndexList TreeModel::pathIndexList(const Entry& entry)
{
    ModelItem* root = md->root;
    if (!root || entry.isNull())
        return {};
    const EntryList path = VFS::ptr()->pathEntryList(entry, root->entry());
    if (path.isEmpty())
        return {};
    const QString rootPath = root->entry().localPath();
    // Skips everything up to and including the root. With root /home and the path /, /home,
    // /home/a, first becomes 2 and only /home/a is walked. If the root is not on the path, nothing
    // is walked.
    int first = path.size();
    for (int i = 0; i < path.size(); ++i) {
        if (path.at(i).localPath() == rootPath) {
            first = i + 1;
            break;
        }
    }

    QModelIndexList result{QModelIndex()};
    ModelItem* current = root;
    QModelIndex currentIndex;
    for (int i = first; i < path.size(); ++i) {
        const Entry& p = path.at(i);
        // An item made ahead of the listing is found again, not made twice.
        ModelItem* child = current->child(p);
        // Items are made only while the listing is outstanding; once it is complete, a missing
        // child is taken as not in the tree.
        if (!current->isChildsInited()) {
            if (!child) {
                child = current->isChildsIniting() ? md->insertItem(p, current)
                                                   : md->createItem(p, current);
            }
            // Requested even if the child was found, as its siblings may still be missing.
            md->fetchChildren(current);
        }
        if (!child) {
            // The closing invalid index marks a broken path, so indexOfEntry(), which takes the
            // last element, returns an invalid index and not the nearest ancestor.
            result << QModelIndex();
            break;
        }
        currentIndex = index(child->row(), 0, currentIndex);
        result << currentIndex;
        current = child;
    }
    return result;
}

QModelIndex TreeModel::indexOfEntry(const Entry& entry)
{
    const QModelIndexList path = pathIndexList(entry);
    return path.isEmpty() ? QModelIndex() : path.last();
}

} // namespace Marlin
