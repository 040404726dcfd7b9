#pragma once

#include "entry.h"

#include <QCollator>
#include <QVariant>

#include <optional>
#include <vector>

namespace Marlin {

class ModelItem;

// Whether one child of an item goes before another: ".." first, places
// before the rest in the place tree's order, then the kind groups, then
// the sort values of the sort column. Built from the parent item each time
// it is needed.
class ChildItemComparator
{
public:
    // What a comparison reads of one child.
    struct Key
    {
        ModelItem* item = nullptr;
        int type = 0;
        bool dotDot = false;
        bool place = false;
        int placeOrder = 0;
        QVariant value;
        // A text value, taken out once: comparisons run many times per key.
        bool isText = false;
        QString text;
        std::optional<QCollatorSortKey> sortKey;
    };

    explicit ChildItemComparator(const ModelItem* parent);

    bool operator()(const ModelItem* a, const ModelItem* b) const;
    // The same over keys read before; with sort keys in locale mode.
    bool operator()(const Key& a, const Key& b) const;
    // Reads what the comparison of item needs, the collator's sort key too
    // when withSortKey and the value is a text.
    Key key(ModelItem* item, bool withSortKey) const;
    std::vector<Key> keys(const QVector<ModelItem*>& items, bool withSortKeys) const;

    static int compareByKind(int a, int b, bool archivesFirst, bool foldersFirst);

    Entry parentEntry;
    int sortOrder = 1;
    int sortIndex = 0;
    bool favoritesByValue = false;
    bool archivesFirst = false;
    bool foldersFirst = true;
    QCollator collator;
    bool localeSorting = false;

private:
    bool valueBefore(const Key& a, const Key& b) const;
};

} // namespace Marlin
