#include "models/model.h"

#include "models/childitemcomparator_p.h"
#include "runtime/clipboard.h"
#include "entryattributesreader.h"
#include "models/entrybasepropertyset.h"
#include "models/hashslots_p.h"
#include "runtime/entryviewparameters.h"
#include "mounting/entrywatcher.h"
#include "models/model_p.h"
#include "models/modelitem.h"
#include "mounting/mountswatcher.h"
#include "models/propertydataholder.h"
#include "models/propertyenumerator.h"
#include "models/propertyenumerator_p.h"
#include "models/props.h"
#include "runtime/workshare_p.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QCursor>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <unordered_set>

namespace Marlin {

// ---------------------------------------------------------------------------
// WaitCursor

WaitCursor::WaitCursor()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_set = true;
    }
}

WaitCursor::~WaitCursor()
{
    if (m_set)
        QGuiApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------
// EntrySet

namespace {

// The paths of a listing's entries, in one open-addressed block: a node and
// two hashings per path of a QSet<QString> cost a large listing much of its
// fill, and freeing them as much again. Keeps pointers: the entries must
// outlive the set.
class EntrySet
{
public:
    // Room for capacity entries made at once; a set that grows later grows
    // a shard at a time.
    explicit EntrySet(int capacity) { m_slots.reserve(size_t(capacity)); }

    // The hash the set keeps of entry: the one of its holder, so that a
    // listing hashes each path once.
    static uint hashOf(const Entry& entry) { return PropertyEnumerator::holderHash(entry); }

    // Whether entry is in the set; if not, add() puts it where it goes.
    bool contains(const Entry& entry) { return contains(entry, hashOf(entry)); }
    bool contains(const Entry& entry, uint hash)
    {
        Slot& slot = m_slots.findOrFree(hash, [&](const Entry* e) { return *e == entry; });
        if (slot.value)
            return true;
        m_free = &slot;
        m_hash = hash;
        return false;
    }
    // Starts loading the slot where a search for entry begins.
    void prefetch(uint hash) const { m_slots.prefetch(hash); }
    // Adds the entry contains() last did not find.
    void add(const Entry& entry) { m_slots.fill(*m_free, m_hash, &entry); }

private:
    using Slot = HashSlots<const Entry>::Slot;
    HashSlots<const Entry> m_slots;
    Slot* m_free = nullptr;
    uint m_hash = 0;
};

// Calls fn(entry, hash) for each of entries that taken does not hold, in
// order, right after taken looked for it, so that fn may add() it. The
// look-ups of a large listing wait on memory rather than compute: each
// path is hashed once, for taken and for its holder, and the slots of the
// entries a few places ahead are asked for in advance.
template <typename Fn>
void forEachUntaken(const EntryList& entries, int begin, int end, EntrySet& taken,
                    const PropertyEnumerator* enumerator, Fn fn)
{
    constexpr int ahead = 8;
    uint hashes[ahead];
    for (int n = begin; n < begin + ahead && n < end; ++n)
        hashes[n % ahead] = EntrySet::hashOf(entries.at(n));
    for (int n = begin; n < end; ++n) {
        const uint hash = hashes[n % ahead];
        if (n + ahead < end) {
            const uint next = EntrySet::hashOf(entries.at(n + ahead));
            hashes[n % ahead] = next;
            taken.prefetch(next);
            if (enumerator)
                enumerator->prefetchDataHolder(next);
        }
        const Entry& e = entries.at(n);
        if (!taken.contains(e, hash))
            fn(e, hash);
    }
}

template <typename Fn>
void forEachUntaken(const EntryList& entries, EntrySet& taken, const PropertyEnumerator* enumerator,
                    Fn fn)
{
    forEachUntaken(entries, 0, entries.size(), taken, enumerator, fn);
}

// The items of keys[begin, end): a large listing's keys lie apart, each is
// loaded a few ahead of its turn.
ModelItem::ChildList itemsOf(const ChildItemComparator::Order& keys, size_t begin, size_t end)
{
    constexpr size_t ahead = 8;
    ModelItem::ChildList items;
    items.reserve(int(end - begin));
    for (size_t n = begin; n < end; ++n) {
        if (n + ahead < end)
            __builtin_prefetch(keys[n + ahead]);
        items.append(keys[n]->item);
    }
    return items;
}

// A large listing's rows as a pool thread reads them after the sort, its
// items lying scattered: each item in order, its kind, and whether any is
// not a file; each item is marked for the path index of the root, whose
// rows only a large listing fills this way. A place's kind is read where
// it is shown, as it may ask the VFS.
struct ListedRows
{
    ModelItem::ChildList items;
    QByteArray kinds;
    bool folders = false;
};

ListedRows listedRows(const ChildItemComparator::Order& keys)
{
    ListedRows rows;
    const size_t count = keys.size();
    rows.items.resize(int(count));
    rows.kinds = QByteArray(int(count), Qt::Uninitialized);
    ModelItem** items = rows.items.data();
    char* kinds = rows.kinds.data();
    const int parts = count < 4096 ? 1 : WorkShare::parts();
    std::vector<char> folders(size_t(parts), 0);
    WorkShare::run(parts, [&](int part) {
        // A key is loaded two turns ahead, its item one.
        constexpr size_t ahead = 8;
        const size_t end = count * size_t(part + 1) / size_t(parts);
        bool folder = false;
        for (size_t n = count * size_t(part) / size_t(parts); n < end; ++n) {
            if (n + 2 * ahead < end)
                __builtin_prefetch(keys[n + 2 * ahead]);
            if (n + ahead < end)
                __builtin_prefetch(keys[n + ahead]->item);
            ModelItem* item = keys[n]->item;
            items[n] = item;
            kinds[n] = char(item->entry().isPlace() ? quint8(ModelItem::KindUnknown)
                                                    : ModelItem::kindOf(item));
            folder = folder || !item->entry().isFile();
            ModelPrivate::markIndexed(item);
        }
        folders[size_t(part)] = folder;
    });
    rows.folders = std::find(folders.cbegin(), folders.cend(), 1) != folders.cend();
    return rows;
}

// More runs of new children among old ones than this are placed at once.
constexpr size_t maxInsertedRuns = 64;

// Whether placing newCount new children among oldCount old ones asks
// about every old one in one pass: when there are about as many. Fewer are
// each placed by galloping from the row the one before took, which asks
// about two per doubling of the gap between them: batches merged into a
// long list read a small part of it.
bool mergeInOnePass(int oldCount, int newCount)
{
    return qint64(newCount) * 2 >= oldCount;
}

// For each of newCount sorted new children, the first of oldCount sorted
// old ones that does not go before it, by oldBefore(row, n).
template<typename OldBefore>
std::vector<int> mergePositions(int oldCount, int newCount, const OldBefore& oldBefore)
{
    const bool onePass = mergeInOnePass(oldCount, newCount);
    std::vector<int> positions(static_cast<size_t>(newCount));
    int from = 0;
    for (int n = 0; n < newCount; ++n) {
        if (onePass) {
            while (from < oldCount && oldBefore(from, n))
                ++from;
        } else if (from < oldCount && oldBefore(from, n)) {
            // The row lies in (low, high]: doubling steps find high, then
            // bisection.
            int low = from;
            int step = 1;
            int high = from + step;
            while (high < oldCount && oldBefore(high, n)) {
                low = high;
                step *= 2;
                high = low + step;
            }
            high = std::min(high, oldCount);
            ++low;
            while (low < high) {
                const int middle = low + (high - low) / 2;
                if (oldBefore(middle, n))
                    low = middle + 1;
                else
                    high = middle;
            }
            from = low;
        }
        positions[size_t(n)] = from;
    }
    return positions;
}

// Below this many entries the pool's threads are not worth waking for
// their attributes.
constexpr int sharedAttributesMinimum = 4096;
constexpr int sharedInsertedMinimum = 1024;

// The ".." item of a listing of entry into v, where it shows.
ModelItem* makeDotDot(bool shown, const Model* model, ModelItem* v, const Entry& entry,
                      EntrySet& taken)
{
    const Entry p = shown ? VFS::ptr()->parent(entry) : Entry();
    if (p.isNull() || p == VFS::ptr()->rootEntry() || taken.contains(p))
        return nullptr;
    auto* dotDot = new ModelItem(p, model, v);
    dotDot->setDotDotDir(true);
    return dotDot;
}

} // namespace

// ---------------------------------------------------------------------------
// ModelPrivate

struct ModelPrivate::Preparation
{
    PropertyEnumerator* enumerator = nullptr;
    QString folderPath;
    bool attributes = false;
    bool names = false;
    bool large = false;
    std::optional<EntryBasePropertySet::StandIn> standIn;

    // The keys, in reversed order, when names are prepared; else none.
    std::vector<ChildItemComparator::Key> run(const ModelItem::ChildList& items,
                                              const ChildItemComparator& before) const;
    // The same, the key of items[n] written to last[-n] when names are
    // prepared and last is given.
    void run(const ModelItem::ChildList& items, const ChildItemComparator& before,
             const std::atomic<bool>* cancel, ChildItemComparator::Key* last) const;
    // The keys alone, of items run() prepared without them.
    void makeKeys(const ModelItem::ChildList& items, const ChildItemComparator& before,
                  const std::atomic<bool>* cancel, ChildItemComparator::Key* last) const;

private:
    // Calls fn(begin, end) for parts of count items on the pool's threads,
    // with the stand-in for base sets set up; parts smaller than the
    // threads' shares, so that a thread that starts late or is slowed
    // leaves less to wait for.
    template <typename Fn>
    void forParts(size_t count, const std::atomic<bool>* cancel, Fn fn) const
    {
        const int parts = large ? WorkShare::parts() * 8 : 1;
        WorkShare::run(parts, [&](int part) {
            if (cancel && *cancel)
                return;
            std::optional<EntryBasePropertySet::StandIn::Scope> scope;
            if (standIn)
                scope.emplace(*standIn);
            fn(count * size_t(part) / size_t(parts), count * size_t(part + 1) / size_t(parts));
        });
    }
};

struct ModelPrivate::DeferredListing
{
    explicit DeferredListing(ModelItem* listed) : item(listed), before(listed) {}

    ModelItem* item;
    Entry entry;
    ModelItem::ChildList fresh;
    const ChildItemComparator before;
    std::unique_ptr<Preparation> preparation;

    // While items are made: the listing in the parts it came in (one part
    // when it came whole), the part and the entry in it not yet made into
    // an item, and the entries taken (pointers into the parts and kept).
    // While streaming, the listing is read on and more parts are to come.
    std::vector<EntryList> parts;
    size_t part = 0;
    int next = 0;
    int received = 0;
    bool streaming = false;
    EntryList kept;
    std::unique_ptr<EntrySet> taken;
    QTimer* slicer = nullptr;
    // Whether a holder of the new items is another item's too: one the
    // pool prepares must not be read elsewhere meanwhile, so from the
    // slice that finds one on, the rest is prepared here at the end.
    bool shared = false;
    struct Slice
    {
        ModelItem::ChildList items;
        // Where its first item stands among the new ones.
        int first = 0;
        // Whether its keys were written: a slice made before the end of
        // the listing, when the room for them is not known, leaves them to
        // the sort.
        bool keyed = false;
        QFutureInterface<void> done;
    };
    std::vector<std::unique_ptr<Slice>> slices;

    // In reversed order, as mergeChildren() takes them; order is set when
    // the thread read and sorted every key. While slices are prepared,
    // room for as many keys as the listing could give, each slice's
    // written at their place counted from the end, so that none is moved
    // once written.
    std::vector<ChildItemComparator::Key> keys;
    size_t keysRoom = 0;
    // "..", made here and in no slice.
    std::optional<ChildItemComparator::Key> dotDotKey;
    ChildItemComparator::Order order;
    // The items in that order, with what the rows' flags need of them.
    ListedRows rows;
    bool sorted = false;
    std::atomic<bool> cancel{false};
    QFutureWatcher<void>* watcher = nullptr;
    // What the watcher reported while the items were made and prepared.
    EntryList deleted;
    EntryList changed;

    // Slices wait here for a pool task that prepares them in turn and
    // ends once none has come for a while: a task started per slice takes
    // the pool's lock on the GUI thread each time, which a pool thread that
    // a busy machine has put aside can hold for a fifth of a second.
    QMutex queueLock;
    QWaitCondition queued;
    std::deque<Slice*> queue;
    bool preparing = false;
    static constexpr int idleMilliseconds = 100;

    void prepare(Slice* slice)
    {
        {
            QMutexLocker locker(&queueLock);
            queue.push_back(slice);
            if (preparing) {
                queued.wakeOne();
                return;
            }
            preparing = true;
        }
        QtConcurrent::run([this] { prepareQueued(); });
    }
    void prepareQueued()
    {
        for (;;) {
            Slice* s = nullptr;
            {
                QMutexLocker locker(&queueLock);
                if (queue.empty())
                    queued.wait(&queueLock, idleMilliseconds);
                if (queue.empty()) {
                    preparing = false;
                    queued.wakeAll();
                    return;
                }
                s = queue.front();
                queue.pop_front();
            }
            ChildItemComparator::Key* last = nullptr;
            if (preparation->names && s->keyed) {
                makeKeysRoom();
                last = keyOf(s->first);
            }
            preparation->run(s->items, before, &cancel, last);
            s->done.reportFinished();
        }
    }
    void waitForSlices()
    {
        for (const auto& slice : slices)
            slice->done.waitForFinished();
        // The task has nothing left but its end, which it is woken to.
        QMutexLocker locker(&queueLock);
        while (preparing) {
            queued.wakeAll();
            queued.wait(&queueLock);
        }
    }
    // Made by the task preparing the slices or by the sort after it, never
    // both at once.
    void makeKeysRoom()
    {
        if (keys.size() != keysRoom)
            keys.resize(keysRoom);
    }
    // Where the key of the n'th new item goes in the room.
    ChildItemComparator::Key* keyOf(int n) { return &keys[keysRoom - 1 - size_t(n)]; }
};

ModelPrivate::ModelPrivate(Model* model, Model::Mode m)
    : q(model), mode(m)
{
}

ModelPrivate::~ModelPrivate()
{
    if (enumerator)
        enumerator->stopProcessing();
}

void ModelPrivate::setup()
{
    enumerator = Props::ptr()->propertyEnumerator();
    filter.setPropertyEnumerator(enumerator);
    sizeColumn = q->internalPropertyNames().indexOf(QStringLiteral("Size"));

    qRegisterMetaType<Entry>("Marlin::Entry");
    qRegisterMetaType<VFS::EntryChildFilters>("Marlin::VFS::EntryChildFilters");
    qRegisterMetaType<VFS::EntryChildFilters>("VFS::EntryChildFilters");
    qRegisterMetaType<EntryList>("Marlin::EntryList");
    qRegisterMetaType<Model::SortOrder>("Marlin::Model::SortOrder");

    EntryWatcher* watcher = VFS::ptr()->entryWatcher();
    QObject::connect(watcher, &EntryWatcher::entryCreated, q,
                     [this](const Entry& e) { onEntryCreated(e); }, Qt::QueuedConnection);
    QObject::connect(watcher, &EntryWatcher::entryDeleted, q,
                     [this](const Entry& e) { onEntryDeleted(e); }, Qt::QueuedConnection);
    QObject::connect(watcher, &EntryWatcher::entryChanged, q,
                     [this](const Entry& e) { onEntryChanged(e); }, Qt::QueuedConnection);
    QObject::connect(watcher, &EntryWatcher::entryAttributesChanged, q,
                     [this](const Entry& e) { onEntryChanged(e); }, Qt::QueuedConnection);
    QObject::connect(watcher, &EntryWatcher::entryReset, q,
                     [this](const Entry& e) { onEntryReset(e); }, Qt::QueuedConnection);
    QObject::connect(
        watcher, &EntryWatcher::dirListed, q,
        [this](const Entry& e, VFS::EntryChildFilters filters, const EntryList& entries) {
            onDirListed(e, filters, entries);
        },
        Qt::QueuedConnection);
    QObject::connect(
        watcher, &EntryWatcher::dirListingPart, q,
        [this](const Entry& e, VFS::EntryChildFilters filters, int from, const EntryList& part) {
            onDirListingPart(e, filters, from, part);
        },
        Qt::QueuedConnection);
    QObject::connect(
        enumerator, &PropertyEnumerator::dataHoldersUpdated, q,
        [this](const EntryPropertyRequestList&) { onDataHoldersUpdated(); },
        Qt::QueuedConnection);
    enumerator->startProcessing();
}

void ModelPrivate::fetchChildren(ModelItem* item)
{
    if (!item || item->isChildsInited() || item->isChildsIniting())
        return;
    item->setChildsIniting(true);
    const QModelIndex i = indexOfItem(item);
    Q_EMIT q->dataChanged(i, i, {Model::ChildrenListingRole});
    // The root's listing comes in parts too when it is large, to be made
    // into items while it is read.
    VFS::ptr()->entryWatcher()->listDir(item->entry(), childFilters(),
                                        item == root ? deferredListingMinimum : 0);
}

void ModelPrivate::refreshItem(ModelItem* item)
{
    if (!item)
        return;
    WaitCursor cursor;
    const bool exists = VFS::ptr()->isEntryExists(item->entry());
    if (item == root && exists) {
        item->refresh();
        removeChildItems(item);
        item->setChildsInited(false);
        fetchChildren(item);
    } else if (exists) {
        item->refresh();
    } else {
        removeItem(item);
    }
}

QModelIndex ModelPrivate::indexOfItem(const ModelItem* item) const
{
    if (!item || item == root)
        return QModelIndex();
    return q->index(item->row(), 0, QModelIndex());
}

bool ModelPrivate::isAllowedEntry(const Entry& entry)
{
    return filter.isAllowedEntry(entry);
}

VFS::EntryChildFilters ModelPrivate::childFilters() const
{
    return archivesAreFiles ? VFS::ArchivesAsFiles : VFS::EntryChildFilters();
}

EntryList ModelPrivate::listChildrenNow(const Entry& entry) const
{
    return VFS::ptr()->childs(entry, childFilters());
}

void ModelPrivate::initItem(ModelItem*)
{
}

void ModelPrivate::refineChildren(ModelItem*)
{
}

void ModelPrivate::childrenListed(ModelItem*)
{
}

QList<ModelItem*> ModelPrivate::listingTargets(const Entry& entry) const
{
    if (root && root->entry() == entry)
        return {root};
    return {};
}

void ModelPrivate::rebuild(const Entry& entry)
{
    WaitCursor cursor;
    q->beginResetModel();
    deleteRoot();
    root = insertItem(entry, nullptr);
    fetchChildren(root);
    q->endResetModel();
}

ModelItem* ModelPrivate::createItem(const Entry& entry, ModelItem* parent)
{
    auto* item = new ModelItem(entry, q, parent);
    if (!parent) {
        root = root ? root : item;
        if (root == item)
            item->setIndexed(true);
        return item;
    }
    const int row = parent->estimatedChildIndex(item);
    if (row == -1) {
        delete item;
        return nullptr;
    }
    parent->insertChild(row, item);
    return item;
}

ModelItem* ModelPrivate::insertItem(const Entry& entry, ModelItem* parent)
{
    if (!parent)
        return createItem(entry, nullptr);
    auto* item = new ModelItem(entry, q, parent);
    const int row = parent->estimatedChildIndex(item);
    if (row == -1) {
        delete item;
        return nullptr;
    }
    q->beginInsertRows(indexOfItem(parent), row, row);
    parent->insertChild(row, item);
    q->endInsertRows();
    return item;
}

void ModelPrivate::removeItem(ModelItem* item)
{
    if (!item || !item->parent())
        return;
    ModelItem* parent = item->parent();
    const int row = item->row();
    if (row < 0)
        return;
    q->beginRemoveRows(indexOfItem(parent), row, row);
    parent->removeChild(item);
    delete item;
    q->endRemoveRows();
}

void ModelPrivate::removeChildItems(ModelItem* item)
{
    if (!item || item->childCount() == 0)
        return;
    q->beginRemoveRows(indexOfItem(item), 0, item->childCount() - 1);
    const ModelItem::ChildList children = item->m_children;
    item->m_children.clear();
    item->childrenChanged();
    for (ModelItem* child : children) {
        child->setIndexed(false);
        child->m_parent = nullptr;
        delete child;
    }
    q->endRemoveRows();
}

void ModelPrivate::updateItemPresentation(ModelItem* item)
{
    if (!item)
        return;
    for (ModelItem* child : qAsConst(item->m_children))
        updateItemPresentation(child);
    item->updatePresentation();
}

QStringList ModelPrivate::propertyNameList(int role) const
{
    QStringList names;
    if (!enumerator)
        return names;
    for (int i = 0; i < enumerator->count(); ++i)
        names << enumerator->propertyNameData(i, role).toString();
    return names;
}

void ModelPrivate::onDirListed(const Entry& entry, VFS::EntryChildFilters filters,
                               const EntryList& entries)
{
    if (!root || filters != childFilters())
        return;
    const QList<ModelItem*> targets = listingTargets(entry);
    for (ModelItem* item : targets) {
        if (deferred && deferred->item == item && deferred->streaming
            && deferred->entry == entry) {
            endListingStream(entries);
            continue;
        }
        // An earlier target's signals may have reached code that changed
        // the tree; fill only what is still there and not yet filled.
        if (item->isChildsInited() || (deferred && deferred->item == item)
            || !findItems(entry).contains(item))
            continue;
        fillListedItem(item, entry, entries);
    }
}

void ModelPrivate::onDirListingPart(const Entry& entry, VFS::EntryChildFilters filters, int from,
                                    const EntryList& part)
{
    if (!root || filters != childFilters() || !listingTargets(entry).contains(root))
        return;
    DeferredListing* d = deferred;
    if (d) {
        // Parts of the listing being made only, none missed.
        if (d->item != root || !d->streaming || !(d->entry == entry) || from != d->received)
            return;
        d->parts.push_back(part);
        d->received += part.size();
        if (d->slicer && !d->slicer->isActive())
            d->slicer->start(0);
        return;
    }
    // Its first part, for a root waiting for it, sorted by name.
    if (from != 0 || root->isChildsInited() || !root->isChildsIniting() || sortIndex != 0)
        return;
    deferListing(root, entry, part, true);
}

void ModelPrivate::endListingStream(const EntryList& entries)
{
    DeferredListing* d = deferred;
    ModelItem* v = d->item;
    if (entries.size() < d->received) {
        // Not the listing the parts came from: made again from this one.
        const Entry entry = d->entry;
        cancelDeferredListing();
        v->setChildsIniting(true);
        fillListedItem(v, entry, entries);
        return;
    }
    if (entries.size() > d->received) {
        d->parts.push_back(entries.mid(d->received));
        d->received = entries.size();
    }
    d->streaming = false;
    d->fresh.reserve(d->received + 1);
    // The room for every key, now that the count is known.
    d->keysRoom = size_t(d->received) + 1;
    if (d->slicer && !d->slicer->isActive())
        d->slicer->start(0);
}

void ModelPrivate::fillListedItem(ModelItem* v, const Entry& entry, const EntryList& entries)
{
    // A large listing sorted by name is made, prepared and sorted while
    // the event loop runs on: held here, it would hold it for seconds.
    if (v == root && !deferred && sortIndex == 0 && entries.size() >= deferredListingMinimum) {
        deferListing(v, entry, entries, false);
        return;
    }

    const ModelItem::ChildList kept = v->m_children;

    // The new children, in list order, ".." first.
    ModelItem::ChildList fresh;
    fresh.reserve(entries.size() + 1);
    EntrySet taken(kept.size() + entries.size() + 1);
    for (ModelItem* child : kept) {
        if (!taken.contains(child->entry()))
            taken.add(child->entry());
    }
    if (enumerator)
        enumerator->reserveDataHolders(entries.size() + 1);
    if (ModelItem* dotDot = makeDotDot(showDotDot, q, v, entry, taken))
        fresh.append(dotDot);
    forEachUntaken(entries, taken, enumerator, [&](const Entry& e, uint hash) {
        if (!isAllowedEntry(e))
            return;
        taken.add(e);
        fresh.append(new ModelItem(e, q, v, hash));
    });

    std::vector<ChildItemComparator::Key> keys =
        prepareListedItems(entry, fresh, ChildItemComparator(v), sharedAttributesMinimum);

    v->setChildsIniting(false);
    v->setChildsInited(true);
    mergeChildren(v, fresh, true, std::move(keys));
    listingDone(v, entry);
}

void ModelPrivate::listingDone(ModelItem* v, const Entry& entry)
{
    const EntryList late = insertedWhileListed.take(entry.path());
    if (!late.isEmpty())
        insertEntries(v, late);

    childrenListed(v);
    const QModelIndex i = indexOfItem(v);
    Q_EMIT q->dataChanged(i, i, {Model::ChildrenListingRole});
    Q_EMIT q->dirListed(entry);
}

// ---------------------------------------------------------------------------
// Deferred listings

int ModelPrivate::deferredListingMinimum = 20000;

int ModelPrivate::listingSliceMilliseconds = 20;
int ModelPrivate::listingSliceStep = 4096;

void ModelPrivate::deferListing(ModelItem* v, const Entry& entry, const EntryList& entries,
                                bool streaming)
{
    deferred = new DeferredListing(v);
    DeferredListing* d = deferred;
    d->entry = entry;
    d->parts.push_back(entries);
    d->received = entries.size();
    d->streaming = streaming;
    // Copies: a kept child may go before the last slice is made.
    d->kept.reserve(v->m_children.size());
    for (ModelItem* child : qAsConst(v->m_children))
        d->kept.append(child->entry());
    // Its tables grow a shard at a time as the slices fill them: room for a
    // large listing made here would hold this step.
    d->taken = std::make_unique<EntrySet>(d->kept.size() + 1);
    for (const Entry& e : qAsConst(d->kept)) {
        if (!d->taken->contains(e))
            d->taken->add(e);
    }
    // A listing still read grows its room as its parts come.
    if (!streaming) {
        d->fresh.reserve(entries.size() + 1);
        d->keysRoom = size_t(entries.size()) + 1;
    }
    d->preparation = planPreparation(entry, entries.size() + 1, sharedAttributesMinimum);
    if (ModelItem* dotDot = makeDotDot(showDotDot, q, v, entry, *d->taken)) {
        d->shared = dotDot->m_holder && dotDot->m_holder->references() > 1;
        d->fresh.append(dotDot);
        if (d->preparation && d->preparation->names)
            d->dotDotKey = d->before.key(dotDot, false);
    }
    d->slicer = new QTimer(q);
    QObject::connect(d->slicer, &QTimer::timeout, q, [this] { makeListingSlice(); });
    makeListingSlice();
}

void ModelPrivate::makeListingSlice()
{
    DeferredListing* d = deferred;
    if (!d || !d->slicer)
        return;
    ModelItem* v = d->item;
    const int first = d->fresh.size();
    QElapsedTimer clock;
    clock.start();
    while (d->part < d->parts.size()) {
        const EntryList& entries = d->parts[d->part];
        const int end = std::min(entries.size(), d->next + std::max(1, listingSliceStep));
        forEachUntaken(entries, d->next, end, *d->taken, enumerator,
                       [&](const Entry& e, uint hash) {
                           if (!isAllowedEntry(e))
                               return;
                           d->taken->add(e);
                           auto* item = new ModelItem(e, q, v, hash);
                           d->shared = d->shared
                                       || (item->m_holder && item->m_holder->references() > 1);
                           d->fresh.append(item);
                       });
        d->next = end;
        if (d->next == entries.size()) {
            ++d->part;
            d->next = 0;
        }
        if (clock.elapsed() >= listingSliceMilliseconds)
            break;
    }

    // The pool prepares the slice while the next is made here; its holders
    // are handed to other takers once that has ended.
    if (!d->shared && d->preparation && d->fresh.size() > first) {
        auto slice = std::make_unique<DeferredListing::Slice>();
        slice->items = d->fresh.mid(first);
        slice->first = first;
        slice->keyed = d->keysRoom != 0;
        slice->done.reportStarted();
        PropertyEnumeratorPrivate::get(enumerator)->addAsideWork(slice->done.future());
        d->prepare(slice.get());
        d->slices.push_back(std::move(slice));
    }

    if (d->part < d->parts.size()) {
        if (!d->slicer->isActive())
            d->slicer->start(0);
        return;
    }
    // Every part made so far: the next one starts the slicer again.
    d->slicer->stop();
    if (d->streaming)
        return;
    d->slicer->deleteLater();
    d->slicer = nullptr;
    d->parts.clear();
    d->taken.reset();
    d->kept = EntryList();
    if (d->shared) {
        // Read here: the slices the pool took must end first.
        d->waitForSlices();
        finishDeferredListing();
        return;
    }
    sortDeferredListing();
}

void ModelPrivate::sortDeferredListing()
{
    DeferredListing* d = deferred;
    d->watcher = new QFutureWatcher<void>(q);
    QObject::connect(d->watcher, &QFutureWatcherBase::finished, q,
                     [this] { finishDeferredListing(); });
    d->watcher->setFuture(QtConcurrent::run([d] {
        d->waitForSlices();
        const size_t count = size_t(d->fresh.size());
        if (d->cancel)
            return;
        if (d->preparation && d->preparation->names && count > 0) {
            d->makeKeysRoom();
            // The slices made while the listing was read, a run of the
            // first ones, were prepared without their keys.
            const auto unkeyed = std::find_if(d->slices.cbegin(), d->slices.cend(),
                                              [](const auto& s) { return !s->keyed; });
            if (unkeyed != d->slices.cend()) {
                const auto keyed = std::find_if(unkeyed, d->slices.cend(),
                                                [](const auto& s) { return s->keyed; });
                const int from = (*unkeyed)->first;
                const int to = keyed == d->slices.cend() ? int(count) : (*keyed)->first;
                d->preparation->makeKeys(d->fresh.mid(from, to - from), d->before, &d->cancel,
                                         d->keyOf(from));
            }
            if (d->dotDotKey)
                *d->keyOf(0) = std::move(*d->dotDotKey);
        }
        // The room the listing left unused (entries not shown, no "..")
        // stands before the keys.
        if (d->cancel || d->keys.size() < count)
            return;
        d->keys.erase(d->keys.begin(), d->keys.end() - ptrdiff_t(count));
        // Keys left out, or other than names, are read on the GUI thread:
        // they may reach code of plug-ins.
        for (const ChildItemComparator::Key& key : d->keys) {
            if (!key.item || !key.isText)
                return;
        }
        if (d->before.localeSorting)
            d->before.makeSortKeys(d->keys);
        if (d->cancel)
            return;
        d->order = d->before.sorted(d->keys);
        d->rows = listedRows(d->order);
        d->sorted = true;
    }));
    // Whoever takes a holder of the listing before the sort has ended
    // waits for it.
    if (d->preparation)
        PropertyEnumeratorPrivate::get(enumerator)->addAsideWork(d->watcher->future());
}

void ModelPrivate::finishDeferredListing()
{
    if (!deferred)
        return;
    std::unique_ptr<DeferredListing> d(deferred);
    deferred = nullptr;
    if (d->watcher)
        d->watcher->deleteLater();
    ModelItem* v = d->item;

    // Entries shown or gone since the listing lose their new items; those
    // changed are read again.
    std::unordered_set<ModelItem*> dropped;
    if (!v->m_children.isEmpty() || !d->deleted.isEmpty()) {
        EntrySet gone(v->m_children.size() + d->deleted.size());
        for (ModelItem* child : qAsConst(v->m_children)) {
            if (!gone.contains(child->entry()))
                gone.add(child->entry());
        }
        for (const Entry& e : qAsConst(d->deleted)) {
            if (!gone.contains(e))
                gone.add(e);
        }
        for (ModelItem* item : qAsConst(d->fresh)) {
            if (gone.contains(item->entry()))
                dropped.insert(item);
        }
    }
    // What the pool read of the rows holds but for those read again here.
    bool refreshedFolder = false;
    if (!d->changed.isEmpty()) {
        EntrySet changed(d->changed.size());
        for (const Entry& e : qAsConst(d->changed)) {
            if (!changed.contains(e))
                changed.add(e);
        }
        for (ModelItem* item : qAsConst(d->fresh)) {
            if (changed.contains(item->entry())) {
                item->refresh();
                refreshedFolder = refreshedFolder || !item->entry().isFile();
            }
        }
    }
    ModelItem::ChildList fresh;
    if (dropped.empty()) {
        fresh = std::move(d->fresh);
    } else {
        fresh.reserve(d->fresh.size() - int(dropped.size()));
        for (ModelItem* item : qAsConst(d->fresh)) {
            if (!dropped.count(item))
                fresh.append(item);
        }
        d->order.erase(std::remove_if(d->order.begin(), d->order.end(),
                                      [&](const ChildItemComparator::Key* key) {
                                          return dropped.count(key->item) != 0;
                                      }),
                       d->order.end());
    }

    // The order holds while the model sorts as it did.
    const ChildItemComparator now(v);
    const bool sameOrder = now.sortIndex == d->before.sortIndex
        && now.sortOrder == d->before.sortOrder && now.localeSorting == d->before.localeSorting
        && now.foldersFirst == d->before.foldersFirst
        && now.archivesFirst == d->before.archivesFirst
        && now.collator.numericMode() == d->before.collator.numericMode()
        && now.collator.locale() == d->before.collator.locale();

    v->setChildsIniting(false);
    v->setChildsInited(true);
    const bool adopt = d->sorted && sameOrder && v->m_children.isEmpty() && dropped.empty()
                       && !d->rows.items.isEmpty();
    if (!adopt) {
        // The merge marks what it puts in, and indexes what it marks.
        for (ModelItem* item : qAsConst(d->rows.items))
            item->m_indexed = false;
    }
    if (adopt) {
        // The rows as the pool read them: this thread touches no item.
        itemsByPath.clear();
        itemsByPathStale = true;
        q->beginInsertRows(indexOfItem(v), 0, d->rows.items.size() - 1);
        v->adoptChildren(d->rows.items, d->changed.isEmpty() ? d->rows.kinds : QByteArray(),
                         d->rows.folders || refreshedFolder);
        q->endInsertRows();
    } else if (d->sorted && sameOrder) {
        mergeSorted(v, d->before, d->order, true);
    } else {
        // The keys read stand beside the listed items only while all stay.
        std::vector<ChildItemComparator::Key> keys;
        if (d->shared)
            keys = prepareListedItems(d->entry, fresh, now, sharedAttributesMinimum);
        else if (sameOrder && dropped.empty())
            keys = std::move(d->keys);
        mergeChildren(v, fresh, true, std::move(keys));
    }
    for (ModelItem* item : dropped) {
        item->m_parent = nullptr;
        delete item;
    }
    // A million keys hold this thread for tens of milliseconds as they go:
    // they go on the pool.
    if (d->keys.size() >= size_t(deferredListingMinimum)) {
        struct Keys
        {
            std::vector<ChildItemComparator::Key> keys;
            ChildItemComparator::Order order;
        };
        auto aside = std::make_shared<Keys>(Keys{std::move(d->keys), std::move(d->order)});
        QtConcurrent::run([aside] { *aside = Keys(); });
    }
    const Entry entry = d->entry;
    d.reset();
    listingDone(v, entry);
}

void ModelPrivate::cancelDeferredListing()
{
    if (!deferred)
        return;
    std::unique_ptr<DeferredListing> d(deferred);
    deferred = nullptr;
    d->cancel = true;
    if (d->slicer) {
        d->slicer->stop();
        d->slicer->deleteLater();
    }
    if (d->watcher) {
        d->watcher->disconnect(q);
        d->watcher->waitForFinished();
        d->watcher->deleteLater();
    }
    d->waitForSlices();
    for (ModelItem* item : qAsConst(d->fresh)) {
        item->m_parent = nullptr;
        delete item;
    }
    d->item->setChildsIniting(false);
}

std::unique_ptr<ModelPrivate::Preparation> ModelPrivate::planPreparation(
    const Entry& folder, int count, int sharedMinimum)
{
    if (!enumerator || count == 0)
        return nullptr;
    auto plan = std::make_unique<Preparation>();
    plan->enumerator = enumerator;
    plan->large = count >= sharedMinimum;
    // Sorting by name prepares every item's base set next, on this thread,
    // which for a large listing is most of its fill: the pool's idle
    // threads prepare them first, standing in for this one.
    plan->names = plan->large && sortIndex == 0;
    // Only plug-in sets read the attributes; the folder must be watched, so
    // that a change reported later invalidates what was read here, and
    // local, where a stat of every entry costs little.
    bool attributes = enumerator->count() > 2;
    if (attributes) {
        plan->folderPath = folder.archiveMountPointOrLocalPath();
        VFS* vfs = VFS::ptr();
        attributes = !plan->folderPath.isEmpty()
                     && vfs->entryWatcher()->isRefreshable(plan->folderPath)
                     && !vfs->isEntryInNetwork(folder)
                     && !(vfs->mountsWatcher()->mountTypes(plan->folderPath, false)
                          & MountsWatcher::RemoteMount);
    }
    plan->attributes = attributes;
    if (!attributes && !plan->names)
        return nullptr;
    if (plan->names)
        plan->standIn.emplace();
    return plan;
}

std::vector<ChildItemComparator::Key> ModelPrivate::Preparation::run(
    const ModelItem::ChildList& items, const ChildItemComparator& before) const
{
    std::vector<ChildItemComparator::Key> keys;
    if (names && !items.isEmpty())
        keys.resize(size_t(items.size()));
    run(items, before, nullptr, keys.empty() ? nullptr : &keys.back());
    return keys;
}

void ModelPrivate::Preparation::run(const ModelItem::ChildList& items,
                                    const ChildItemComparator& before,
                                    const std::atomic<bool>* cancel,
                                    ChildItemComparator::Key* last) const
{
    // One part writes each holder, which the sets read later on the GUI
    // thread.
    forParts(size_t(items.size()), cancel, [&](size_t begin, size_t end) {
        // A folder descriptor of its own: threads sharing one contend for
        // its reference count on every call.
        const EntryAttributesReader reader(attributes ? folderPath : QString());
        for (size_t n = begin; n < end; ++n) {
            ModelItem* item = items.at(int(n));
            if (!item->m_holder)
                continue;
            const Entry& entry = item->entry();
            // Objects of the folder itself; archives and places find their own.
            const int type = entry.type();
            if (attributes && !item->isDotDotDir() && type >= Entry::FileType
                && type <= Entry::DirLinkType && item->m_holder->wantsListedAttributes())
                item->m_holder->setListedAttributes(reader.read(entry));
            if (!names || entry.isPlace())
                continue;
            item->m_holder->prepareNewBaseSet(entry, enumerator);
            // Only what is prepared here is read here; a key left out is
            // read on the GUI thread. Sort keys are made apart, after all
            // sets: made here among them, their freed blocks would keep
            // pages of sets from being returned.
            if (last && item->m_holder->isPrepared(0))
                *(last - n) = before.key(item, false);
        }
    });
}

void ModelPrivate::Preparation::makeKeys(const ModelItem::ChildList& items,
                                         const ChildItemComparator& before,
                                         const std::atomic<bool>* cancel,
                                         ChildItemComparator::Key* last) const
{
    forParts(size_t(items.size()), cancel, [&](size_t begin, size_t end) {
        for (size_t n = begin; n < end; ++n) {
            ModelItem* item = items.at(int(n));
            if (item->m_holder && !item->entry().isPlace() && item->m_holder->isPrepared(0))
                *(last - n) = before.key(item, false);
        }
    });
}

std::vector<ChildItemComparator::Key> ModelPrivate::prepareListedItems(
    const Entry& folder, const ModelItem::ChildList& items, const ChildItemComparator& before,
    int sharedMinimum)
{
    const std::unique_ptr<Preparation> plan = planPreparation(folder, items.size(), sharedMinimum);
    return plan ? plan->run(items, before) : std::vector<ChildItemComparator::Key>();
}

void ModelPrivate::mergeChildren(ModelItem* v, ModelItem::ChildList fresh, bool listing)
{
    mergeChildren(v, std::move(fresh), listing, {});
}

void ModelPrivate::mergeChildren(ModelItem* v, ModelItem::ChildList fresh, bool listing,
                                 std::vector<ChildItemComparator::Key> freshKeys)
{
    if (fresh.isEmpty())
        return;

    // One-by-one insertion at the lower bound puts each new item before its
    // equals, the later ones of the list first: sort the list reversed,
    // stably; each then goes before the first old child not before it.
    const ChildItemComparator before(v);
    std::reverse(fresh.begin(), fresh.end());
    if (freshKeys.size() != size_t(fresh.size())) {
        freshKeys = before.keys(fresh, true);
    } else {
        for (size_t n = 0; n < freshKeys.size(); ++n) {
            if (!freshKeys[n].item)
                freshKeys[n] = before.key(fresh.at(int(n)), false);
        }
        if (before.localeSorting)
            before.makeSortKeys(freshKeys);
    }
    mergeSorted(v, before, before.sorted(freshKeys), listing);
}

void ModelPrivate::mergeSorted(ModelItem* v, const ChildItemComparator& before,
                               const ChildItemComparator::Order& newKeys, bool listing)
{
    const ModelItem::ChildList& kept = v->m_children;
    const int oldCount = kept.size();
    const int newCount = int(newKeys.size());
    // Every old key is read once where one pass asks about each.
    const bool onePass = mergeInOnePass(oldCount, newCount);
    std::vector<ChildItemComparator::Key> oldKeys;
    if (onePass)
        oldKeys = before.keys(kept, true);
    const std::vector<int> positions = mergePositions(oldCount, newCount, [&](int row, int n) {
        const ChildItemComparator::Key& key = *newKeys[size_t(n)];
        if (onePass)
            return before(oldKeys[size_t(row)], key);
        return before(before.key(kept.at(row), true), key);
    });
    placeChildren(v, newKeys, positions, listing);
}

void ModelPrivate::placeChildren(ModelItem* v, const ChildItemComparator::Order& newKeys,
                                 const std::vector<int>& positions, bool listing)
{
    if (newKeys.empty())
        return;

    // A folder is often shown and left without any change reported in it:
    // the index waits for the first question.
    if (listing && newKeys.size() >= 1000) {
        itemsByPath.clear();
        itemsByPathStale = true;
    }
    const QModelIndex i = indexOfItem(v);
    size_t runs = 0;
    for (size_t n = 0; n < newKeys.size(); ++n)
        runs += n == 0 || positions[n] != positions[n - 1];
    if (runs > maxInsertedRuns) {
        // Each announced run would move every child after it: many runs
        // cost as much as the children times the runs. The new children go
        // in at the end as one run, then all take their places at once.
        const int oldRows = v->m_children.size();
        const ModelItem::ChildList tail = itemsOf(newKeys, 0, newKeys.size());
        q->beginInsertRows(i, oldRows, oldRows + tail.size() - 1);
        v->insertChildren(oldRows, tail);
        q->endInsertRows();

        // Where each row goes: the old ones after the new ones placed before
        // them, each new one after the old ones before its place. Kept from
        // one batch to the next: a new block, larger each time, would be
        // fresh pages each time.
        const int newRows = tail.size();
        // Rows that a receiver of the insertion took or added meanwhile
        // leave the new ones at the end.
        if (v->m_children.size() != oldRows + newRows)
            return;
        std::vector<int> rowAfter;
        rowAfter.swap(reorderedRows);
        rowAfter.resize(size_t(oldRows + newRows));
        int n = 0;
        for (int row = 0; row <= oldRows; ++row) {
            for (; n < newRows && positions[size_t(n)] == row; ++n)
                rowAfter[size_t(oldRows + n)] = row + n;
            if (row < oldRows)
                rowAfter[size_t(row)] = row + n;
        }
        const QPersistentModelIndex parentIndex(i);
        Q_EMIT q->layoutAboutToBeChanged({parentIndex}, QAbstractItemModel::VerticalSortHint);
        // Taken after the signal: receivers may have made indexes of their own.
        const QModelIndexList from = q->persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from) {
            auto* item = static_cast<ModelItem*>(index.internalPointer());
            if (item && item->parent() == v && index.row() < int(rowAfter.size()))
                to.append(q->createIndex(rowAfter[size_t(index.row())], index.column(), item));
            else
                to.append(index);
        }
        // Merged in place from the end, each old child moving only further.
        ModelItem** children = v->m_children.data();
        for (int row = oldRows - 1; row >= 0 && rowAfter[size_t(row)] != row; --row)
            children[rowAfter[size_t(row)]] = children[row];
        for (int k = 0; k < newRows; ++k)
            children[rowAfter[size_t(oldRows + k)]] = tail.at(k);
        v->childrenChanged();
        q->changePersistentIndexList(from, to);
        Q_EMIT q->childrenReordered(parentIndex, rowAfter);
        Q_EMIT q->layoutChanged({parentIndex}, QAbstractItemModel::VerticalSortHint);
        reorderedRows.swap(rowAfter);
        return;
    }

    // Each run of new children between old ones is inserted inside its own
    // row announcement, in order, so every run lands at its final rows.
    int inserted = 0;
    for (size_t n = 0; n < newKeys.size();) {
        const int position = positions[n];
        size_t end = n;
        while (end < newKeys.size() && positions[end] == position)
            ++end;
        const ModelItem::ChildList run = itemsOf(newKeys, n, end);
        n = end;
        const int row = position + inserted;
        q->beginInsertRows(i, row, row + run.size() - 1);
        v->insertChildren(row, run);
        q->endInsertRows();
        inserted += run.size();
    }
}

