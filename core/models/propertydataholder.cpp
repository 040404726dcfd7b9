/*
 * Keeps the property sets of one entry and brings them to the state a reader asks for. A set has a
 * prepared and a refined mark, and preparePropertySet() joins them: it makes a missing set,
 * prepares it unless marked, and refines it on the spot when the refined mark was set beforehand.
 * The other path, delayedRefineAllProperties(), prepares here and leaves the refining to the
 * enumerator's worker, which reports back through setRefined(). Clearing the marks starts a new
 * generation, which voids the reports of older requests.
 */
#include "models/propertydataholder.h"

#include "entry.h"
#include "models/entrybasepropertyset.h"
#include "models/entrypropertyset.h"
#include "models/propertyenumerator.h"
#include "wrenicon.h"

#include <QIcon>
#include <QMap>

#include <algorithm>
#include <iterator>

namespace Marlin {

namespace {

// refinedSets packs two values: with 8 sets the low 8 bits are the refined marks and the rest
// counts generations, so 0x305 is generation 3 with sets 0 and 2 refined.
constexpr int generationShift = PropertyDataHolder::maxPropertySets;
constexpr quint64 setMask = (quint64(1) << PropertyDataHolder::maxPropertySets) - 1;

QIcon toIcon(const QVariant& value)
{
    if (value.userType() == QMetaType::QIcon)
        return value.value<QIcon>();
    if (value.canConvert<QIcon>())
        return value.value<QIcon>();
    return QIcon();
}

} // namespace

PropertySetSlots::PropertySetSlots(int count)
    : m_count(count)
{
    std::fill(std::begin(m_sets), std::end(m_sets), nullptr);
}

int PropertySetSlots::indexOf(const EntryPropertySet* set) const
{
    for (int i = 0; i < m_count; ++i) {
        if (m_sets[i] == set)
            return i;
    }
    return -1;
}

PropertySetSlots::operator QVector<EntryPropertySet*>() const
{
    return QVector<EntryPropertySet*>(begin(), end());
}

PropertyDataHolder::PropertyDataHolder(int propertySetCount)
    : propertySets(qBound(0, propertySetCount, maxPropertySets))
    , preparedSets(0)
    , refinedSets(0)
    , referenceCount(0)
{
}

PropertyDataHolder::~PropertyDataHolder()
{
    // Queued requests and collected updates hold raw pointers to this holder and its sets, so they
    // go before the sets are deleted.
    PropertyEnumerator::removeSelfRequestsForAllEnumerators(this);
    PropertyEnumerator::removeSelfUpdatesForAllEnumerators(this);
    qDeleteAll(propertySets);
}

void PropertyDataHolder::incrementReferenceCount()
{
    referenceCount.fetch_add(1);
}

bool PropertyDataHolder::decrementReferenceCount()
{
    // fetch_sub() returns the count before the subtraction, so 1 means the last reference went.
    // The set objects stay for the next taker, but without marks they are prepared afresh.
    if (referenceCount.fetch_sub(1) == 1) {
        resetMarks(0);
        m_listedSets = 0;
        return false;
    }
    return true;
}

void PropertyDataHolder::setListedAttributes(const EntryAttributes& attributes)
{
    m_listed = attributes;
    // With set 0 prepared already, 0xFE remains: just the unprepared sets may read the attributes.
    m_listedSets = attributes.isValid() ? quint8(~preparedSets.load() & setMask) : 0;
}

bool PropertyDataHolder::wantsListedAttributes() const
{
    const int count = propertySets.size();
    const quint64 all = (quint64(1) << count) - 1;
    return (preparedSets.load() & all) != all;
}

void PropertyDataHolder::prepare(EntryPropertySet* s, int set, const Entry& entry)
{
    const quint8 bit = quint8(1u << set);
    if (!(m_listedSets & bit)) {
        s->prepareData(entry);
        return;
    }
    // The bit goes before the read, so the listed attributes serve one preparation of the set.
    m_listedSets &= quint8(~bit);
    const EntryAttributes::Scope scope(entry, m_listed);
    s->prepareData(entry);
}

int PropertyDataHolder::references() const
{
    return referenceCount.load();
}

void PropertyDataHolder::resetMarks(quint64 refined)
{
    preparedSets.store(0);
    quint64 old = refinedSets.load();
    quint64 next;
    do {
        // A failed exchange reloads old and next is worked out again from it, so the generation
        // rises by one from the current value. 0x305 becomes 0x400 for refined 0, and 0x4FF for
        // setMask.
        next = (((old >> generationShift) + 1) << generationShift) | (refined & setMask);
    } while (!refinedSets.compare_exchange_weak(old, next));
}

quint64 PropertyDataHolder::generation() const
{
    return refinedSets.load() >> generationShift;
}

bool PropertyDataHolder::setRefined(quint64 setBits, quint64 generation)
{
    quint64 old = refinedSets.load();
    do {
        // A request queued in generation 3 finds 4 here once the marks were cleared, and must not
        // mark the newer data refined. The test is repeated on each retry, as the clearing may
        // fall between load and exchange.
        if ((old >> generationShift) != generation)
            return false;
    } while (!refinedSets.compare_exchange_weak(old, old | (setBits & setMask)));
    return true;
}

bool PropertyDataHolder::isRefined() const
{
    const int count = propertySets.size();
    if (count == 0)
        return true;
    // Three sets give 0b111; the mask also keeps the generation bits out of the comparison.
    const quint64 wanted = (quint64(1) << count) - 1;
    return (refinedSets.load() & wanted) == wanted;
}

bool PropertyDataHolder::isPrepared(int set) const
{
    return testBit(&preparedSets, set);
}

bool PropertyDataHolder::isSetRefined(int set) const
{
    return testBit(&refinedSets, set);
}

void PropertyDataHolder::setBit(std::atomic<quint64>* bits, int bit)
{
    quint64 old = bits->load();
    // compare_exchange_weak() writes the current value into old when it fails, so the retry keeps
    // bits another thread changed.
    while (!bits->compare_exchange_weak(old, old | (quint64(1) << bit))) {
    }
}

void PropertyDataHolder::clearBit(std::atomic<quint64>* bits, int bit)
{
    quint64 old = bits->load();
    while (!bits->compare_exchange_weak(old, old & ~(quint64(1) << bit))) {
    }
}

bool PropertyDataHolder::testBit(const std::atomic<quint64>* bits, int bit)
{
    return bits->load() & (quint64(1) << bit);
}

void PropertyDataHolder::refinePropertyAtIndex(int column, const PropertyEnumerator* enumerator)
{
    if (column == 0 || !enumerator)
        return;
    int set = -1;
    if (enumerator->indexInPropertySet(column, &set) == -1)
        return;
    if (set < 0 || set >= propertySets.size())
        return;
    if (testBit(&refinedSets, set))
        return;
    // Refined but not prepared is the order to refine at once: the next preparePropertySet()
    // prepares and refines in one go. A set already refined has returned above and keeps its
    // values.
    clearBit(&preparedSets, set);
    setBit(&refinedSets, set);
    if (set == 0)
        EntryBasePropertySet::nameMayChange();
}

void PropertyDataHolder::invalidate(int column, const PropertyEnumerator* enumerator)
{
    // The marks must go first: refinePropertyAtIndex() leaves a set alone that is still marked
    // refined.
    resetMarks(0);
    m_listedSets = 0;
    EntryBasePropertySet::nameMayChange();
    refinePropertyAtIndex(column, enumerator);
}

void PropertyDataHolder::updatePresentation(const Entry& entry)
{
    for (int i = 0; i < propertySets.size(); ++i) {
        if (EntryPropertySet* set = propertySets.at(i))
            set->updatePresentation(entry, testBit(&refinedSets, i));
    }
}

EntryPropertySet* PropertyDataHolder::preparePropertySet(const Entry& entry, int set,
                                                         const PropertyEnumerator* enumerator)
{
    if (set < 0 || set >= propertySets.size())
        return nullptr;
    EntryPropertySet* s = propertySets.at(set);
    if (!s) {
        if (!enumerator)
            return nullptr;
        s = enumerator->createPropertySet(set);
        if (!s)
            return nullptr;
        propertySets[set] = s;
    }
    if (testBit(&preparedSets, set))
        return s;
    prepare(s, set, entry);
    setBit(&preparedSets, set);
    // The mark stands here if refinePropertyAtIndex() or refineAllProperties() set it in advance;
    // otherwise the set stays merely prepared until it is refined later.
    if (testBit(&refinedSets, set) && s->canRefineData(entry))
        s->refineData(entry);
    return s;
}

bool PropertyDataHolder::prepareNewBaseSet(const Entry& entry,
                                           const PropertyEnumerator* enumerator)
{
    // A set kept from an earlier taker had its marks reset as it was let go
    // and is prepared again as a new one: a folder entered again finds the
    // holders of its rows so while they are kept.
    if (propertySets.size() == 0 || testBit(&preparedSets, 0) || testBit(&refinedSets, 0))
        return false;
    return preparePropertySet(entry, 0, enumerator) != nullptr;
}

void PropertyDataHolder::refineAllProperties(const Entry& entry, PropertyEnumerator* enumerator)
{
    // The refined marks are set for sets not made yet as well, so one made later is refined in its
    // first preparePropertySet(). Set 0 is made now; the others are redone if they exist.
    resetMarks(setMask);
    preparePropertySet(entry, 0, enumerator);
    for (int i = 0; i < propertySets.size(); ++i) {
        if (propertySets.at(i))
            preparePropertySet(entry, i, enumerator);
    }
}

void PropertyDataHolder::delayedRefineAllProperties(const Entry& entry,
                                                    PropertyEnumerator* enumerator)
{
    if (!enumerator)
        return;
    QVector<EntryPropertySet*> sets;
    for (int i = 0; i < propertySets.size(); ++i) {
        if (testBit(&refinedSets, i))
            continue;
        EntryPropertySet* s = propertySets.at(i);
        if (!s) {
            s = enumerator->createPropertySet(i);
            if (!s)
                continue;
            propertySets[i] = s;
        }
        // The set is prepared on this thread before it is queued; its refined mark waits for the
        // worker.
        if (!testBit(&preparedSets, i)) {
            prepare(s, i, entry);
            setBit(&preparedSets, i);
        }
        sets.append(s);
    }
    if (!sets.isEmpty())
        enumerator->updatePropertySets(sets, this, entry);
}

bool PropertyDataHolder::sortName(const Entry& entry, const PropertyEnumerator* enumerator,
                                  QString* name)
{
    // Set 0 is always the base set.
    const auto* s = static_cast<const EntryBasePropertySet*>(preparePropertySet(entry, 0, enumerator));
    if (!s)
        return false;
    *name = s->sortName(entry);
    return true;
}

QVariant PropertyDataHolder::propertyValueData(const Entry& entry, int column, int role,
                                               const PropertyEnumerator* enumerator)
{
    if (!enumerator)
        return QVariant();
    int set = -1;
    const int index = enumerator->indexInPropertySet(column, &set);
    if (index == -1)
        return QVariant();
    EntryPropertySet* s = preparePropertySet(entry, set, enumerator);
    if (!s)
        return QVariant();
    QVariant value = s->propertyData(entry, index, role);
    if (column != 0 || role != Qt::DecorationRole)
        return value;

    // Emblems come from whole sets, so those that provide them have to be made and prepared before
    // emblems() reads the slots; it passes over empty ones.
    const QVector<int> providing = enumerator->propertySetsProvidingEmblems();
    for (int i : providing)
        preparePropertySet(entry, i, enumerator);
    const QStringList names = enumerator->emblems(entry, propertySets);
    static const Qt::Corner corners[] = {Qt::BottomLeftCorner, Qt::BottomRightCorner,
                                         Qt::TopRightCorner, Qt::TopLeftCorner};
    QMap<Qt::Corner, QString> map;
    for (int i = 0; i < names.size() && i < 4; ++i)
        map.insert(corners[i], names.at(i));
    return QVariant::fromValue(WrenIcon::withEmblems(toIcon(value), map));
}

} // namespace Marlin
