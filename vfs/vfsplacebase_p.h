#pragma once

#include "vfsplacebase.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRecursiveMutex>
#include <QVector>
#include <QWeakPointer>

namespace Marlin {

// One place or entry of the tree. A parent keeps its children alive; a child
// only refers back to its parents.
struct VFSPlaceBase::PlaceTreeNode
{
    explicit PlaceTreeNode(const Entry& entry) : entry(entry) {}

    Entry entry;
    // Vectors: a list would allocate each link on its own, and a place
    // holding a find's results has a hundred thousand children.
    QVector<QWeakPointer<PlaceTreeNode>> parents;
    QVector<QSharedPointer<PlaceTreeNode>> childs;
};

using PlaceNodePtr = QSharedPointer<VFSPlaceBase::PlaceTreeNode>;

struct VFSPendingPlace
{
    QString path;
    int type = 0;
    QPointer<QObject> receiver;
    std::function<void(const QString&)> filler;
};

class VFSPlaceBasePrivate
{
public:
    static VFSPlaceBasePrivate* get(const VFSPlaceBase* q) { return q->d; }

    PlaceNodePtr node(const QString& path) const { return places.value(path); }
    // Appends child to parent's children, with the link back.
    static void link(const PlaceNodePtr& child, const PlaceNodePtr& parent);
    // Removes parent's child at index and the child's link back to parent.
    static void unlinkChild(const PlaceNodePtr& parent, int index);
    // Links entry's node, made if there is none, below parent, unless it is
    // there already or would be below itself. Under the lock.
    bool addToNode(const Entry& entry, const PlaceNodePtr& parent);
    static bool isAncestorOrSelf(const PlaceNodePtr& candidate, const PlaceNodePtr& node);

    mutable QRecursiveMutex mutex;
    QMap<QString, PlaceNodePtr> places;
    QMap<QString, VFSPendingPlace> pending;
};

} // namespace Marlin