void ModelPrivate::insertEntries(ModelItem* v, const EntryList& entries)
{
    refreshIndex();
    // Results often share names, so what is shown already is looked up by
    // path rather than among the children of equal sort value; only for a
    // path whose holder another item holds too: an item of v would.
    const auto shown = [this, v](const Entry& e, const ModelItem* item) {
        if (item->m_holder && item->m_holder->references() == 1)
            return false;
        if (!v->m_indexed)
            return v->child(e) != nullptr;
        for (auto it = itemsByPath.constFind(e.path()); it != itemsByPath.cend() && it.key() == e.path();
             ++it) {
            if (it.value()->parent() == v)
                return true;
        }
        return false;
    };
    ModelItem::ChildList fresh;
    fresh.reserve(entries.size());
    EntrySet taken(entries.size());
    if (enumerator)
        enumerator->reserveDataHolders(entries.size());
    forEachUntaken(entries, taken, enumerator, [&](const Entry& e, uint hash) {
        if (!isAllowedEntry(e))
            return;
        auto* item = new ModelItem(e, q, v, hash);
        if (shown(e, item)) {
            delete item;
            return;
        }
        taken.add(e);
        fresh.append(item);
    });
    if (fresh.isEmpty())
        return;
    // Batches of results are prepared like a listing, on the pool's threads
    // too, from a smaller size: they come one after another. Without a
    // folder: they need not be its children, whose attributes it reads.
    std::vector<ChildItemComparator::Key> keys =
        prepareListedItems(Entry(), fresh, ChildItemComparator(v), sharedInsertedMinimum);
    if (!mergeBatch(v, fresh, keys))
        mergeChildren(v, fresh, false, std::move(keys));
}

