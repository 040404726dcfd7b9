/*
 * Keeps the places as shared nodes: the path map and the child lists of parents hold a node
 * strongly, while its links up are weak. Creating a place only puts it in the map; it appears
 * below another place once it is added there, and it can have several parents. Some lookups and
 * child queries run a pending filler, which may call back into the same object to add children and
 * so depends on the recursive mutex. The walks down the tree have no loop check and rely on adding
 * to refuse loops.
 */
#include "vfsplacebase.h"
#include "vfsplacebase_p.h"

#include "entryfactory_p.h"

#include <QMutexLocker>
#include <QQueue>
#include <QSet>

#include <algorithm>

namespace Marlin {

namespace {

using Node = VFSPlaceBase::PlaceTreeNode;
constexpr QChar kSlash = QLatin1Char('/');

QString withoutTrailingSlashes(const QString& path)
{
    int end = path.size();
    while (end > 0 && path.at(end - 1) == kSlash)
        --end;
    return path.left(end);
}

int indexOfParent(const PlaceNodePtr& child, const PlaceNodePtr& parent)
{
    for (int i = 0; i < child->parents.size(); ++i) {
        if (child->parents.at(i).toStrongRef() == parent)
            return i;
    }
    return -1;
}

} // namespace

void VFSPlaceBasePrivate::link(const PlaceNodePtr& child, const PlaceNodePtr& parent)
{
    parent->childs.append(child);
    child->parents.append(parent.toWeakRef());
}

// The index must be valid. The local pointer keeps the child alive after takeAt, which may have
// dropped its last strong reference, so that its link back can still be removed.
void VFSPlaceBasePrivate::unlinkChild(const PlaceNodePtr& parent, int index)
{
    const PlaceNodePtr child = parent->childs.takeAt(index);
    const int back = indexOfParent(child, parent);
    if (back >= 0)
        child->parents.removeAt(back);
}

// Searches upwards from node through its live parents, so the cost follows the number of
// ancestors. A node can be reached through two children; the seen set makes sure its own parents
// are followed only once.
bool VFSPlaceBasePrivate::isAncestorOrSelf(const PlaceNodePtr& candidate, const PlaceNodePtr& node)
{
    QSet<const Node*> seen;
    QList<PlaceNodePtr> todo{node};
    while (!todo.isEmpty()) {
        const PlaceNodePtr current = todo.takeLast();
        if (current == candidate)
            return true;
        if (seen.contains(current.data()))
            continue;
        seen.insert(current.data());
        for (const QWeakPointer<Node>& parent : qAsConst(current->parents)) {
            if (const PlaceNodePtr p = parent.toStrongRef())
                todo.append(p);
        }
    }
    return false;
}

VFSPlaceBase::VFSPlaceBase()
    : d(new VFSPlaceBasePrivate)
{
}

VFSPlaceBase::~VFSPlaceBase()
{
    delete d;
}

// If the path is already a place, its stored entry is returned as it is and the type and local
// path given here are ignored; setPlaceLocalPath changes the local path later.
Entry VFSPlaceBase::createPlace(const QString& path, int type, const QString& localPath)
{
    QMutexLocker lock(&d->mutex);
    if (const PlaceNodePtr node = d->node(path))
        return node->entry;
    const PlaceNodePtr node(new Node(EntryFactory::make(path, localPath, type)));
    d->places.insert(path, node);
    return node->entry;
}

Entry VFSPlaceBase::createPlace(const Entry& entry)
{
    // The computed local path may ask the VFS object: do that before locking.
    const QString localPath = entry.localPath();
    return createPlace(entry.path(), entry.type(), localPath);
}

// The place exists at once, so it can be found and shown before its children are known.
// Registering the same path again replaces the earlier record but keeps the existing place.
Entry VFSPlaceBase::createPendingPlace(const QString& path, int type, QObject* receiver,
                                       std::function<void(const QString&)> filler)
{
    QMutexLocker lock(&d->mutex);
    VFSPendingPlace record;
    record.path = path;
    record.type = type;
    record.receiver = receiver;
    record.filler = std::move(filler);
    d->pending.insert(path, record);
    return createPlace(path, type, QString());
}

void VFSPlaceBase::createIfPendingPlace(const QString& path) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->pending.find(path);
    if (it == d->pending.end())
        return;
    // Forget the record first: a filler that asks about its own place again,
    // or a filler that fails, never runs a second time.
    const VFSPendingPlace record = it.value();
    d->pending.erase(it);
    // The QPointer is null once the receiver has died; the record is then dropped and the place is
    // left unfilled. The filler runs with the mutex held, so other threads wait and then see what
    // it added.
    if (record.receiver && record.filler)
        record.filler(path);
}

