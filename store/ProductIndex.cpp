#include "ProductIndex.h"

#include "Records.h"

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

ProductIndex::ProductIndex(const WorkingList &store)
{
    forEachProductPair(store, [this](qint32 number, QByteArrayView food) {
        const QByteArray key = QByteArray::fromRawData(food.data(), food.size());
        auto found = m_vitamins.find(key);
        if (found == m_vitamins.end())
            found = m_vitamins.insert(food.toByteArray(), {});
        found->push_back(number);
    });
    for (std::vector<qint32> &numbers : m_vitamins)
        numbers.shrink_to_fit();
}

const std::vector<qint32> *ProductIndex::vitamins(QByteArrayView food) const
{
    const auto found = m_vitamins.constFind(QByteArray::fromRawData(food.data(), food.size()));
    return found == m_vitamins.cend() ? nullptr : &*found;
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