namespace {

// The order of the comparator where kept keys serve: their kinds, then
// their names as texts.
int keptKeysOrderOf(const ChildItemComparator& before)
{
    if (before.sortIndex != 0 || before.localeSorting)
        return 0;
    return 1 | (before.sortOrder & 0xff) << 1 | int(before.archivesFirst) << 9
           | int(before.foldersFirst) << 10;
}

bool isPlainKey(const ChildItemComparator::Key& key)
{
    return key.isText && !key.dotDot && !key.place && !key.sortKey;
}

// What before(old, key) is for a plain key.
bool keptBefore(const ChildItemComparator& before, const ModelPrivate::KeptKey& old,
                const ChildItemComparator::Key& key)
{
    const int kind =
        ChildItemComparator::compareByKind(old.type, key.type, before.archivesFirst, before.foldersFirst);
    if (kind != 0)
        return kind < 0;
    const int c = QStringView(old.name, old.size).compare(QStringView(key.text));
    if (before.sortOrder == Model::SortAscending)
        return c < 0;
    if (before.sortOrder == Model::SortDescending)
        return c > 0;
    return false;
}

} // namespace

bool ModelPrivate::keepKeys(ModelItem* v, const ChildItemComparator& before)
{
    const int order = keptKeysOrderOf(before);
    const quint64 names = EntryBasePropertySet::namesGeneration();
    const ModelItem::ChildList& kept = v->m_children;
    if (order == 0) {
        dropKeptKeys();
        return false;
    }
    bool valid = keptKeysOf == v && keptKeysOrder == order && keptKeysNames == names
                 && keptKeys.size() == size_t(kept.size());
    for (size_t n = 0; valid && n < keptKeys.size(); ++n)
        valid = keptKeys[n].item == kept.at(int(n));
    if (valid)
        return true;
    dropKeptKeys();
    if (!keptKeysWatched) {
        // The kept names may be those of items that go.
        keptKeysWatched = true;
        const auto drop = [this] { dropKeptKeys(); };
        QObject::connect(q, &QAbstractItemModel::rowsAboutToBeRemoved, q, drop);
        QObject::connect(q, &QAbstractItemModel::modelAboutToBeReset, q, drop);
    }
    std::vector<ChildItemComparator::Key> keys = before.keys(kept, false);
    for (const ChildItemComparator::Key& key : keys) {
        if (!isPlainKey(key))
            return false;
    }
    keptKeys.reserve(keys.size());
    for (ChildItemComparator::Key& key : keys)
        keptKeys.push_back(keptKey(key));
    keptKeysOf = v;
    keptKeysOrder = order;
    keptKeysNames = names;
    return true;
}

