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
        int placeOrder = 0;
        bool dotDot = false;
        bool place = false;
        // A text value is taken out once, comparisons run many times per
        // key; value holds any other.
        bool isText = false;
        QString text;
        QVariant value;
        std::optional<QCollatorSortKey> sortKey;
    };
    using Order = std::vector<const Key*>;

    explicit ChildItemComparator(const ModelItem* parent);

    bool operator()(const ModelItem* a, const ModelItem* b) const;
    // The same over keys read before; with sort keys in locale mode.
    bool operator()(const Key& a, const Key& b) const;
    bool operator()(const Key* a, const Key* b) const { return (*this)(*a, *b); }
    // Reads what the comparison of item needs, the collator's sort key too
    // when withSortKey and the value is a text.
    Key key(ModelItem* item, bool withSortKey) const;
    // The keys of items in their order; a large list's sort keys are made
    // on the idle threads of the pool too.
    std::vector<Key> keys(const QVector<ModelItem*>& items, bool withSortKeys) const;
    // The keys in a stable sorted order: equal keys keep their order. A
    // large list of text keys is sorted in parts on the idle threads of the
    // pool and merged; the order is the same.
    Order sorted(const std::vector<Key>& keys) const;

    static int compareByKind(int a, int b, bool archivesFirst, bool foldersFirst);
    // The place of a type's kind group, folders first (0) to files (2);
    // -1 for the kinds that are ordered by their code.
    static int kindRank(int type, bool archivesFirst, bool foldersFirst);
    // A collator set up like collator for the calling thread, kept for its
    // later calls: one is not made to be shared between threads, and making
    // one costs as much as many sort keys.
    const QCollator& threadCollator() const;

    Entry parentEntry;
    int sortOrder = 1;
    int sortIndex = 0;
    bool favoritesByValue = false;
    bool archivesFirst = false;
    bool foldersFirst = true;
    QCollator collator;
    bool localeSorting = false;

    // The collator's sort keys of the text keys, in locale mode; a large
    // list's on the idle threads of the pool too.
    void makeSortKeys(std::vector<Key>& keys) const;

private:
    // What a large list of names sorts by first, read out of the keys in
    // one pass: a comparison reads the keys only where the heads tie.
    struct Head
    {
        quint64 first = 0;
        quint64 second = 0;
        quint32 group = 0;
        quint32 index = 0;
    };
    // False where the heads would not order keys as the comparison does.
    bool makeHeads(const std::vector<Key>& keys, int parts, std::vector<Head>* heads) const;
    bool valueBefore(const Key& a, const Key& b) const;
};

} // namespace Marlin
