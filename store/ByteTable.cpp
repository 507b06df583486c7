// SPDX-License-Identifier: GPL-3.0-or-later
// The interned strings of the search index.
#include "SearchIndex.h"

#include "SearchWords.h"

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

void ByteTable::reserve(size_t count, size_t bytes)
{
    m_bytes.reserve(bytes);
    m_starts.reserve(count + 1);
    m_reserved = std::max(m_reserved, count);
    size_t slots = 64;
    while (slots * 3 < count * 4 + 4)
        slots *= 2;
    if (slots > m_slots.size())
        grow(slots);
}

void ByteTable::squeeze()
{
    m_bytes.shrink_to_fit();
    m_starts.shrink_to_fit();
    m_reserved = size();
    size_t slots = 64;
    while (slots * 3 < size_t(size()) * 4 + 4)
        slots *= 2;
    if (slots < m_slots.size())
        grow(slots);
}

qint64 ByteTable::memoryBytes() const
{
    return qint64(m_bytes.capacity() + m_starts.capacity() * sizeof(quint64) + m_slots.capacity() * sizeof(Slot));
}

} // namespace store
