#include "models/propertyholdertable_p.h"

#include "models/propertydataholder.h"

#include <QHashFunctions>

#include <algorithm>

namespace Marlin {

// Seeded per process like Qt's own tables: names in a folder cannot be
// chosen to fall on one chain.
uint PropertyHolderTable::hashOf(const QString& key)
{
    return qHash(key, uint(qGlobalQHashSeed()));
}

size_t PropertyHolderTable::lookup(const QString& key, uint hash) const
{
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const Slot& slot = m_slots[i];
        if (!slot.holder || (slot.hash == hash && slot.holder->m_key == key))
            return i;
    }
}

PropertyDataHolder* PropertyHolderTable::find(const QString& key) const
{
    return m_slots.empty() ? nullptr : m_slots[lookup(key, hashOf(key))].holder;
}

bool PropertyHolderTable::contains(const QString& key) const
{
    return find(key) != nullptr;
}

PropertyDataHolder* PropertyHolderTable::findOrAdd(const QString& key, int propertySetCount)
{
    return findOrAdd(key, hashOf(key), propertySetCount);
}

PropertyDataHolder* PropertyHolderTable::findOrAdd(const QString& key, uint hash,
                                                   int propertySetCount)
{
    // At most half full, so that probes stay short.
    if (size_t(m_count + 1) * 2 > m_slots.size())
        grow(std::max<size_t>(16, m_slots.size() * 2));
    Slot& slot = m_slots[lookup(key, hash)];
    if (!slot.holder) {
        auto* holder = new PropertyDataHolder(propertySetCount);
        holder->m_key = key;
        slot = {hash, holder};
        ++m_count;
    }
    return slot.holder;
}

void PropertyHolderTable::remove(PropertyDataHolder* holder)
{
    if (!holder || m_slots.empty())
        return;
    size_t i = lookup(holder->m_key, hashOf(holder->m_key));
    if (m_slots[i].holder != holder)
        return;
    // Moves later slots of the probe run back over the gap, so that no
    // lookup stops early at it.
    for (size_t j = (i + 1) & m_mask; m_slots[j].holder; j = (j + 1) & m_mask) {
        const size_t home = m_slots[j].hash & m_mask;
        const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (between)
            continue;
        m_slots[i] = m_slots[j];
        i = j;
    }
    m_slots[i] = {0, nullptr};
    --m_count;
}

void PropertyHolderTable::prefetch(uint hash) const
{
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[hash & m_mask]);
}

void PropertyHolderTable::reserve(int count)
{
    size_t capacity = std::max<size_t>(16, m_slots.size());
    while (size_t(count) * 2 > capacity)
        capacity *= 2;
    if (capacity > m_slots.size())
        grow(capacity);
}

void PropertyHolderTable::grow(size_t capacity)
{
    std::vector<Slot> old(capacity, Slot{0, nullptr});
    old.swap(m_slots);
    m_mask = capacity - 1;
    for (const Slot& slot : old) {
        if (!slot.holder)
            continue;
        size_t i = slot.hash & m_mask;
        while (m_slots[i].holder)
            i = (i + 1) & m_mask;
        m_slots[i] = slot;
    }
}

} // namespace Marlin
