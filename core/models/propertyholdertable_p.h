#pragma once

#include "marlincore_export.h"

#include <QString>

#include <iterator>
#include <vector>

namespace Marlin {

class PropertyDataHolder;

// The data holders of an enumerator by their entry paths, in one
// open-addressed block that keeps each path's hash beside its holder: a
// large listing asks for a holder per entry, and a node of its own per
// holder made and freed a large part of the fill. Paths compare only where
// the hashes agree.
class MARLINCORE_EXPORT PropertyHolderTable
{
    struct Slot
    {
        uint hash;
        PropertyDataHolder* holder;
    };

public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PropertyDataHolder*;
        using difference_type = std::ptrdiff_t;
        using pointer = PropertyDataHolder* const*;
        using reference = PropertyDataHolder* const&;

        const_iterator(const Slot* slot, const Slot* end) : m_slot(slot), m_end(end) { skip(); }
        reference operator*() const { return m_slot->holder; }
        const_iterator& operator++()
        {
            ++m_slot;
            skip();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_slot == other.m_slot; }
        bool operator!=(const const_iterator& other) const { return m_slot != other.m_slot; }

    private:
        void skip()
        {
            while (m_slot != m_end && !m_slot->holder)
                ++m_slot;
        }
        const Slot* m_slot;
        const Slot* m_end;
    };

    // The hash the table keeps of key.
    static uint hashOf(const QString& key);

    int size() const { return m_count; }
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
    void prefetch(uint hash) const;
    // Room for count holders in all without a rehash.
    void reserve(int count);

    const_iterator begin() const { return {m_slots.data(), m_slots.data() + m_slots.size()}; }
    const_iterator end() const
    {
        return {m_slots.data() + m_slots.size(), m_slots.data() + m_slots.size()};
    }

private:
    // The slot holding key, or the free slot where it would go.
    size_t lookup(const QString& key, uint hash) const;
    void grow(size_t capacity);

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    int m_count = 0;
};

} // namespace Marlin
