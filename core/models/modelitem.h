#pragma once

#include "entry.h"
#include "marlincore_export.h"

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <QVector>

namespace Marlin {

class Model;
class ModelPrivate;
class PropertyDataHolder;
class PropertyEnumerator;

// One shown entry of a model: its property values, its children in sort
// order, whether they are listed, and what still waits for refinement.
// Owned by its parent item; the root by the model.
class MARLINCORE_EXPORT ModelItem
{
public:
    using ChildList = QVector<ModelItem*>;
    using ChildIterator = ChildList::const_iterator;

    enum Flag {
        NodeChilds = 0x01,
        ChildsInited = 0x02,
        ChildsIniting = 0x04,
        RefineData = 0x08,
        RefineChilds = 0x10,
        DotDotDir = 0x20,
    };

    // Not added to the parent's children.
    ModelItem(const Entry& entry, const Model* model, ModelItem* parent);
    ~ModelItem();

    void init();

    const Entry& entry() const { return m_entry; }
    ModelItem* parent() const { return m_parent; }
    const Model* model() const { return m_model; }
    ModelItem* child(int row) const;
    int childCount() const { return m_children.size(); }
    ChildList childs() const { return m_children; }
    int row() const;

    void insertChild(int row, ModelItem* item);
    void removeChild(ModelItem* item);
    // The subtree's items showing entry, in pre-order.
    QList<ModelItem*> finds(const Entry& entry) const;
    ModelItem* find(const Entry& entry) const;
    bool hasChildItem(const Entry& entry) const;
    ModelItem* child(const Entry& entry) const;
    QList<int> exploreIndexPath() const;

    // The order of the children.
    ChildIterator lowerBoundChildItem(const ModelItem* item) const;
    ChildIterator upperBoundChildItem(const ModelItem* item, ChildIterator from) const;
    int estimatedChildIndex(const ModelItem* item) const;
    void resort();

    bool isDotDotDir() const { return m_flags & DotDotDir; }
    void setDotDotDir(bool on) { setFlag(DotDotDir, on); }
    bool isChildsInited() const { return m_flags & ChildsInited; }
    void setChildsInited(bool on) { setFlag(ChildsInited, on); }
    bool isChildsIniting() const { return m_flags & ChildsIniting; }
    void setChildsIniting(bool on) { setFlag(ChildsIniting, on); }
    bool hasNodeChilds() const { return m_flags & NodeChilds; }
    void setHasNodeChilds(bool on) { setFlag(NodeChilds, on); }
    quint8 flags() const { return m_flags; }

    // What the model's flags of an item depend on: the entry's type and
    // whether it stands for "..", which never change.
    enum Kind : quint8 {
        KindDotDot = 0x01,
        KindPlace = 0x02,
        KindDropTarget = 0x04,
        // Not known beside the children: read of the item.
        KindUnknown = 0x80,
    };
    static quint8 kindOf(const ModelItem* item);
    // The kind of the child at row, from a copy of the children's kinds
    // that a large listing leaves beside them: a view's layout asks about
    // every row, whose items lie scattered in memory. False where there is
    // none.
    bool childKind(int row, const ModelItem* child, quint8* kind) const
    {
        if (row >= m_childKinds.size() || m_children.at(row) != child)
            return false;
        *kind = quint8(m_childKinds.at(row));
        return !(*kind & KindUnknown);
    }

    bool needsRefine() const { return m_flags & (RefineData | RefineChilds); }
    void refine();
    void delayedRefine();
    void refresh();
    void refinePropertyAtIndex(int index);
    void updatePresentation();

    // Starts loading what reading the item's values reaches first, a few
    // items ahead of a pass over many.
    void prefetch() const { __builtin_prefetch(m_holder); }
    // Readers of many rows go down the children in order, which lie
    // scattered in memory: loads those a few rows past row in advance.
    void prefetchChildrenAfter(int row) const
    {
        constexpr int itemAhead = 8;
        constexpr int holderAhead = 4;
        const int count = m_children.size();
        if (row + itemAhead < count)
            __builtin_prefetch(m_children.at(row + itemAhead));
        if (row + holderAhead < count)
            m_children.at(row + holderAhead)->prefetch();
    }

    PropertyEnumerator* propertyEnumerator();
    const PropertyEnumerator* propertyEnumerator() const;
    QVariant data(int role, int column) const;
    // data(Qt::UserRole, 0) when it is a text, which may read the entry's own
    // name in place: valid while the item lives. False when it is no text.
    bool sortName(QString* name) const;
    QString description() const;

    static QVariant headerData(const Model* model, int role, int section);
    static int columnCount(const Model* model);

private:
    friend class ModelPrivate;
    ModelItem(const ModelItem&) = delete;
    ModelItem& operator=(const ModelItem&) = delete;
    // For a listing, which has hashed the entry's path for its holder
    // (PropertyEnumerator::holderHash()) already.
    ModelItem(const Entry& entry, const Model* model, ModelItem* parent, uint holderHash);
    void setUp(const uint* holderHash);

    void setFlag(Flag flag, bool on)
    {
        if (on)
            m_flags |= flag;
        else
            m_flags &= ~flag;
    }
    ModelPrivate* modelPrivate() const;
    // Puts items, already in order, at row without any check; the listing's
    // bulk form of insertChild.
    void insertChildren(int row, const ChildList& items);
    // The same for the childless root, with what a pool thread read of the
    // items beforehand: their kinds in this order and whether any is not a
    // file; it marked them for the path index.
    void adoptChildren(const ChildList& items, const QByteArray& kinds, bool folders);
    void collectFinds(const Entry& entry, QList<ModelItem*>* found) const;
    // The path index of the model follows the items reachable from its root.
    void setIndexed(bool indexed);
    // Every change of the children's rows drops their kinds' copy.
    void childrenChanged()
    {
        m_childKinds.clear();
        ++m_childrenChanges;
    }

    Entry m_entry;
    const Model* m_model;
    ModelItem* m_parent;
    PropertyDataHolder* m_holder = nullptr;
    ChildList m_children;
    quint8 m_flags = 0;
    bool m_indexed = false;
    quint16 m_childrenChanges = 0;
    QByteArray m_childKinds;
};

} // namespace Marlin
