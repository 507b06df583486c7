// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WorkingList.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <vector>

namespace store {

// A set of foods, each numbered from 0 in the order it was first inserted.
// The foods' bytes are kept in the set. A store names a few thousand foods
// millions of times, so a lookup is one cheap hash and, mostly, one compare.
class FoodSet {
public:
    // The food's number; `inserted` tells whether it was new.
    qint32 insert(QByteArrayView food, bool &inserted);
    // The food's number, -1 when it is not in the set.
    qint32 find(QByteArrayView food) const;
    qint32 size() const { return qint32(m_keys.size()); }
    // Food `number`, 0 <= number < size().
    QByteArrayView at(qint32 number) const { return keyBytes(m_keys[size_t(number)]); }

private:
    struct Key {
        qint64 offset;
        qint64 length;
        quint64 hash;
    };
    static quint64 hashOf(QByteArrayView food);
    QByteArrayView keyBytes(const Key &key) const { return QByteArrayView(m_bytes.data() + key.offset, key.length); }
    // The slot of `food` with `hash`: its number there, or -1 where it would go.
    size_t slotOf(QByteArrayView food, quint64 hash) const;
    void grow();

    std::vector<char> m_bytes;
    std::vector<Key> m_keys;
    // Open addressing, a power of two in size, never more than half full.
    std::vector<qint32> m_slots;
};

// The product index: for each food of the store's food lists, the numbers of
// the vitamins whose lists name it, in file order and once per occurrence
// (a food named twice by one vitamin has its number twice). A vitamin's
// number counts the f tag lines from 1; an empty item of a food list is the
// empty food.
class ProductIndex {
public:
    // A store of more lines than this is indexed in parts side by side, up
    // to four.
    static constexpr qsizetype LinesPerPart = qsizetype(1) << 18;

    ProductIndex() = default;
    explicit ProductIndex(const WorkingList &store, qsizetype linesPerPart = LinesPerPart);

    // Indexes the food lists of lines `begin` on as well, numbered after the
    // ones indexed so far: what an add appended to the store it was built
    // over. The foods they name first come after the others in foods().
    void extend(const WorkingList &store, qsizetype begin);
    // Vitamin `number`'s food list was `before` and is now `after` (each at
    // most WorkingList::GetLimit bytes, as the index reads them): its number
    // leaves the foods it no longer names, as often as it left them, and
    // joins the ones it names now. A food named for the first time comes
    // after the others in foods() until reorderFoods.
    void replaceVitamin(qint32 number, QByteArrayView before, QByteArrayView after);
    // Vitamin `number` is gone: its number leaves every food, and every
    // later vitamin's number is one lower. A food only it named keeps an
    // empty list until reorderFoods.
    void removeVitamin(qint32 number);
    // Puts foods() in the order the food lists first name them, as a fresh
    // index would have them, and leaves out the foods no list names any
    // more; foodList(number) gives vitamin `number`'s food list as the index
    // reads it.
    void reorderFoods(const std::function<QByteArrayView(qint32)> &foodList);
    // How many food lists (f tag lines) are indexed.
    qint32 foodLists() const { return m_lists; }

    // The food's vitamin numbers; empty for a food no list names.
    std::vector<qint32> vitamins(QByteArrayView food) const;
    bool isEmpty() const { return m_vitamins.empty(); }
    // The foods, each once, in the order the food lists first name them.
    const FoodSet &foods() const { return m_foods; }

private:
    // A food's numbers never decrease, so each is kept as its difference
    // from the one before, seven bits a byte, the high bit set on all bytes
    // but a number's last: about a byte a number where four would do.
    struct Numbers {
        std::vector<uchar> bytes;
        qint32 last = 0;
        void append(qint32 number);
        // Appends numbers that follow these, kept from 0 on.
        void append(const Numbers &later);
        std::vector<qint32> decoded() const;
        static Numbers of(const std::vector<qint32> &numbers);
    };
    // Indexes the f tag lines among lines [begin, end), the first numbered
    // `number`.
    void add(const WorkingList &store, qsizetype begin, qsizetype end, qint32 number);
    FoodSet m_foods;
    std::vector<Numbers> m_vitamins; // by food number
    qint32 m_lists = 0;
};

// The product index as a list of line pairs, the vitamin number in decimal
// and then the food, in file order: ‘1’, ‘A’, ‘1’, ‘B’, ‘2’, ‘C’ for two records
// with the food lists ‘A;B’ and ‘C’.
WorkingList productIndexLines(const WorkingList &store);

} // namespace store