void ModelPrivate::dropKeptKeys()
{
    keptKeysOf = nullptr;
    keptKeys = {};
    keptNames = {};
}

ModelPrivate::KeptKey ModelPrivate::keptKey(ChildItemComparator::Key& key)
{
    // A name read in place from the entry lives as long as the item; any
    // other is kept here, where its characters stay put.
    const QStringView held = key.item->entry().fileNameView();
    if (held.data() != key.text.constData() || held.size() != key.text.size()) {
        keptNames.push_back(std::move(key.text));
        const QString& name = keptNames.back();
        return {key.item, name.constData(), name.size(), key.type};
    }
    return {key.item, held.data(), int(held.size()), key.type};
}

bool ModelPrivate::mergeBatch(ModelItem* v, ModelItem::ChildList& fresh,
                              std::vector<ChildItemComparator::Key>& freshKeys)
{
    const ChildItemComparator before(v);
    if (!keepKeys(v, before))
        return false;
    const int freshCount = fresh.size();
    if (freshKeys.size() != size_t(freshCount))
        freshKeys.assign(size_t(freshCount), {});
    // The keys come reversed, as mergeChildren() takes them; the names of
    // those not prepared are read here.
    for (int n = 0; n < freshCount; ++n) {
        ChildItemComparator::Key& key = freshKeys[size_t(freshCount - 1 - n)];
        if (!key.item)
            key = before.key(fresh.at(n), false);
        if (!isPlainKey(key))
            return false;
    }
    // Each new item goes before its equals, the later ones of the batch
    // first, as one-by-one insertion at the lower bound puts them.
    const ChildItemComparator::Order newKeys = before.sorted(freshKeys);
    const int oldCount = int(keptKeys.size());
    const int newCount = int(newKeys.size());
    const std::vector<int> positions =
        mergePositions(oldCount, newCount, [&](int row, int n) {
            return keptBefore(before, keptKeys[size_t(row)], *newKeys[size_t(n)]);
        });

    // The merged keys, kept before the rows change: receivers of the
    // announcements may remove rows, which drops them. Merged in place from
    // the end, each key moving only further: a new block of the merged size
    // each batch, larger than the last, would be fresh pages each time.
    keptKeys.resize(size_t(oldCount + newCount), {nullptr, nullptr, 0, 0});
    int placed = newCount;
    for (int row = oldCount; row >= 0; --row) {
        if (row < oldCount && placed > 0)
            keptKeys[size_t(row + placed)] = std::move(keptKeys[size_t(row)]);
        for (; placed > 0 && positions[size_t(placed - 1)] == row; --placed) {
            ChildItemComparator::Key& key =
                freshKeys[size_t(newKeys[size_t(placed - 1)] - freshKeys.data())];
            keptKeys[size_t(row + placed - 1)] = keptKey(key);
        }
        if (placed == 0)
            break;
    }
    placeChildren(v, newKeys, positions, false);
    return true;
}