// Returns whether a live parent held the place, not whether the place existed. Children that are
// places themselves stay in the map and lose only this parent; other children go away with the
// last parent that holds them.
bool VFSPlaceBase::destroyPlace(const Entry& place)
{
    QMutexLocker lock(&d->mutex);
    bool liveParent = false;
    if (const PlaceNodePtr node = d->places.take(place.path())) {
        for (const QWeakPointer<Node>& link : qAsConst(node->parents)) {
            const PlaceNodePtr parent = link.toStrongRef();
            if (!parent)
                continue;
            liveParent = true;
            parent->childs.removeAll(node);
        }
        node->parents.clear();
        // Nothing holds the node any more: its children's links back to it
        // would only point at a dead node.
        for (const PlaceNodePtr& child : qAsConst(node->childs)) {
            const int back = indexOfParent(child, node);
            if (back >= 0)
                child->parents.removeAt(back);
        }
        node->childs.clear();
    }
    d->pending.remove(place.path());
    return liveParent;
}

// The place, its own parents and any pending record stay. Taking children from the end avoids
// shifting the remaining ones at each step.
void VFSPlaceBase::clearPlace(const Entry& place)
{
    QMutexLocker lock(&d->mutex);
    const PlaceNodePtr node = d->node(place.path());
    if (!node)
        return;
    while (!node->childs.isEmpty())
        VFSPlaceBasePrivate::unlinkChild(node, node->childs.size() - 1);
}

// Replaces the entry inside the node and not the node itself, so the links to parents and children
// survive. An unknown place is ignored.
void VFSPlaceBase::setPlaceLocalPath(const Entry& place, const QString& localPath)
{
    QMutexLocker lock(&d->mutex);
    if (const PlaceNodePtr node = d->node(place.path()))
        node->entry = EntryFactory::make(node->entry.path(), localPath, node->entry.type());
}

bool VFSPlaceBase::addEntryToPlace(const Entry& entry, const Entry& place)
{
    QMutexLocker lock(&d->mutex);
    const PlaceNodePtr parent = d->node(place.path());
    if (!parent)
        return false;
    return d->addToNode(entry, parent);
}

bool VFSPlaceBasePrivate::addToNode(const Entry& entry, const PlaceNodePtr& parent)
{
    PlaceNodePtr child = node(entry.path());
    if (!child) {
        // The map does not learn of this node; only its parent holds it. A place must therefore be
        // created before it is added: created afterwards, it would be a second node for the same
        // path, and children given to it would not appear below this one.
        child.reset(new Node(entry));
    } else {
        if (indexOfParent(child, parent) >= 0)
            return false;
        // A place below itself would make every walk down the tree endless
        // and keep the loop alive forever.
        if (isAncestorOrSelf(child, parent))
            return false;
    }
    link(child, parent);
    return true;
}

EntryList VFSPlaceBase::addEntriesToPlace(const EntryList& entries, const Entry& place)
{
    QMutexLocker lock(&d->mutex);
    EntryList added;
    const PlaceNodePtr parent = d->node(place.path());
    if (!parent)
        return added;
    added.reserve(entries.size());
    for (const Entry& entry : entries) {
        if (d->addToNode(entry, parent))
            added.append(entry);
    }
    return added;
}

bool VFSPlaceBase::removeEntryFromPlace(const Entry& entry, const Entry& place)
{
    QMutexLocker lock(&d->mutex);
    const PlaceNodePtr parent = d->node(place.path());
    if (!parent)
        return false;
    for (int i = 0; i < parent->childs.size(); ++i) {
        if (parent->childs.at(i)->entry == entry) {
            VFSPlaceBasePrivate::unlinkChild(parent, i);
            return true;
        }
    }
    return false;
}

