#pragma once

#include "entryattributes.h"
#include "marlincore_export.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>

namespace Marlin {

class Entry;
class EntryPropertySet;
class PropertyEnumerator;

// The set objects of a holder, kept in the holder itself: a listing makes a
// holder per entry, and a list block of their own was one more allocation
// to make, free and reach on every row.
class MARLINCORE_EXPORT PropertySetSlots
{
public:
    static constexpr int capacity = 8;

    explicit PropertySetSlots(int count);

    int size() const { return m_count; }
    EntryPropertySet* at(int i) const { return m_sets[i]; }
    EntryPropertySet*& operator[](int i) { return m_sets[i]; }
    int indexOf(const EntryPropertySet* set) const;
    EntryPropertySet* const* begin() const { return m_sets; }
    EntryPropertySet* const* end() const { return m_sets + m_count; }
    // For the callers that take a list.
    operator QVector<EntryPropertySet*>() const;

private:
    EntryPropertySet* m_sets[capacity];
    int m_count;
};

// The property values of one entry path, shared by every model item that
// shows the path: one set object per property set, made on first use, and
// which sets are prepared and refined. Lives on the enumerator's thread;
// the worker refines the sets of a queued request and marks them refined.
class MARLINCORE_EXPORT PropertyDataHolder
{
public:
    // A holder never has more sets than this.
    static constexpr int maxPropertySets = PropertySetSlots::capacity;

    explicit PropertyDataHolder(int propertySetCount);
    ~PropertyDataHolder();

    void incrementReferenceCount();
    // False when that was the last reference: then nothing is prepared or
    // refined any more.
    bool decrementReferenceCount();
    int references() const;

    bool isRefined() const;
    bool isPrepared(int set) const;
    bool isSetRefined(int set) const;

    static void setBit(std::atomic<quint64>* bits, int bit);
    static void clearBit(std::atomic<quint64>* bits, int bit);
    static bool testBit(const std::atomic<quint64>* bits, int bit);

    // Marks the set of column to be prepared again and refined at once.
    void refinePropertyAtIndex(int column, const PropertyEnumerator* enumerator);
    // Forgets everything prepared and refined, then marks column's set.
    void invalidate(int column, const PropertyEnumerator* enumerator);
    void updatePresentation(const Entry& entry);
    EntryPropertySet* preparePropertySet(const Entry& entry, int set,
                                         const PropertyEnumerator* enumerator);
    // Makes and prepares the base set (set 0) when it is not prepared yet
    // and not to be refined at once; whether it did. For preparation on
    // other threads under an EntryBasePropertySet::StandIn.
    bool prepareNewBaseSet(const Entry& entry, const PropertyEnumerator* enumerator);
    void refineAllProperties(const Entry& entry, PropertyEnumerator* enumerator);
    // Queues the sets not yet refined for the enumerator's worker.
    void delayedRefineAllProperties(const Entry& entry, PropertyEnumerator* enumerator);
    QVariant propertyValueData(const Entry& entry, int column, int role,
                               const PropertyEnumerator* enumerator);
    // Column 0's sort value, as EntryBasePropertySet::sortName() gives it;
    // false when there is none.
    bool sortName(const Entry& entry, const PropertyEnumerator* enumerator, QString* name);

    // The attributes a listing read of the entry: each set's first
    // preparation after it reads them instead of the file system; any
    // later one, and any after an invalidation, reads the file system.
    void setListedAttributes(const EntryAttributes& attributes);
    // Whether some set is not prepared, so that listed attributes would
    // be read.
    bool wantsListedAttributes() const;

    // Counts the clears of all marks; a request queued under an older
    // generation marks nothing when it ends.
    quint64 generation() const;
    // Called by the worker when the sets of setBits are refined: marks
    // them unless the holder was cleared since generation; whether it did.
    bool setRefined(quint64 setBits, quint64 generation);

    PropertySetSlots propertySets;
    std::atomic<quint64> preparedSets;
    // Bits 0 to 7: the refined sets; the bits above hold the generation.
    std::atomic<quint64> refinedSets;
    std::atomic<int> referenceCount;

private:
    PropertyDataHolder(const PropertyDataHolder&) = delete;
    PropertyDataHolder& operator=(const PropertyDataHolder&) = delete;

    // Clears the prepared marks, sets the refined marks to refined and
    // starts a new generation.
    void resetMarks(quint64 refined);
    // s->prepareData(entry), with the listed attributes for a set that
    // has not read them yet.
    void prepare(EntryPropertySet* s, int set, const Entry& entry);

    friend class PropertyEnumerator;
    friend class PropertyEnumeratorPrivate;
    friend class PropertyHolderTable;
    // The enumerator's bookkeeping: the key of the holder map, and the
    // place in the list of idle holders, so that eviction needs no search.
    QString m_key;
    PropertyDataHolder* m_idlePrevious = nullptr;
    PropertyDataHolder* m_idleNext = nullptr;
    bool m_idle = false;
    // The sets that may still read m_listed: written during a listing's
    // fill, on the pool's threads too, and read on the GUI thread after.
    quint8 m_listedSets = 0;
    EntryAttributes m_listed;
};

} // namespace Marlin