void ModelPrivate::onEntryCreated(const Entry& entry)
{
    if (!root)
        return;
    const QList<ModelItem*> found = findItems(entry);
    if (!found.isEmpty()) {
        Q_EMIT q->layoutAboutToBeChanged();
        for (ModelItem* item : found)
            item->refresh();
        Q_EMIT q->layoutChanged();
        return;
    }
    if (!isAllowedEntry(entry))
        return;
    const QList<ModelItem*> parents = findItems(VFS::ptr()->parent(entry));
    for (ModelItem* p : parents) {
        // A listing under way took its list before this entry came: the
        // entry goes in now, and the listing's merge skips it by path.
        if (p->isChildsInited() || p->isChildsIniting()) {
            insertItem(entry, p);
        } else if (!p->hasNodeChilds()
                   && (entry.isDir() || entry.isDirPlace() || entry.isArchiveMountPoint())) {
            p->setHasNodeChilds(true);
            const QModelIndex i = indexOfItem(p);
            Q_EMIT q->dataChanged(i, i, {});
        }
    }
}

void ModelPrivate::onEntryDeleted(const Entry& entry)
{
    if (!root)
        return;
    if (deferred)
        deferred->deleted.append(entry);
    for (ModelItem* item : findItems(entry)) {
        if (findItems(entry).contains(item))
            removeItem(item);
    }
}