bool VFSPlaceBase::hasPlace(const QString& path) const
{
    QMutexLocker lock(&d->mutex);
    const int slash = path.lastIndexOf(kSlash);
    if (slash >= 0)
        createIfPendingPlace(path.left(slash));
    return d->places.contains(path);
}

bool VFSPlaceBase::hasPlace(const Entry& entry) const
{
    return hasPlace(entry.path());
}

// A known path is answered without running a filler. Otherwise only the direct parent gets its
// chance: for "a/b/c" a filler pending for "a/b" runs, but one pending for "a" does not.
Entry VFSPlaceBase::placeEntry(const QString& path) const
{
    QMutexLocker lock(&d->mutex);
    if (const PlaceNodePtr node = d->node(path))
        return node->entry;
    const int slash = path.lastIndexOf(kSlash);
    if (slash < 0)
        return Entry();
    createIfPendingPlace(path.left(slash));
    const PlaceNodePtr node = d->node(path);
    return node ? node->entry : Entry();
}

Entry VFSPlaceBase::dirPlaceEntry(const QString& localPath) const
{
    QMutexLocker lock(&d->mutex);
    // Entry::localPath() may re-enter the store and change the map: scan a
    // snapshot (the copy is shared until someone writes).
    const QMap<QString, PlaceNodePtr> places = d->places;
    for (const PlaceNodePtr& node : places) {
        if (node->entry.localPath() == localPath)
            return node->entry;
    }
    return Entry();
}

// With the places "Home" at "/home/u" and "Docs" at "/home/u/docs/", the path "/home/u/docs/a"
// matches both; the 12 characters of the trimmed "Docs" folder beat the 7 of "Home", and the
// result is "Docs/a". The folder itself gives "Docs/", and a path without a match comes back
// unchanged.
QString VFSPlaceBase::placeRelatedPath(const QString& path) const
{
    QMutexLocker lock(&d->mutex);
    const QString p = withoutTrailingSlashes(path);
    Entry best;
    int bestLength = 0;
    QString remainder;
    const QMap<QString, PlaceNodePtr> places = d->places;
    for (const PlaceNodePtr& node : places) {
        const QString lp = withoutTrailingSlashes(node->entry.localPath());
        // Measured against the best match's folder as computed and trimmed,
        // not as stored: a stored folder may be empty (computed on demand) or
        // end in slashes, and the deeper place must win whatever the order.
        if (lp.size() <= bestLength)
            continue;
        if (p == lp) {
            remainder.clear();
        } else if (p.startsWith(lp) && p.at(lp.size()) == kSlash) {
            remainder = p.mid(lp.size() + 1);
        } else {
            continue;
        }
        best = node->entry;
        bestLength = lp.size();
    }
    if (bestLength == 0)
        return path;
    QString result = best.path();
    if (!result.endsWith(kSlash))
        result += kSlash;
    return result + remainder;
}

bool VFSPlaceBase::isPathContainsPlace(const QString& path) const
{
    if (path.startsWith(kSlash))
        return false;
    QMutexLocker lock(&d->mutex);
    return d->places.contains(path.section(kSlash, 0, 0));
}

// 0 is the position of the first child but also the answer for an unknown parent or a missing
// entry, so the result can order children but not prove that one is there.
int VFSPlaceBase::placeOrderIndex(const Entry& entry, const Entry& parentPlace)
{
    if (!entry.isPlace() || !parentPlace.isPlace() || parentPlace.isNull())
        return 0;
    QMutexLocker lock(&d->mutex);
    const PlaceNodePtr parent = d->node(parentPlace.path());
    if (!parent)
        return 0;
    for (int i = 0; i < parent->childs.size(); ++i) {
        if (parent->childs.at(i)->entry == entry)
            return i;
    }
    return 0;
}

// A pending place counts as having children without its filler being run, so this can be true and
// childEntries still return an empty list.
bool VFSPlaceBase::hasChilds(const Entry& place) const
{
    QMutexLocker lock(&d->mutex);
    const PlaceNodePtr node = d->node(place.path());
    if (!node)
        return false;
    return !node->childs.isEmpty() || d->pending.contains(place.path());
}

