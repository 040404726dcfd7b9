#pragma once

#include "vfsplacebase.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRecursiveMutex>
#include <QWeakPointer>

namespace Marlin {

// One place or entry of the tree. A parent keeps its children alive; a child
// only refers back to its parents.
struct VFSPlaceBase::PlaceTreeNode
{
    explicit PlaceTreeNode(const Entry& entry) : entry(entry) {}

    Entry entry;
    QList<QWeakPointer<PlaceTreeNode>> parents;
    QList<QSharedPointer<PlaceTreeNode>> childs;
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
    static bool isAncestorOrSelf(const PlaceNodePtr& candidate, const PlaceNodePtr& node);

    mutable QRecursiveMutex mutex;
    QMap<QString, PlaceNodePtr> places;
    QMap<QString, VFSPendingPlace> pending;
};

} // namespace Marlin