void ModelPrivate::onEntryChanged(const Entry& entry)
{
    if (!root)
        return;
    if (deferred)
        deferred->changed.append(entry);
    const QList<ModelItem*> found = findItems(entry);
    if (found.isEmpty())
        return;
    Q_EMIT q->layoutAboutToBeChanged();
    for (ModelItem* item : found)
        item->refresh();
    Q_EMIT q->layoutChanged();
}

void ModelPrivate::onEntryReset(const Entry& entry)
{
    if (!root)
        return;
    for (ModelItem* item : findItems(entry)) {
        if (findItems(entry).contains(item))
            refreshItem(item);
    }
}

void ModelPrivate::onDataHoldersUpdated()
{
    Q_EMIT q->layoutAboutToBeChanged();
    Q_EMIT q->layoutChanged();
}

void ModelPrivate::refreshIndex() const
{
    if (!root || !itemsByPathStale)
        return;
    itemsByPathStale = false;
    QVector<const ModelItem*> pending{root};
    while (!pending.isEmpty()) {
        const ModelItem* item = pending.takeLast();
        if (!item->m_indexed)
            continue;
        itemsByPath.insert(item->entry().path(), const_cast<ModelItem*>(item));
        for (const ModelItem* child : item->m_children)
            pending.append(child);
    }
}