EntryList VFSPlaceBase::childEntries(const Entry& place) const
{
    QMutexLocker lock(&d->mutex);
    EntryList entries;
    const PlaceNodePtr node = d->node(place.path());
    if (!node)
        return entries;
    // The filler's additions go to the node already looked up, so the loop below sees them. The
    // shared pointer keeps that node valid even if the filler destroys the place.
    createIfPendingPlace(place.path());
    entries.reserve(node->childs.size());
    for (const PlaceNodePtr& child : qAsConst(node->childs))
        entries.append(child->entry);
    return entries;
}

bool VFSPlaceBase::placeHasChildEntry(const Entry& place, const Entry& entry) const
{
    QMutexLocker lock(&d->mutex);
    const PlaceNodePtr node = d->node(place.path());
    if (!node)
        return false;
    createIfPendingPlace(place.path());
    return std::any_of(node->childs.cbegin(), node->childs.cend(),
                       [&entry](const PlaceNodePtr& child) { return child->entry == entry; });
}

// Searches breadth first, so the parent nearest to the top place wins. Pending places are not
// filled on the way, and children not yet found by a filler are missed.
Entry VFSPlaceBase::checkAndGetParentPlace(const Entry& entry, const Entry& topPlace) const
{
    QMutexLocker lock(&d->mutex);
    const PlaceNodePtr top = d->node(topPlace.path());
    if (!top)
        return Entry();
    QQueue<PlaceNodePtr> queue;
    queue.enqueue(top);
    while (!queue.isEmpty()) {
        const PlaceNodePtr node = queue.dequeue();
        for (const PlaceNodePtr& child : qAsConst(node->childs)) {
            if (child->entry == entry)
                return node->entry;
        }
        for (const PlaceNodePtr& child : qAsConst(node->childs))
            queue.enqueue(child);
    }
    return Entry();
}

QStringList VFSPlaceBase::exploreParentPlacesHistory(const QString& path,
                                                     const QString& fromPlacePath) const
{
    QMutexLocker lock(&d->mutex);
    const PlaceNodePtr from = d->node(fromPlacePath);
    if (!from)
        return QStringList();
    return _exploreParentPlacesHistory(path, from);
}

// Returns the places passed on the way to the last part of path, or an empty list if nothing
// matches. With "a" below "top" and "b" below "a", the path "a/b/c" matches "a" and leaves "b/c",
// which matches "b" and leaves "c"; that matches nothing, so the result is "top", "a", "b". For
// "a/b" nothing is left after "b", and the result is "top", "a".
QStringList VFSPlaceBase::_exploreParentPlacesHistory(const QString& path,
                                                      QSharedPointer<PlaceTreeNode> node) const
{
    if (!node)
        return QStringList();
    QMutexLocker lock(&d->mutex);
    // A copy is sorted, because the stored order is the one that placeOrderIndex and childEntries
    // report.
    QVector<PlaceNodePtr> childs = node->childs;
    // Longest paths first, so that "ab" is tried before "a"; equal lengths
    // keep the order in which they were added.
    std::stable_sort(childs.begin(), childs.end(), [](const PlaceNodePtr& a, const PlaceNodePtr& b) {
        return a->entry.path().size() > b->entry.path().size();
    });
    for (const PlaceNodePtr& child : qAsConst(childs)) {
        const QString childPath = child->entry.path();
        if (path.startsWith(childPath)) {
            QStringList result{node->entry.path()};
            int cut = childPath.size();
            while (cut < path.size() && path.at(cut) == kSlash)
                ++cut;
            const QString rest = path.mid(cut);
            if (rest.isEmpty())
                return result;
            const QStringList deeper = _exploreParentPlacesHistory(rest, child);
            if (deeper.isEmpty())
                result.append(childPath);
            else
                result.append(deeper);
            return result;
        }
        // A child that is no prefix of the path may still have a matching place below it, so the
        // whole path is tried there.
        const QStringList deeper = _exploreParentPlacesHistory(path, child);
        if (!deeper.isEmpty())
            return QStringList{node->entry.path()} + deeper;
    }
    return QStringList();
}

} // namespace Marlin
