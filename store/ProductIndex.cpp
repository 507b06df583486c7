#include "ProductIndex.h"

#include "Records.h"

#include <algorithm>

namespace store {

namespace {

// Calls visit(number, food) for every food of every food list (its first
// GetLimit bytes, as Get gives it), in file order: the pairs of the index.
template<typename Visit> void forEachProductPair(const WorkingList &store, Visit visit)
{
    qint32 number = 1;
    for (qsizetype i = 0; i < store.Count(); ++i) {
        if (!isTagLine(store, i, 'f'))
            continue;
        const QByteArrayView foods = i + 1 < store.Count() ? store.line(i + 1) : QByteArrayView();
        forEachFood(foods.first(std::min(foods.size(), WorkingList::GetLimit)),
            [&](QByteArrayView food) { visit(number, food); });
        ++number;
    }
}

} // namespace

quint64 FoodSet::hashOf(QByteArrayView food)
{
    // FNV-1a: foods are short.
    quint64 hash = 14695981039346656037ull;
    for (const char c : food)
        hash = (hash ^ uchar(c)) * 1099511628211ull;
    return hash;
}

size_t FoodSet::slotOf(QByteArrayView food, quint64 hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
        const qint32 number = m_slots[slot];
        if (number < 0)
            return slot;
        const Key &key = m_keys[size_t(number)];
        if (key.hash == hash && keyBytes(key) == food)
            return slot;
    }
}

void FoodSet::grow()
{
    std::vector<qint32> slots(std::max<size_t>(64, m_slots.size() * 2), -1);
    const size_t mask = slots.size() - 1;
    for (size_t number = 0; number < m_keys.size(); ++number) {
        size_t slot = size_t(m_keys[number].hash) & mask;
        while (slots[slot] >= 0)
            slot = (slot + 1) & mask;
        slots[slot] = qint32(number);
    }
    m_slots = std::move(slots);
}

qint32 FoodSet::insert(QByteArrayView food, bool &inserted)
{
    if (2 * (m_keys.size() + 1) > m_slots.size())
        grow();
    const quint64 hash = hashOf(food);
    const size_t slot = slotOf(food, hash);
    inserted = m_slots[slot] < 0;
    if (inserted) {
        m_slots[slot] = qint32(m_keys.size());
        m_keys.push_back({ qint64(m_bytes.size()), food.size(), hash });
        m_bytes.insert(m_bytes.end(), food.begin(), food.end());
    }
    return m_slots[slot];
}

qint32 FoodSet::find(QByteArrayView food) const
{
    return m_slots.empty() ? -1 : m_slots[slotOf(food, hashOf(food))];
}

ProductIndex::ProductIndex(const WorkingList &store)
{
    forEachProductPair(store, [this](qint32 number, QByteArrayView food) {
        bool inserted = false;
        const qint32 id = m_foods.insert(food, inserted);
        if (inserted)
            m_vitamins.emplace_back();
        Numbers &numbers = m_vitamins[size_t(id)];
        for (quint32 rest = quint32(number - numbers.last);; rest >>= 7) {
            if (rest < 0x80) {
                numbers.bytes.push_back(uchar(rest));
                break;
            }
            numbers.bytes.push_back(uchar(rest | 0x80));
        }
        numbers.last = number;
    });
    for (Numbers &numbers : m_vitamins)
        numbers.bytes.shrink_to_fit();
}

std::vector<qint32> ProductIndex::vitamins(QByteArrayView food) const
{
    std::vector<qint32> numbers;
    const qint32 id = m_foods.find(food);
    if (id < 0)
        return numbers;
    qint32 number = 0;
    quint32 difference = 0;
    int shift = 0;
    for (const uchar byte : m_vitamins[size_t(id)].bytes) {
        difference |= quint32(byte & 0x7f) << shift;
        shift += 7;
        if (byte < 0x80) {
            number += qint32(difference);
            numbers.push_back(number);
            difference = 0;
            shift = 0;
        }
    }
    return numbers;
}

WorkingList productIndexLines(const WorkingList &store)
{
    WorkingList lines;
    forEachProductPair(store, [&lines](qint32 number, QByteArrayView food) {
        lines.Add(QByteArray::number(number));
        lines.Add(food);
    });
    return lines;
}

} // namespace store