QList<ModelItem*> ModelPrivate::findItems(const Entry& entry) const
{
    if (!root || entry.isNull())
        return {};
    refreshIndex();
    QList<ModelItem*> found = itemsByPath.values(entry.path());
    if (found.size() < 2)
        return found;
    // The order of a walk of the tree: by the rows leading to each item.
    QVector<QPair<QList<int>, ModelItem*>> ordered;
    for (ModelItem* item : qAsConst(found))
        ordered.append({item->exploreIndexPath(), item});
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    found.clear();
    for (const auto& pair : qAsConst(ordered))
        found.append(pair.second);
    return found;
}

void ModelPrivate::indexItem(ModelItem* item)
{
    if (!itemsByPathStale)
        itemsByPath.insert(item->entry().path(), item);
}

void ModelPrivate::unindexItem(ModelItem* item)
{
    if (!itemsByPathStale)
        itemsByPath.remove(item->entry().path(), item);
}

void ModelPrivate::deleteRoot()
{
    cancelDeferredListing();
    dropKeptKeys();
    insertedWhileListed.clear();
    // The items going need no unindexing one by one.
    itemsByPath.clear();
    itemsByPathStale = true;
    ModelItem* old = root;
    root = nullptr;
    if (old && old->m_children.size() >= deferredListingMinimum)
        freeChildrenAside(old);
    delete old;
    itemsByPathStale = false;
}

void ModelPrivate::freeChildrenAside(ModelItem* item)
{
    ModelItem::ChildList children;
    children.swap(item->m_children);
    item->childrenChanged();
    ModelItem::ChildList aside;
    aside.reserve(children.size());
    for (ModelItem* child : qAsConst(children)) {
        child->m_parent = nullptr;
        // Items with children of their own release theirs here.
        if (!child->m_children.isEmpty()) {
            delete child;
            continue;
        }
        if (child->m_holder && enumerator)
            enumerator->releasePropertyDataHolder(child->m_holder);
        child->m_holder = nullptr;
        child->m_indexed = false;
        aside.append(child);
    }
    // What is left of them belongs to no model and no enumerator.
    QThreadPool::globalInstance()->start([aside] {
        for (ModelItem* child : aside)
            delete child;
    });
}

// ---------------------------------------------------------------------------
// Model

Model::Model(Mode mode, ModelFilter::EntryFilters filters, QObject* parent)
    : Model(*new ModelPrivate(this, mode), mode, filters, parent)
{
}

Model::Model(ModelPrivate& d, Mode mode, ModelFilter::EntryFilters filters, QObject* parent)
    : QAbstractItemModel(parent), md(&d)
{
    md->mode = mode;
    md->filter.setEntryFilters(filters);
    md->filter.flushChanges();
    md->setup();
}

Model::~Model()
{
    md->deleteRoot();
    delete md;
}

void Model::rebuild(const Entry& entry)
{
    Entry e = entry;
    if (e.isNull()) {
        if (!md->root)
            return;
        e = md->root->entry();
    } else if (!VFS::ptr()->isEntryExists(e)) {
        return;
    }
    md->rebuild(e);
}

void Model::insertEntries(const Entry& parent, const EntryList& entries)
{
    for (ModelItem* item : md->listingTargets(parent)) {
        // One not listed yet reads them with its listing; one being listed
        // may have read its folder before they came, and takes them after.
        if (item->isChildsInited())
            md->insertEntries(item, entries);
        else if (item->isChildsIniting())
            md->insertedWhileListed[parent.path()] += entries;
    }
}

void Model::rebuild()
{
    rebuild(Entry());
}

void Model::rebuildWithMode(Mode mode)
{
    if (mode != NoViewMode)
        md->mode = mode;
}

void Model::rebuildWithEntryFilters(ModelFilter::EntryFilters filters)
{
    md->filter.setEntryFilters(filters);
    if (md->filter.flushChanges())
        rebuild();
}

void Model::setShowHiddenEntries(bool show)
{
    md->filter.setShowHiddenEntries(show);
    if (md->filter.flushChanges())
        rebuild();
}

bool Model::showHiddenEntries() const
{
    return md->filter.showHiddenEntries();
}

void Model::setShowDotDot(bool show)
{
    if (md->showDotDot == show)
        return;
    md->showDotDot = show;
    rebuild();
}

bool Model::showDotDot() const
{
    return md->showDotDot;
}

void Model::setNameFilters(const QStringList& patterns)
{
    md->filter.setNameFilters(patterns);
    if (md->filter.flushChanges())
        rebuild();
}

QStringList Model::nameFilters() const
{
    return md->filter.nameFilters();
}

void Model::setNameFiltersForFilesOnly(bool filesOnly)
{
    md->filter.setNameFiltersForFilesOnly(filesOnly);
    if (md->filter.flushChanges())
        rebuild();
}

ModelFilter* Model::filter()
{
    return &md->filter;
}

const ModelFilter* Model::filter() const
{
    return &md->filter;
}

void Model::flushFilter()
{
    if (md->filter.flushChanges())
        rebuild();
}

ModelFilter::EntryFilters Model::entryFilters() const
{
    return md->filter.entryFilters();
}

void Model::setArchivesAreFiles(bool archivesAreFiles)
{
    md->archivesAreFiles = archivesAreFiles;
}

bool Model::archivesAreFiles() const
{
    return md->archivesAreFiles;
}

void Model::setPlacesSortingEnabled(bool enabled)
{
    md->placesSorting = enabled;
}

bool Model::isPlacesSortingEnabled() const
{
    return md->placesSorting;
}

void Model::refresh()
{
    md->refreshItem(md->root);
}

Model::Mode Model::mode() const
{
    return Mode(md->mode);
}

