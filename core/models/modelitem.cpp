/*
 * Keeps one node of a model's tree: an entry, the holder of its property values and the list of
 * its children. A new item gets its holder from the model's enumerator and notes in flags what is
 * still to be read, which refine() or delayedRefine() does later. Children are looked up by binary
 * search where the sort column is 0, so whoever inserts them must pass rows that keep the
 * comparator's order. An item below an indexed parent is entered in the model's path index with
 * its whole subtree and leaves it on removal or destruction. Without a model an item has no holder
 * and its data is empty.
 */
#include "models/modelitem.h"

#include "models/childitemcomparator_p.h"
#include "models/model.h"
#include "models/model_p.h"
#include "models/propertydataholder.h"
#include "models/propertyenumerator.h"

#include <algorithm>

namespace Marlin {

ModelItem::ModelItem(const Entry& entry, const Model* model, ModelItem* parent)
    : m_entry(entry), m_model(model), m_parent(parent)
{
    setUp(nullptr);
}

ModelItem::ModelItem(const Entry& entry, const Model* model, ModelItem* parent, uint holderHash)
    : m_entry(entry), m_model(model), m_parent(parent)
{
    setUp(&holderHash);
}

// Shared by both constructors; a null holderHash lets the enumerator allocate from the entry
// alone. The parent does not hold the item in its list yet when this runs.
void ModelItem::setUp(const uint* holderHash)
{
    PropertyEnumerator* enumerator = propertyEnumerator();
    if (enumerator) {
        m_holder = holderHash ? enumerator->allocPropertyDataHolder(m_entry, *holderHash)
                              : enumerator->allocPropertyDataHolder(m_entry);
    }
    // Has to come before the test of ChildsInited below: a file is thereby never marked for
    // RefineChilds.
    if (m_entry.isFile())
        m_flags |= ChildsInited;
    if (m_holder && !m_holder->isRefined())
        m_flags |= RefineData;
    if (!(m_flags & ChildsInited))
        m_flags |= RefineChilds;
    // Under another sort column the holder is invalidated for that column and marked to be
    // refined; only column 0 goes through the model's initItem().
    if (m_model && m_model->propertySortIndex() != 0)
        refresh();
    else
        init();
}

// Frees the whole subtree but does not take the item out of its parent's list: call removeChild()
// on the parent first, or a dangling pointer stays there.
ModelItem::~ModelItem()
{
    for (ModelItem* child : qAsConst(m_children)) {
        // Cut loose first, so that nothing run from the child's destructor can climb into this
        // half-destroyed item.
        child->m_parent = nullptr;
        delete child;
    }
    // The index holds plain pointers and must forget this one before the memory goes.
    if (m_indexed) {
        if (ModelPrivate* d = modelPrivate())
            d->unindexItem(this);
    }
    if (m_holder) {
        // Holders go back to the enumerator that allocated them, which therefore has to outlive
        // the items.
        if (PropertyEnumerator* enumerator = propertyEnumerator())
            enumerator->releasePropertyDataHolder(m_holder);
    }
}

ModelPrivate* ModelItem::modelPrivate() const
{
    return m_model ? ModelPrivate::get(m_model) : nullptr;
}

void ModelItem::init()
{
    if (ModelPrivate* d = modelPrivate())
        d->initItem(this);
}

ModelItem* ModelItem::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

// A linear search among the siblings, so costly in large folders. The root gives 0, an item its
// parent does not list gives -1.
int ModelItem::row() const
{
    if (!m_parent)
        return 0;
    return m_parent->m_children.indexOf(const_cast<ModelItem*>(this));
}

// Neither sets the item's parent nor checks the sort order; a null item or a row out of range is
// ignored.
void ModelItem::insertChild(int row, ModelItem* item)
{
    if (!item || row < 0 || row > m_children.size())
        return;
    m_children.insert(row, item);
    childrenChanged();
    if (!(m_flags & NodeChilds) && !item->entry().isFile())
        m_flags |= NodeChilds;
    if (m_indexed)
        item->setIndexed(true);
}

// Unlike insertChild(), checks neither the row nor the items: the row must lie within 0 and the
// child count, and no item may be null.
void ModelItem::insertChildren(int row, const ChildList& items)
{
    if (items.isEmpty())
        return;
    if (m_children.isEmpty()) {
        m_children = items;
    } else {
        // Opens the gap at once, so the later children move a single time: X and Y at row 1 of A,
        // B, C give A, X, Y, B, C.
        m_children.insert(row, items.size(), nullptr);
        std::copy(items.begin(), items.end(), m_children.begin() + row);
    }
    childrenChanged();
    // The items of a large listing lie scattered: each is loaded a few
    // ahead of its turn.
    constexpr int ahead = 8;
    const int count = items.size();
    for (int n = 0; n < count; ++n) {
        if (n + ahead < count)
            __builtin_prefetch(items.at(n + ahead));
        ModelItem* item = items.at(n);
        if (!(m_flags & NodeChilds) && !item->entry().isFile())
            m_flags |= NodeChilds;
        if (m_indexed)
            item->setIndexed(true);
    }
}

// Takes a first, complete list without visiting its items, so the caller vouches for what
// insertChildren() would find out: the items are marked as indexed already, and folders tells
// whether one of them is not a file.
void ModelItem::adoptChildren(const ChildList& items, const QByteArray& kinds, bool folders)
{
    Q_ASSERT(m_children.isEmpty() && m_indexed);
    m_children = items;
    childrenChanged();
    // Kinds are taken only with one byte for each item; otherwise they are left out.
    if (kinds.size() == items.size())
        m_childKinds = kinds;
    if (folders)
        m_flags |= NodeChilds;
}

// The bits add up: an entry that is both a place and a folder place gets KindPlace and
// KindDropTarget.
quint8 ModelItem::kindOf(const ModelItem* item)
{
    const Entry& e = item->entry();
    quint8 kind = item->isDotDotDir() ? KindDotDot : 0;
    if (e.isPlace())
        kind |= KindPlace;
    if (e.isDir() || e.isDirPlace() || e.isArchiveMountPoint())
        kind |= KindDropTarget;
    return kind;
}

// Does not delete the item; it passes to the caller, with its parent pointer unchanged.
void ModelItem::removeChild(ModelItem* item)
{
    if (m_children.removeAll(item) == 0)
        return;
    childrenChanged();
    if (item && item->m_indexed)
        item->setIndexed(false);
}

void ModelItem::setIndexed(bool indexed)
{
    ModelPrivate* d = modelPrivate();
    // Acts on a change only, as the index is a multi-hash and would take the same item twice.
    if (m_indexed != indexed && d) {
        if (indexed)
            d->indexItem(this);
        else
            d->unindexItem(this);
        m_indexed = indexed;
    }
    // Visited even when this item's own mark was right, since a child's may differ.
    for (ModelItem* child : qAsConst(m_children))
        child->setIndexed(indexed);
}

// Adds the item before its descendants, the same pre-order as findItems(), so find() gives the
// same first match on either way.
void ModelItem::collectFinds(const Entry& entry, QList<ModelItem*>* found) const
{
    if (m_entry == entry)
        found->append(const_cast<ModelItem*>(this));
    for (ModelItem* child : m_children)
        child->collectFinds(entry, found);
}

QList<ModelItem*> ModelItem::finds(const Entry& entry) const
{
    ModelPrivate* d = modelPrivate();
    // The index covers the whole tree, so it can answer for the root only; a search from a lower
    // item walks that subtree.
    if (d && d->root == this && m_indexed)
        return d->findItems(entry);
    QList<ModelItem*> found;
    collectFinds(entry, &found);
    return found;
}

ModelItem* ModelItem::find(const Entry& entry) const
{
    const QList<ModelItem*> found = finds(entry);
    return found.isEmpty() ? nullptr : found.first();
}

bool ModelItem::hasChildItem(const Entry& entry) const
{
    return child(entry) != nullptr;
}

ModelItem* ModelItem::child(const Entry& entry) const
{
    if (m_model && m_model->propertySortIndex() != 0) {
        for (ModelItem* c : m_children) {
            if (c->entry() == entry)
                return c;
        }
        return nullptr;
    }
    // A temporary item that is never listed as a child; this one as its parent lets it be compared
    // like the real children.
    ModelItem probe(entry, m_model, const_cast<ModelItem*>(this));
    const ChildIterator p = lowerBoundChildItem(&probe);
    if (p == m_children.cend())
        return nullptr;
    if ((*p)->entry() == entry)
        return *p;
    // Different entries can have equal keys, so the first hit may be the wrong one. With keys a,
    // b, b, c and b sought, p is row 1, q is row 3, and both rows between are compared.
    const ChildIterator q = upperBoundChildItem(&probe, p);
    for (ChildIterator i = p; i != q; ++i) {
        if ((*i)->entry() == entry)
            return *i;
    }
    return nullptr;
}

// Rows from the root down: row 2 below the root's child at row 0 gives 0, 2. The root gives an
// empty list.
QList<int> ModelItem::exploreIndexPath() const
{
    QList<int> rows;
    for (const ModelItem* item = this; item->m_parent; item = item->m_parent)
        rows.prepend(item->row());
    return rows;
}

// The searches read the sought item's key once, not at every step.
ModelItem::ChildIterator ModelItem::lowerBoundChildItem(const ModelItem* item) const
{
    // Valid only while the children are sorted by this same comparator.
    const ChildItemComparator before(this);
    const ChildItemComparator::Key sought = before.key(const_cast<ModelItem*>(item), false);
    return std::lower_bound(m_children.cbegin(), m_children.cend(), item,
                            [&](ModelItem* child, const ModelItem*) {
                                return before(before.key(child, false), sought);
                            });
}

// A caller that has the lower bound passes it as from, which spares the search the children before
// it.
ModelItem::ChildIterator ModelItem::upperBoundChildItem(const ModelItem* item,
                                                        ChildIterator from) const
{
    const ChildItemComparator before(this);
    const ChildItemComparator::Key sought = before.key(const_cast<ModelItem*>(item), false);
    return std::upper_bound(from, m_children.cend(), item,
                            [&](const ModelItem*, ModelItem* child) {
                                return before(sought, before.key(child, false));
                            });
}

// The row at which to insert the item: d among a, c, e gives 2, and f gives 3. -1 means that there
// is nothing to insert: the item is null or found in its place.
int ModelItem::estimatedChildIndex(const ModelItem* item) const
{
    if (!item)
        return -1;
    const ChildIterator p = lowerBoundChildItem(item);
    if (p != m_children.cend() && *p == item)
        return -1;
    return int(p - m_children.cbegin());
}

// Sorts the whole subtree and sends no signal, so the caller has to announce the changed rows.
void ModelItem::resort()
{
    const int column = m_model ? m_model->propertySortIndex() : 0;
    for (ModelItem* child : qAsConst(m_children)) {
        // The value of the sort column has to be up to date before the keys are read from it
        // below.
        child->refinePropertyAtIndex(column);
        child->resort();
    }
    if (m_children.size() < 2)
        return;
    const ChildItemComparator before(this);
    // Each child's sort value and collator key are read once; the stable
    // sort gives the order of the comparison on the items themselves.
    const std::vector<ChildItemComparator::Key> keys = before.keys(m_children, true);
    // The order points into keys, which must stay alive and unmoved until the rows are written.
    const ChildItemComparator::Order order = before.sorted(keys);
    m_children.detach();
    for (int i = 0; i < m_children.size(); ++i)
        m_children[i] = order[size_t(i)]->item;
    childrenChanged();
}

// A flag is cleared only once its work is done, so repeated calls cost little, and an item without
// holder or model keeps its flags.
void ModelItem::refine()
{
    if ((m_flags & RefineData) && m_holder) {
        m_holder->refineAllProperties(m_entry, propertyEnumerator());
        m_flags &= ~RefineData;
    }
    if ((m_flags & RefineChilds) && m_model) {
        modelPrivate()->refineChildren(this);
        m_flags &= ~RefineChilds;
    }
}

// Differs from refine() in the holder's call only. It clears RefineData too, so a later refine()
// does not read the properties again unless refresh() came between.
void ModelItem::delayedRefine()
{
    if ((m_flags & RefineData) && m_holder) {
        m_holder->delayedRefineAllProperties(m_entry, propertyEnumerator());
        m_flags &= ~RefineData;
    }
    if ((m_flags & RefineChilds) && m_model) {
        modelPrivate()->refineChildren(this);
        m_flags &= ~RefineChilds;
    }
}

void ModelItem::refresh()
{
    if (m_holder)
        m_holder->invalidate(m_model ? m_model->propertySortIndex() : 0, propertyEnumerator());
    // The next refine() or delayedRefine() then reads the properties again.
    m_flags |= RefineData;
}

void ModelItem::refinePropertyAtIndex(int index)
{
    if (m_holder)
        m_holder->refinePropertyAtIndex(index, propertyEnumerator());
}

void ModelItem::updatePresentation()
{
    if (m_holder)
        m_holder->updatePresentation(m_entry);
}

PropertyEnumerator* ModelItem::propertyEnumerator()
{
    ModelPrivate* d = modelPrivate();
    return d ? d->enumerator : nullptr;
}

const PropertyEnumerator* ModelItem::propertyEnumerator() const
{
    ModelPrivate* d = modelPrivate();
    return d ? d->enumerator : nullptr;
}

QVariant ModelItem::data(int role, int column) const
{
    if (!m_model || !m_holder)
        return QVariant();
    // The parent folder's entry has a name of its own, which must not show here.
    if (role == Qt::DisplayRole && column == 0 && isDotDotDir())
        return QStringLiteral("..");
    // Answered from the item's own state, whatever the column.
    if (role == Model::ChildrenListingRole)
        return bool(m_flags & ChildsIniting);
    return m_holder->propertyValueData(m_entry, column, role, propertyEnumerator());
}

// False without a model, a holder or an enumerator; beyond that the holder decides.
bool ModelItem::sortName(QString* name) const
{
    if (!m_model || !m_holder)
        return false;
    const PropertyEnumerator* enumerator = propertyEnumerator();
    return enumerator && m_holder->sortName(m_entry, enumerator, name);
}

QString ModelItem::description() const
{
    return data(Qt::DisplayRole, 0).toString();
}

QVariant ModelItem::headerData(const Model* model, int role, int section)
{
    ModelPrivate* d = model ? ModelPrivate::get(model) : nullptr;
    if (!d || !d->enumerator || section < 0 || section >= d->enumerator->count())
        return QVariant();
    return d->enumerator->propertyNameData(section, role);
}

// Only the table shows a column per property, and none without an enumerator; the other modes have
// exactly one.
int ModelItem::columnCount(const Model* model)
{
    if (!model)
        return 0;
    ModelPrivate* d = ModelPrivate::get(model);
    if (d->mode == Model::TableViewMode)
        return d->enumerator ? d->enumerator->count() : 0;
    return 1;
}

} // namespace Marlin
