/*
 * Decides which of two children of a parent item goes first. The constructor copies the sort
 * settings out of the model, key() reads what one child contributes, and operator() runs its tests
 * in a fixed order until one tells the two apart. A caller with many items can build the keys once
 * with keys() and compare those, while comparing two items directly builds both keys on each call.
 * Settings changed in the model later do not reach a comparator already built.
 */
#include "childitemcomparator_p.h"

#include "core_p.h"
#include "model.h"
#include "modelitem.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QLocale>

namespace Marlin {

ChildItemComparator::ChildItemComparator(const ModelItem* parent)
{
    parentEntry = parent->entry();
    const Model* model = parent->model();
    // Without a model the members keep their defaults from the class definition.
    if (!model)
        return;
    // An order of 0 is taken as 1, the value the member starts with.
    sortOrder = model->sortOrder() == 0 ? 1 : model->sortOrder();
    sortIndex = model->propertySortIndex();
    favoritesByValue =
        model->isPlacesSortingEnabled() && parentEntry == VFS::ptr()->favoritesEntry();
    archivesFirst = model->sortArchivesBeforeFiles();
    foldersFirst = model->sortFoldersBeforeFiles();
    collator.setNumericMode(model->isNumericSortingEnabled());
    localeSorting = model->isLocaleSortingEnabled();
    if (localeSorting)
        collator.setLocale(model->sortLatinLettersFirst() ? QLocale(QStringLiteral("en_US"))
                                                          : QLocale::system());
    else
        collator.setLocale(QLocale::c());
}

// Links count as what they link to, and a group whose flag is off merges with the plain files.
// With foldersFirst a folder ranks 0 against a file link's 2, which gives -1; without it both fold
// to FileType and give 0, so the sort value decides.
int ChildItemComparator::compareByKind(int a, int b, bool archivesFirst, bool foldersFirst)
{
    auto fold = [&](int code) {
        if (code == Entry::FileLinkType)
            code = Entry::FileType;
        else if (code == Entry::DirLinkType)
            code = Entry::DirType;
        else if (code == Entry::ArchiveMountPointLinkType)
            code = Entry::ArchiveMountPointType;
        if (!archivesFirst && code == Entry::ArchiveMountPointType)
            code = Entry::FileType;
        if (!foldersFirst && code == Entry::DirType)
            code = Entry::FileType;
        return code;
    };
    auto rank = [](int code) {
        switch (code) {
        case Entry::DirType:
            return 0;
        case Entry::ArchiveMountPointType:
            return 1;
        case Entry::FileType:
            return 2;
        default:
            return -1;
        }
    };
    a = fold(a);
    b = fold(b);
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != -1 && rb != -1)
        return ra < rb ? -1 : (ra == rb ? 0 : 1);
    if (a == b)
        return 0;
    // At least one type has no rank here, so the larger folded code goes first.
    return a > b ? -1 : 1;
}

ChildItemComparator::Key ChildItemComparator::key(ModelItem* item, bool withSortKey) const
{
    Key k;
    k.item = item;
    const Entry& e = item->entry();
    k.type = e.type();
    k.dotDot = item->isDotDotDir();
    k.place = e.isPlace();
    // Such a key carries no value: operator() settles two places by placeOrder and never reaches
    // valueBefore().
    if (k.place && !favoritesByValue) {
        k.placeOrder = VFS::ptr()->placeBase()->placeOrderIndex(e, parentEntry);
        return k;
    }
    k.value = item->data(256, sortIndex);
    if (k.value.type() == QVariant::String) {
        k.isText = true;
        k.text = k.value.toString();
        if (withSortKey && localeSorting)
            k.sortKey = collator.sortKey(k.text);
    }
    return k;
}

std::vector<ChildItemComparator::Key> ChildItemComparator::keys(const QVector<ModelItem*>& items,
                                                                bool withSortKeys) const
{
    std::vector<Key> out;
    out.reserve(items.size());
    for (ModelItem* item : items)
        out.push_back(key(item, withSortKeys));
    return out;
}

bool ChildItemComparator::operator()(const ModelItem* a, const ModelItem* b) const
{
    return (*this)(key(const_cast<ModelItem*>(a), false), key(const_cast<ModelItem*>(b), false));
}

bool ChildItemComparator::operator()(const Key& a, const Key& b) const
{
    if (a.dotDot != b.dotDot)
        return a.dotDot;
    if (a.place != b.place)
        return a.place;
    if (a.place && !favoritesByValue)
        return a.placeOrder < b.placeOrder;
    if (!a.place) {
        // Kind is tested before the sort order is looked at, so a descending sort still keeps
        // folders ahead of files when foldersFirst is set.
        const int k = compareByKind(a.type, b.type, archivesFirst, foldersFirst);
        if (k != 0)
            return k < 0;
    }
    return valueBefore(a, b);
}

bool ChildItemComparator::valueBefore(const Key& a, const Key& b) const
{
    int c;
    if (a.isText && b.isText) {
        if (a.sortKey && b.sortKey)
            c = a.sortKey->compare(*b.sortKey);
        else
            c = collator.compare(a.text, b.text);
    } else {
        c = compareVariants(a.value, b.value);
    }
    // Equal values must give false both ways round, as a sort predicate requires, so descending
    // tests c > 0 instead of negating the ascending answer.
    if (sortOrder == Model::SortAscending)
        return c < 0;
    if (sortOrder == Model::SortDescending)
        return c > 0;
    return false;
}

} // namespace Marlin