void Model::rebuildWithPropertySortIndex(int column, SortOrder order)
{
    if (!md->enumerator || !md->enumerator->isSortableProperty(column))
        return;
    bool changed = false;
    if (order != 0) {
        changed = md->sortOrder != order;
        md->sortOrder = order;
    }
    changed = changed || md->sortIndex != column;
    md->sortIndex = column;
    if (!md->root) {
        if (changed)
            Q_EMIT sortingChanged(md->sortIndex, SortOrder(md->sortOrder));
        return;
    }
    if (!changed)
        return;

    WaitCursor cursor;
    const bool reset = persistentIndexList().size() >= 10000;
    QModelIndexList persistent;
    EntryList remembered;
    if (reset) {
        beginResetModel();
    } else {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Taken after the signal: receivers may have made indexes of their own.
        persistent = persistentIndexList();
        remembered.reserve(persistent.size());
        for (const QModelIndex& index : persistent)
            remembered.append(entryByIndex(index));
    }
    md->root->resort();
    if (reset) {
        endResetModel();
    } else {
        for (int i = 0; i < persistent.size(); ++i) {
            const QModelIndex& old = persistent.at(i);
            QModelIndex now = indexOfEntry(remembered.at(i));
            if (now.isValid() && now.column() != old.column())
                now = now.sibling(now.row(), old.column());
            changePersistentIndex(old, now);
        }
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    Q_EMIT sortingChanged(md->sortIndex, SortOrder(md->sortOrder));
}

int Model::propertySortIndex() const
{
    return md->sortIndex;
}

Model::SortOrder Model::sortOrder() const
{
    return SortOrder(md->sortOrder);
}

bool Model::isNumericSortingEnabled() const
{
    return EntryViewParameters::ptr()->isNumericSortingEnabled();
}

bool Model::isLocaleSortingEnabled() const
{
    return EntryViewParameters::ptr()->isLocaleSortingEnabled();
}

bool Model::sortLatinLettersFirst() const
{
    return EntryViewParameters::ptr()->isLatinLettersFirst();
}

bool Model::sortArchivesBeforeFiles() const
{
    return EntryViewParameters::ptr()->sortArchivesBeforeFiles();
}

bool Model::sortFoldersBeforeFiles() const
{
    return EntryViewParameters::ptr()->sortFoldersBeforeFiles();
}

bool Model::showLinkEmblem() const
{
    return md->enumerator && md->enumerator->showLinkEmblem();
}

void Model::setShowLinkEmblem(bool show)
{
    if (!md->enumerator || md->enumerator->showLinkEmblem() == show)
        return;
    md->enumerator->setShowLinkEmblem(show);
    updatePresentation();
}

bool Model::showPropertyEmblems() const
{
    return md->enumerator && md->enumerator->showPropertyEmblems();
}

void Model::setShowPropertyEmblems(bool show)
{
    if (!md->enumerator || md->enumerator->showPropertyEmblems() == show)
        return;
    md->enumerator->setShowPropertyEmblems(show);
    updatePresentation();
}

void Model::updatePresentation()
{
    Q_EMIT layoutAboutToBeChanged();
    md->updateItemPresentation(md->root);
    Q_EMIT layoutChanged();
}

QStringList Model::propertyNames() const
{
    return md->propertyNameList(Qt::DisplayRole);
}

QStringList Model::internalPropertyNames() const
{
    return md->propertyNameList(SortRole);
}

QString Model::internalPropertyName(int index) const
{
    if (!md->enumerator || index < 0 || index >= md->enumerator->count())
        return QString();
    return md->enumerator->propertyNameData(index, SortRole).toString();
}

int Model::propertyIndex(const QString& key) const
{
    return internalPropertyNames().indexOf(key);
}

QList<QPair<QString, int>> Model::sortableProperties() const
{
    QList<QPair<QString, int>> list;
    if (!md->enumerator)
        return list;
    for (int i = 0; i < md->enumerator->count(); ++i) {
        if (md->enumerator->isSortableProperty(i))
            list.append({md->enumerator->propertyNameData(i, Qt::DisplayRole).toString(), i});
    }
    return list;
}

Entry Model::actualRootEntry() const
{
    return md->root ? md->root->entry() : Entry();
}

Entry Model::entryByIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return actualRootEntry();
    const auto* item = static_cast<const ModelItem*>(index.internalPointer());
    return item ? item->entry() : Entry();
}

EntryList Model::indexesToEntries(const QList<QModelIndex>& indexes) const
{
    EntryList entries;
    for (const QModelIndex& index : indexes) {
        if (index.column() == 0)
            entries.append(entryByIndex(index));
    }
    return entries;
}

bool Model::isHiddenChild(const Entry& entry)
{
    for (Entry e = entry; !e.isNull(); e = VFS::ptr()->parent(e)) {
        if (e.isHidden())
            return true;
    }
    return false;
}

QModelIndex Model::index(int row, int column, const QModelIndex& parent) const
{
    // Asked for every row as a view lays out: the checks of hasIndex()
    // without its two virtual calls.
    if (!md->root || row < 0 || column < 0 || column >= ModelItem::columnCount(this)
        || (parent.isValid() && parent.internalPointer() != md->root))
        return QModelIndex();
    ModelItem* child = md->root->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex Model::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int Model::rowCount(const QModelIndex& parent) const
{
    if (!md->root)
        return 0;
    const void* item = parent.internalPointer();
    if (!parent.isValid() || item == md->root)
        return md->root->childCount();
    return 0;
}

int Model::columnCount(const QModelIndex&) const
{
    return ModelItem::columnCount(this);
}

bool Model::hasChildren(const QModelIndex& parent) const
{
    if (parent.isValid())
        return false;
    return rowCount(parent) > 0;
}

QVariant Model::data(const QModelIndex& index, int role) const
{
    const ModelItem* item =
        index.isValid() ? static_cast<const ModelItem*>(index.internalPointer()) : md->root;
    if (!item)
        return QVariant();
    if (role == CanEnterRole)
        return item->data(CanEnterRole, md->sizeColumn);
    if (role == Qt::DisplayRole && index.isValid() && item->parent())
        item->parent()->prefetchChildrenAfter(index.row());
    if (role == Qt::DisplayRole && md->sizeColumn != -1
        && item->data(BadEntryRole, md->sizeColumn).toBool())
        VFS::ptr()->entryWatcher()->addBadEntry(item->entry());
    return item->data(role, index.isValid() ? index.column() : -1);
}

QVariant Model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !md->enumerator || section < 0
        || section >= md->enumerator->count())
        return QVariant();
    return md->enumerator->propertyNameData(section, role);
}

QStringList Model::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/uri-copy-list"),
            QStringLiteral("text/uri-move-list")};
}

QMimeData* Model::mimeData(const QModelIndexList& indexes) const
{
    EntryList entries;
    QSet<QString> seen;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid())
            continue;
        const Entry e = entryByIndex(index);
        if (seen.contains(e.path()))
            continue;
        seen.insert(e.path());
        entries.append(e);
    }
    return Clipboard::ptr()->dragMimeData(entries);
}

bool Model::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&)
{
    return false;
}

Qt::DropActions Model::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

void Model::fetchMore(const QModelIndex& parent)
{
    auto* item = static_cast<ModelItem*>(parent.internalPointer());
    if (item && !item->isChildsInited())
        md->fetchChildren(item);
}

bool Model::canFetchMore(const QModelIndex& parent) const
{
    const ModelItem* item =
        parent.isValid() ? static_cast<const ModelItem*>(parent.internalPointer()) : md->root;
    return item && !item->isChildsInited();
}

Qt::ItemFlags Model::flags(const QModelIndex& index) const
{
    // Qt's contract for the root, which stands for the shown folder: drops
    // onto the view's empty area go into it.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    const auto* item = static_cast<const ModelItem*>(index.internalPointer());
    if (!item)
        return Qt::ItemIsEnabled;
    // A view's layout asks about every row: the root's children may have
    // their kinds beside them, read without loading each item.
    quint8 kind = 0;
    if (!md->root || !md->root->childKind(index.row(), item, &kind))
        kind = ModelItem::kindOf(item);
    Qt::ItemFlags f = (kind & ModelItem::KindDotDot) ? Qt::ItemIsEnabled
                                                     : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (md->flat)
        f |= Qt::ItemNeverHasChildren;
    if (index.column() != 0)
        return f;
    if (md->mode == DraggablePlacesMode || !(kind & ModelItem::KindPlace))
        f |= Qt::ItemIsDragEnabled;
    if (kind & ModelItem::KindDropTarget)
        f |= Qt::ItemIsDropEnabled;
    return f;
}

void Model::sort(int column, Qt::SortOrder order)
{
    rebuildWithPropertySortIndex(column,
                                 order == Qt::AscendingOrder ? SortAscending : SortDescending);
}

QModelIndexList Model::pathIndexList(const Entry& entry)
{
    if (!md->root || entry.isNull() || VFS::ptr()->pathEntryList(entry).isEmpty())
        return {};
    md->fetchChildren(md->root);
    ModelItem* child = md->root->child(entry);
    return {child ? createIndex(child->row(), 0, child) : QModelIndex()};
}

QModelIndex Model::indexOfEntry(const Entry& entry)
{
    if (!md->root)
        return QModelIndex();
    ModelItem* child = md->root->child(entry);
    return child ? createIndex(child->row(), 0, child) : QModelIndex();
}

void Model::beginInsertRows(const QModelIndex& parent, int first, int last)
{
    QAbstractItemModel::beginInsertRows(parent, first, last);
}

void Model::endInsertRows()
{
    QAbstractItemModel::endInsertRows();
}

QDataStream& operator<<(QDataStream& stream, const Model::Mode& mode)
{
    return stream << qint32(mode);
}

QDataStream& operator>>(QDataStream& stream, Model::Mode& mode)
{
    qint32 value = 0;
    stream >> value;
    mode = Model::Mode(value);
    return stream;
}

} // namespace Marlin
