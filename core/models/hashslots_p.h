#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace Marlin {

// Pointers by a 32-bit hash, in open-addressed blocks that keep each hash
// beside its pointer, so that values compare only where the hashes agree.
// The blocks are shards by the hash, each at most half full and growing on
// its own: a table of a million grows a few thousand slots at a time, where
// one block would copy them all in one step of the event loop.
template <typename T>
class HashSlots
{
public:
    struct Slot
    {
        uint hash;
        T* value;
    };

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T* const&;

        const_iterator(const HashSlots* table, size_t shard, size_t slot)
            : m_table(table), m_shard(shard), m_slot(slot)
        {
            skip();
        }
        reference operator*() const { return m_table->m_shards[m_shard].slots[m_slot].value; }
        const_iterator& operator++()
        {
            ++m_slot;
            skip();
            return *this;
        }
        bool operator==(const const_iterator& other) const
        {
            return m_shard == other.m_shard && m_slot == other.m_slot;
        }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        void skip()
        {
            while (m_shard < shardCount) {
                const std::vector<Slot>& slots = m_table->m_shards[m_shard].slots;
                while (m_slot < slots.size() && !slots[m_slot].value)
                    ++m_slot;
                if (m_slot < slots.size())
                    return;
                ++m_shard;
                m_slot = 0;
            }
        }
        const HashSlots* m_table;
        size_t m_shard;
        size_t m_slot;
    };

    size_t size() const { return m_count; }

    // The slot holding the value of that hash that same(value) accepts,
    // or null.
    template <typename Same>
    const Slot* find(uint hash, Same same) const
    {
        const Shard& shard = shardOf(hash);
        if (shard.slots.empty())
            return nullptr;
        const Slot& slot = shard.slots[shard.probe(hash, same)];
        return slot.value ? &slot : nullptr;
    }
    // The same, or else the free slot where such a value goes, with room
    // made for it: fill() it before the next call.
    template <typename Same>
    Slot& findOrFree(uint hash, Same same)
    {
        Shard& shard = shardOf(hash);
        if ((shard.count + 1) * 2 > shard.slots.size())
            shard.grow(std::max<size_t>(16, shard.slots.size() * 2));
        return shard.slots[shard.probe(hash, same)];
    }
    void fill(Slot& slot, uint hash, T* value)
    {
        slot = {hash, value};
        ++shardOf(hash).count;
        ++m_count;
    }
    // Empties a slot found above.
    void remove(const Slot& found)
    {
        Shard& shard = shardOf(found.hash);
        shard.remove(size_t(&found - shard.slots.data()));
        --m_count;
    }
    // Starts loading the slot where a search for hash begins.
    void prefetch(uint hash) const
    {
        const Shard& shard = shardOf(hash);
        if (!shard.slots.empty())
            __builtin_prefetch(&shard.slots[hash & shard.mask]);
    }
    // Room for count values in all, if the hashes spread evenly.
    void reserve(size_t count)
    {
        const size_t each = count / shardCount + count / (shardCount * 4) + 1;
        for (Shard& shard : m_shards) {
            size_t capacity = std::max<size_t>(16, shard.slots.size());
            while (each * 2 > capacity)
                capacity *= 2;
            if (capacity > shard.slots.size())
                shard.grow(capacity);
        }
    }

    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, shardCount, 0}; }

private:
    static constexpr size_t shardCount = 256;

    struct Shard
    {
        std::vector<Slot> slots;
        size_t mask = 0;
        size_t count = 0;

        template <typename Same>
        size_t probe(uint hash, Same same) const
        {
            for (size_t i = hash & mask;; i = (i + 1) & mask) {
                const Slot& slot = slots[i];
                if (!slot.value || (slot.hash == hash && same(slot.value)))
                    return i;
            }
        }
        void grow(size_t capacity)
        {
            std::vector<Slot> old(capacity, Slot{0, nullptr});
            old.swap(slots);
            mask = capacity - 1;
            for (const Slot& slot : old) {
                if (!slot.value)
                    continue;
                size_t i = slot.hash & mask;
                while (slots[i].value)
                    i = (i + 1) & mask;
                slots[i] = slot;
            }
        }
        // Moves later slots of the probe run back over the gap, so that no
        // search stops early at it.
        void remove(size_t i)
        {
            for (size_t j = (i + 1) & mask; slots[j].value; j = (j + 1) & mask) {
                const size_t home = slots[j].hash & mask;
                const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
                if (between)
                    continue;
                slots[i] = slots[j];
                i = j;
            }
            slots[i] = {0, nullptr};
            --count;
        }
    };

    // The shard from the high bits of the hash mixed, the slot in it from
    // the low ones: a hash whose high bits vary little (names that differ
    // in their last letters) still spreads over the shards.
    static size_t shardIndex(uint hash) { return (hash * 0x9E3779B1u) >> 24; }
    Shard& shardOf(uint hash) { return m_shards[shardIndex(hash)]; }
    const Shard& shardOf(uint hash) const { return m_shards[shardIndex(hash)]; }

    std::array<Shard, shardCount> m_shards;
    size_t m_count = 0;
};

} // namespace Marlin
