#pragma once

#include "models/childitemcomparator_p.h"
#include "entry.h"
#include "entrylist.h"
#include "models/model.h"
#include "models/modelfilter.h"
#include "models/modelitem.h"
#include "vfs.h"

#include <QMultiHash>
#include <QString>

#include <memory>

namespace Marlin {

class PropertyEnumerator;

// The item tree of a model, its listings and its reaction to the entry
// watcher. The tree and places models override the hooks.
class MARLINCORE_EXPORT ModelPrivate
{
public:
    ModelPrivate(Model* q, Model::Mode mode);
    virtual ~ModelPrivate();

    virtual void fetchChildren(ModelItem* item);
    virtual void refreshItem(ModelItem* item);
    virtual QModelIndex indexOfItem(const ModelItem* item) const;
    virtual bool isAllowedEntry(const Entry& entry);
    virtual VFS::EntryChildFilters childFilters() const;
    virtual EntryList listChildrenNow(const Entry& entry) const;
    virtual void initItem(ModelItem* item);
    virtual void refineChildren(ModelItem* item);
    // The items a listing of entry fills: the root alone in the flat model.
    virtual QList<ModelItem*> listingTargets(const Entry& entry) const;
    // After a listing's rows are in, before it is reported.
    virtual void childrenListed(ModelItem* item);

    static ModelPrivate* get(const Model* model) { return model->md; }

    void setup();
    void rebuild(const Entry& entry);
    ModelItem* createItem(const Entry& entry, ModelItem* parent);
    ModelItem* insertItem(const Entry& entry, ModelItem* parent);
    void removeItem(ModelItem* item);
    void removeChildItems(ModelItem* item);
    void updateItemPresentation(ModelItem* item);
    QStringList propertyNameList(int role) const;

    void onDirListed(const Entry& entry, VFS::EntryChildFilters filters, const EntryList& entries);
    // A part of a listing under way, the objects from the from'th on.
    void onDirListingPart(const Entry& entry, VFS::EntryChildFilters filters, int from,
                          const EntryList& part);
    void onEntryCreated(const Entry& entry);
    void onEntryDeleted(const Entry& entry);
    void onEntryChanged(const Entry& entry);
    void onEntryReset(const Entry& entry);
    void onDataHoldersUpdated();

    // The root's items for entry, from the path index, in pre-order.
    QList<ModelItem*> findItems(const Entry& entry) const;
    // Rebuilds the path index when a large listing left it out.
    void refreshIndex() const;
    void indexItem(ModelItem* item);
    // Marks a new item, not yet a child, as reachable for the path index
    // while the index is left to be rebuilt; a pool thread may.
    static void markIndexed(ModelItem* item) { item->m_indexed = true; }
    void unindexItem(ModelItem* item);
    void deleteRoot();
    // Releases the holders of a large folder's items here and frees the
    // items on a pool thread: freeing a million holds the event loop for
    // a second.
    void freeChildrenAside(ModelItem* item);

    Model* const q;
    int sortIndex = 0;
    ModelItem* root = nullptr;
    PropertyEnumerator* enumerator = nullptr;
    ModelFilter filter;
    int mode;
    int sortOrder = Model::SortAscending;
    bool showDotDot = false;
    bool archivesAreFiles = false;
    int sizeColumn = -1;
    bool placesSorting = false;
    // Whether the root's children have none of their own: a tree view then
    // needs not look for any as it lays a million rows out.
    bool flat = true;
    // Every item reachable from the root, by entry path; while stale, a
    // large listing's items are left out and the next findItems() reads
    // them all from the tree.
    mutable QMultiHash<QString, ModelItem*> itemsByPath;
    mutable bool itemsByPathStale = false;
    // Entries inserted below a folder while it was being listed, by its
    // path: merged in after the listing, which may have missed them.
    QHash<QString, EntryList> insertedWhileListed;

    // Puts the new items among the item's children at their sorted rows,
    // keeping the rows there. A large listing leaves the path index to be
    // rebuilt when it is next asked.
    void mergeChildren(ModelItem* item, ModelItem::ChildList fresh, bool listing);
    // The same with the keys of fresh, in reversed order, read already but
    // for those whose item is null.
    void mergeChildren(ModelItem* item, ModelItem::ChildList fresh, bool listing,
                       std::vector<ChildItemComparator::Key> freshKeys);
    void insertEntries(ModelItem* item, const EntryList& entries);

