// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductIndex.h"

#include "Records.h"

#include <algorithm>
#include <future>
#include <limits>
#include <map>
#include <thread>

namespace store {

namespace {

// Calls visit(number, food) for every food of every food list (its first
// GetLimit bytes, as Get gives it), in file order: the pairs of the index.
// Lines [begin, end) only, numbering from `number`.
template<typename Visit>
void forEachProductPair(
    const WorkingList &store, Visit visit, qsizetype begin = 0, qsizetype end = -1, qint32 number = 1)
{
    if (end < 0)
        end = store.Count();
    for (qsizetype i = begin; i < end; ++i) {
        if (!isTagLine(store, i, FoodTag))
            continue;
        const QByteArrayView foods = i + 1 < store.Count() ? store.line(i + 1) : QByteArrayView();
        forEachFood(foods.first(std::min(foods.size(), WorkingList::GetLimit)),
            [&](QByteArrayView food) { visit(number, food); });
        ++number;
    }
}

// How many f tag lines lines [begin, end) hold.
qint32 foodListsIn(const WorkingList &store, qsizetype begin, qsizetype end)
{
    qint32 lists = 0;
    for (qsizetype i = begin; i < end; ++i)
        lists += isTagLine(store, i, FoodTag) ? 1 : 0;
    return lists;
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

void ProductIndex::Numbers::append(qint32 number)
{
    for (quint32 rest = quint32(number - last);; rest >>= 7) {
        if (rest < 0x80) {
            bytes.push_back(uchar(rest));
            break;
        }
        bytes.push_back(uchar(rest | 0x80));
    }
    last = number;
}

void ProductIndex::Numbers::append(const Numbers &later)
{
    // The later numbers' first difference is from 0, that is its number.
    size_t first = 0;
    quint32 number = 0;
    for (int shift = 0;; shift += 7) {
        const uchar byte = later.bytes[first++];
        number |= quint32(byte & 0x7f) << shift;
        if (byte < 0x80)
            break;
    }
    append(qint32(number));
    bytes.insert(bytes.end(), later.bytes.begin() + qsizetype(first), later.bytes.end());
    last = later.last;
}

void ProductIndex::add(const WorkingList &store, qsizetype begin, qsizetype end, qint32 number)
{
    forEachProductPair(
        store,
        [this](qint32 vitamin, QByteArrayView food) {
            bool inserted = false;
            const qint32 id = m_foods.insert(food, inserted);
            if (inserted)
                m_vitamins.emplace_back();
            m_vitamins[size_t(id)].append(vitamin);
        },
        begin, end, number);
}

ProductIndex::ProductIndex(const WorkingList &store, qsizetype linesPerPart)
{
    // A large store is walked in parts side by side, each part a line range
    // with its own index, joined in file order afterwards.
    const qsizetype parts = std::clamp<qsizetype>(store.Count() / std::max<qsizetype>(linesPerPart, 1), 1,
        std::clamp<qsizetype>(std::thread::hardware_concurrency(), 1, 4));
    if (parts == 1) {
        add(store, 0, store.Count(), 1);
        m_lists = foodListsIn(store, 0, store.Count());
    } else {
        std::vector<std::future<ProductIndex>> built;
        qint32 number = 1;
        for (qsizetype part = 0; part < parts; ++part) {
            const qsizetype begin = store.Count() * part / parts;
            const qsizetype end = store.Count() * (part + 1) / parts;
            built.push_back(std::async(std::launch::async, [&store, begin, end, number] {
                ProductIndex index;
                index.add(store, begin, end, number);
                return index;
            }));
            number += foodListsIn(store, begin, end);
        }
        m_lists = number - 1;
        for (std::future<ProductIndex> &part : built) {
            const ProductIndex index = part.get();
            for (qint32 id = 0; id < index.m_foods.size(); ++id) {
                bool inserted = false;
                const qint32 joined = m_foods.insert(index.m_foods.at(id), inserted);
                if (inserted)
                    m_vitamins.emplace_back();
                m_vitamins[size_t(joined)].append(index.m_vitamins[size_t(id)]);
            }
        }
    }
    for (Numbers &numbers : m_vitamins)
        numbers.bytes.shrink_to_fit();
}

void ProductIndex::extend(const WorkingList &store, qsizetype begin)
{
    add(store, begin, store.Count(), m_lists + 1);
    m_lists += foodListsIn(store, begin, store.Count());
}

std::vector<qint32> ProductIndex::Numbers::decoded() const
{
    std::vector<qint32> numbers;
    qint32 number = 0;
    quint32 difference = 0;
    int shift = 0;
    for (const uchar byte : bytes) {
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

ProductIndex::Numbers ProductIndex::Numbers::of(const std::vector<qint32> &numbers)
{
    Numbers kept;
    for (const qint32 number : numbers)
        kept.append(number);
    kept.bytes.shrink_to_fit();
    return kept;
}

std::vector<qint32> ProductIndex::vitamins(QByteArrayView food) const
{
    const qint32 id = m_foods.find(food);
    return id < 0 ? std::vector<qint32>() : m_vitamins[size_t(id)].decoded();
}

void ProductIndex::replaceVitamin(qint32 number, QByteArrayView before, QByteArrayView after)
{
    // How many more times than before each food now names the vitamin.
    std::map<qint32, int> more;
    forEachFood(before, [&](QByteArrayView food) { --more[m_foods.find(food)]; });
    forEachFood(after, [&](QByteArrayView food) {
        bool inserted = false;
        const qint32 id = m_foods.insert(food, inserted);
        if (inserted)
            m_vitamins.emplace_back();
        ++more[id];
    });
    for (const auto &[id, count] : more) {
        if (id < 0 || count == 0)
            continue;
        std::vector<qint32> numbers = m_vitamins[size_t(id)].decoded();
        const auto from = std::lower_bound(numbers.begin(), numbers.end(), number);
        const auto to = std::upper_bound(from, numbers.end(), number);
        const qsizetype times = std::max<qsizetype>((to - from) + count, 0);
        numbers.insert(numbers.erase(from, to), size_t(times), number);
        m_vitamins[size_t(id)] = Numbers::of(numbers);
    }
}

void ProductIndex::removeVitamin(qint32 number)
{
    for (Numbers &kept : m_vitamins) {
        if (kept.last < number)
            continue;
        // The numbers below `number` stay as they are, and so do the
        // differences between the ones above it: only the bytes of `number`
        // itself go, and the first number above it is kept as its new
        // difference from the last one below.
        std::vector<uchar> &bytes = kept.bytes;
        qint32 value = 0;
        qint32 below = 0;
        size_t from = 0;
        bool above = false;
        for (size_t at = 0; at < bytes.size() && !above;) {
            quint32 difference = 0;
            for (int shift = 0;; shift += 7) {
                const uchar byte = bytes[at++];
                difference |= quint32(byte & 0x7f) << shift;
                if (byte < 0x80)
                    break;
            }
            value += qint32(difference);
            if (value < number) {
                below = value;
                from = at;
            } else if (value > number) {
                Numbers first;
                first.append(value - 1 - below);
                bytes.erase(bytes.begin() + qsizetype(from), bytes.begin() + qsizetype(at));
                bytes.insert(bytes.begin() + qsizetype(from), first.bytes.begin(), first.bytes.end());
                --kept.last;
                above = true;
            }
        }
        if (!above) {
            // No number above `number`: the ones equal to it go.
            bytes.resize(from);
            kept.last = below;
        }
    }
    m_lists = std::max(m_lists - 1, 0);
}

void ProductIndex::reorderFoods(const std::function<QByteArrayView(qint32)> &foodList)
{
    // Each food still named, by the first vitamin that names it and where
    // in that vitamin's list it first stands.
    struct Place {
        qint32 vitamin;
        qint32 position;
        qint32 id;
    };
    std::vector<Place> places;
    std::map<qint32, std::vector<qint32>> firstNamedBy;
    for (qint32 id = 0; id < m_foods.size(); ++id) {
        const std::vector<uchar> &bytes = m_vitamins[size_t(id)].bytes;
        if (bytes.empty())
            continue;
        qint32 first = 0;
        for (size_t i = 0, shift = 0; i < bytes.size(); ++i, shift += 7) {
            first |= qint32(bytes[i] & 0x7f) << shift;
            if (bytes[i] < 0x80)
                break;
        }
        firstNamedBy[first].push_back(id);
    }
    for (const auto &[vitamin, ids] : firstNamedBy) {
        const size_t begin = places.size();
        for (const qint32 id : ids)
            places.push_back({ vitamin, std::numeric_limits<qint32>::max(), id });
        qint32 position = 0;
        forEachFood(foodList(vitamin), [&](QByteArrayView food) {
            const qint32 id = m_foods.find(food);
            for (size_t p = begin; p < places.size(); ++p) {
                if (places[p].id == id && places[p].position > position)
                    places[p].position = position;
            }
            ++position;
        });
    }
    std::stable_sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        return a.vitamin != b.vitamin ? a.vitamin < b.vitamin : a.position < b.position;
    });
    FoodSet foods;
    std::vector<Numbers> vitamins;
    vitamins.reserve(places.size());
    for (const Place &place : places) {
        bool inserted = false;
        foods.insert(m_foods.at(place.id), inserted);
        vitamins.push_back(std::move(m_vitamins[size_t(place.id)]));
    }
    m_foods = std::move(foods);
    m_vitamins = std::move(vitamins);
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
