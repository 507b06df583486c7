#pragma once

#include "WorkingList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <vector>

namespace store {

// The product index: for each food of the store's food lists, the numbers of
// the vitamins whose lists name it, in file order and once per occurrence
// (a food named twice by one vitamin has its number twice). A vitamin's
// number counts the f tag lines from 1; an empty item of a food list is the
// empty food.
class ProductIndex {
public:
    ProductIndex() = default;
    explicit ProductIndex(const WorkingList &store);

    // The food's vitamin numbers; null for a food no list names.
    const std::vector<qint32> *vitamins(QByteArrayView food) const;
    bool isEmpty() const { return m_vitamins.isEmpty(); }

private:
    QHash<QByteArray, std::vector<qint32>> m_vitamins;
};

// The product index as a list of line pairs, the vitamin number in decimal
// and then the food, in file order: ‘1’, ‘A’, ‘1’, ‘B’, ‘2’, ‘C’ for two records
// with the food lists ‘A;B’ and ‘C’.
WorkingList productIndexLines(const WorkingList &store);

} // namespace store
