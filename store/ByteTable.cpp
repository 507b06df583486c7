// SPDX-License-Identifier: GPL-3.0-or-later
// The interned strings of the search index.
#include "SearchIndex.h"

#include "SearchWords.h"

#include <algorithm>

namespace store {

using namespace searchwords;

// Eight bytes at a time: words are short and hashed by the million.
Q_ALWAYS_INLINE quint64 ByteTable::hashOf(QByteArrayView bytes)
{
    constexpr quint64 Mix = 0xff51afd7ed558ccdull;
    const char *p = bytes.data();
    size_t n = size_t(bytes.size());
    quint64 hash = 0x9E3779B97F4A7C15ull ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * Mix;
        hash ^= hash >> 32;
    }
    if (n > 0) {
        quint64 word = 0;
        std::memcpy(&word, p, n);
        hash = (hash ^ word) * Mix;
    }
    hash ^= hash >> 29;
    hash *= 0xc4ceb9fe1a85ec53ull;
    return hash ^ (hash >> 32);
}

Q_ALWAYS_INLINE bool ByteTable::holds(quint32 id, QByteArrayView bytes) const
{
    const quint64 start = m_starts[id];
    if (m_starts[id + 1] - start != quint64(bytes.size()))
        return false;
    // Most words are shorter than a call to memcmp.
    const char *held = m_bytes.data() + start;
    if (bytes.size() > 16)
        return std::memcmp(held, bytes.data(), size_t(bytes.size())) == 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (held[i] != bytes[i])
            return false;
    }
    return true;
}

void ByteTable::grow(size_t count)
{
    std::vector<Slot> slots(count);
    const size_t mask = slots.size() - 1;
    for (const Slot &old : m_slots) {
        if (!old.id)
            continue;
        size_t slot = old.hash & mask;
        while (slots[slot].id)
            slot = (slot + 1) & mask;
        slots[slot] = old;
    }
    m_slots.swap(slots);
}

qint64 ByteTable::find(QByteArrayView bytes) const
{
    if (m_slots.empty())
        return -1;
    const quint32 hash = quint32(hashOf(bytes));
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask; m_slots[slot].id; slot = (slot + 1) & mask) {
        if (m_slots[slot].hash == hash && holds(m_slots[slot].id - 1, bytes))
            return m_slots[slot].id - 1;
    }
    return -1;
}

quint32 ByteTable::intern(QByteArrayView bytes, bool *added)
{
    // Half full at most, or three quarters within the room reserved.
    if ((size() + 1) * 2 > m_slots.size() && size() + 1 > m_reserved)
        grow(std::max<size_t>(64, m_slots.size() * 2));
    const quint32 hash = quint32(hashOf(bytes));
    const size_t mask = m_slots.size() - 1;
    size_t slot = hash & mask;
    for (; m_slots[slot].id; slot = (slot + 1) & mask) {
        if (m_slots[slot].hash == hash && holds(m_slots[slot].id - 1, bytes)) {
            if (added)
                *added = false;
            return m_slots[slot].id - 1;
        }
    }
    const quint32 id = size();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    m_starts.push_back(m_bytes.size());
    m_slots[slot] = { hash, id + 1 };
    if (added)
        *added = true;
    return id;
}

// Three quarters full at most.
size_t ByteTable::slotsFor(size_t count)
{
    size_t slots = 64;
    while (slots * 3 < count * 4 + 4)
        slots *= 2;
    return slots;
}

void ByteTable::reserve(size_t count, size_t bytes)
{
    m_bytes.reserve(bytes);
    m_starts.reserve(count + 1);
    m_reserved = std::max(m_reserved, count);
    if (const size_t slots = slotsFor(count); slots > m_slots.size())
        grow(slots);
}

void ByteTable::squeeze()
{
    m_bytes.shrink_to_fit();
    m_starts.shrink_to_fit();
    m_reserved = size();
    if (const size_t slots = slotsFor(size()); slots < m_slots.size())
        grow(slots);
}

void ByteTable::resizeFor(size_t count, size_t bytes)
{
    std::vector<char>(bytes).swap(m_bytes);
    std::vector<quint64>(count + 1, 0).swap(m_starts);
    std::vector<Slot>().swap(m_slots);
    m_reserved = count;
}

// Each thread fills the slots of its own run of them with the strings whose
// first slot is there, in order of their ids; a string that would run past
// the end of its thread's slots is placed afterwards, from where a lookup
// starts, as intern places it.
void ByteTable::buildLookup(int threads)
{
    const quint32 count = size();
    // An empty table holds no slots, as one nothing was interned into.
    if (count == 0) {
        std::vector<Slot>().swap(m_slots);
        return;
    }
    const size_t slotCount = slotsFor(count);
    const size_t mask = slotCount - 1;
    std::vector<quint32> hashes(count);
    std::vector<Slot>(slotCount).swap(m_slots);
    const size_t runs = size_t(std::clamp(threads, 1, 64));
    runThreads(runs, [&](size_t t) {
        for (quint32 id = quint32(count * t / runs); id < quint32(count * (t + 1) / runs); ++id)
            hashes[id] = quint32(hashOf(at(id)));
    });
    std::vector<std::vector<quint32>> later(runs);
    runThreads(runs, [&](size_t t) {
        const size_t begin = slotCount * t / runs;
        const size_t end = slotCount * (t + 1) / runs;
        for (quint32 id = 0; id < count; ++id) {
            size_t slot = hashes[id] & mask;
            if (slot < begin || slot >= end)
                continue;
            while (slot < end && m_slots[slot].id)
                ++slot;
            if (slot == end)
                later[t].push_back(id);
            else
                m_slots[slot] = { hashes[id], id + 1 };
        }
    });
    for (const std::vector<quint32> &ids : later) {
        for (const quint32 id : ids) {
            size_t slot = hashes[id] & mask;
            while (m_slots[slot].id)
                slot = (slot + 1) & mask;
            m_slots[slot] = { hashes[id], id + 1 };
        }
    }
}

qint64 ByteTable::memoryBytes() const
{
    return qint64(m_bytes.capacity() + m_starts.capacity() * sizeof(quint64) + m_slots.capacity() * sizeof(Slot));
}

} // namespace store