    // The sort keys of one item's children as the merges of batches left
    // them, in row order, so that a batch reads none of the old ones again.
    // Kept where a key is the kind and the name alone: names sorted without
    // the locale, no places, no "..". A name is read in place, in the
    // item's entry, or else in keptNames. Checked against the rows and the
    // names' generation before each use; dropped when rows go, which may
    // free an item that a later one takes the place of.
    struct KeptKey
    {
        ModelItem* item;
        const QChar* name;
        int size;
        int type;
    };
    ModelItem* keptKeysOf = nullptr;
    std::vector<KeptKey> keptKeys;
    std::vector<QString> keptNames;
    quint64 keptKeysNames = 0;
    int keptKeysOrder = 0;
    bool keptKeysWatched = false;
    // Where a merge of many runs moves each row, for its announcement.
    std::vector<int> reorderedRows;

    // Listings of the root of at least this many entries are made into
    // items a slice per turn of the event loop, each slice prepared on the
    // pool's threads while the next is made, and sorted there; tests lower
    // it.
    static int deferredListingMinimum;
    // A slice ends at the first look at the clock after this long; the
    // clock is read every listingSliceStep entries. Tests set 0 for a
    // slice per step.
    static int listingSliceMilliseconds;
    static int listingSliceStep;
    // The root's listing whose items are being made or prepared, if any.
    struct DeferredListing;
    DeferredListing* deferred = nullptr;
    // Drops a deferred listing, its items with it; waits for its threads.
    void cancelDeferredListing();

private:
    // New items among the children at the rows before which positions puts
    // them, announced as runs or, when there are many, as one reordering.
    void placeChildren(ModelItem* item, const ChildItemComparator::Order& newKeys,
                       const std::vector<int>& positions, bool listing);
    // insertEntries()'s merge over the kept keys; false, having merged
    // nothing, where they cannot be kept.
    bool mergeBatch(ModelItem* item, ModelItem::ChildList& fresh,
                    std::vector<ChildItemComparator::Key>& freshKeys);
    bool keepKeys(ModelItem* item, const ChildItemComparator& before);
    void dropKeptKeys();
    // The kept form of a plain key, whose name it may take.
    KeptKey keptKey(ChildItemComparator::Key& key);

    void fillListedItem(ModelItem* item, const Entry& entry, const EntryList& entries);
    // Reads the attributes of the listed items of a local, watched folder
    // at once, for their sets' first preparation. A listing of at least
    // sharedMinimum items sorted by name has its base sets prepared and its
    // sort keys read on the pool's threads too: then the keys, in reversed
    // order, as mergeChildren() takes them; else none.
    std::vector<ChildItemComparator::Key> prepareListedItems(const Entry& folder,
                                                             const ModelItem::ChildList& items,
                                                             const ChildItemComparator& before,
                                                             int sharedMinimum);
    // What the preparation of items does, decided on this thread; run()
    // may then run on any thread.
    struct Preparation;
    std::unique_ptr<Preparation> planPreparation(const Entry& folder, int count,
                                                 int sharedMinimum);
    // Puts the new items, their keys in order already, among the item's
    // children at their sorted rows.
    void mergeSorted(ModelItem* item, const ChildItemComparator& before,
                     const ChildItemComparator::Order& newKeys, bool listing);
    // With streaming, entries is the first part of a listing still read,
    // whose next parts and end come to onDirListingPart and onDirListed.
    void deferListing(ModelItem* item, const Entry& entry, const EntryList& entries,
                      bool streaming);
    void endListingStream(const EntryList& entries);
    // Makes the next slice of a deferred listing's items and hands it to
    // the pool; the last one starts the sort.
    void makeListingSlice();
    void sortDeferredListing();
    void finishDeferredListing();
    // The end of a listing, its rows in.
    void listingDone(ModelItem* item, const Entry& entry);
};

// Sets the wait cursor while it lives, where there is a GUI.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();

private:
    bool m_set = false;
};

} // namespace Marlin
