/*
 * Finds, adds and removes data holders by entry path. Each call hashes the path and then compares
 * the keys or pointers of the holders found under that hash. Nothing here deletes a holder.
 */
#include "models/propertyholdertable_p.h"

#include "models/propertydataholder.h"

#include <QHashFunctions>

namespace Marlin {

// Seeded per process like Qt's own tables: names in a folder cannot be
// chosen to fall on one chain.
uint PropertyHolderTable::hashOf(const QString& key)
{
    return qHash(key, uint(qGlobalQHashSeed()));
}

PropertyDataHolder* PropertyHolderTable::find(const QString& key) const
{
    const auto* slot = m_slots.find(hashOf(key), [&](const PropertyDataHolder* holder) {
        return holder->m_key == key;
    });
    return slot ? slot->value : nullptr;
}

bool PropertyHolderTable::contains(const QString& key) const
{
    return find(key) != nullptr;
}

PropertyDataHolder* PropertyHolderTable::findOrAdd(const QString& key, int propertySetCount)
{
    return findOrAdd(key, hashOf(key), propertySetCount);
}

// hash must equal hashOf(key): find() and remove() compute it afresh and would miss a holder filed
// under another value.
PropertyDataHolder* PropertyHolderTable::findOrAdd(const QString& key, uint hash,
                                                   int propertySetCount)
{
    auto& slot = m_slots.findOrFree(
        hash, [&](const PropertyDataHolder* holder) { return holder->m_key == key; });
    // An empty slot means key has no holder yet. The new holder gets its key because later lookups
    // compare against it.
    if (!slot.value) {
        auto* holder = new PropertyDataHolder(propertySetCount);
        holder->m_key = key;
        m_slots.fill(slot, hash, holder);
    }
    return slot.value;
}

void PropertyHolderTable::remove(PropertyDataHolder* holder)
{
    if (!holder)
        return;
    // Matches the pointer, not the path, so another holder with an equal key stays.
    const auto* slot = m_slots.find(hashOf(holder->m_key),
                                    [&](const PropertyDataHolder* h) { return h == holder; });
    if (slot)
        m_slots.remove(*slot);
}

} // namespace Marlin
