#pragma once

#include "marlincore_export.h"
#include "models/hashslots_p.h"

#include <QString>

#include <algorithm>

namespace Marlin {

class PropertyDataHolder;

// The data holders of an enumerator by their entry paths, in open-addressed
// blocks that keep each path's hash beside its holder: a large listing asks
// for a holder per entry, and a node of its own per holder made and freed a
// large part of the fill.
class MARLINCORE_EXPORT PropertyHolderTable
{
public:
    using const_iterator = HashSlots<PropertyDataHolder>::const_iterator;

    // The hash the table keeps of key.
    static uint hashOf(const QString& key);

    int size() const { return int(m_slots.size()); }
    bool contains(const QString& key) const;
    PropertyDataHolder* find(const QString& key) const;
    // The holder of key; when there is none, a new one of that many sets,
    // owned by the caller like every holder of the table.
    PropertyDataHolder* findOrAdd(const QString& key, int propertySetCount);
    // The same with key's hashOf() known.
    PropertyDataHolder* findOrAdd(const QString& key, uint hash, int propertySetCount);
    void remove(PropertyDataHolder* holder);
    // Starts loading the slot where a lookup of key begins.
    void prefetch(const QString& key) const { prefetch(hashOf(key)); }
    void prefetch(uint hash) const { m_slots.prefetch(hash); }
    // Room for count holders in all without growing.
    void reserve(int count) { m_slots.reserve(size_t(std::max(count, 0))); }

    const_iterator begin() const { return m_slots.begin(); }
    const_iterator end() const { return m_slots.end(); }

private:
    HashSlots<PropertyDataHolder> m_slots;
};

} // namespace Marlin
