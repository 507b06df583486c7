// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cp1251.h"
#include "ProductIndex.h"
#include "StoreFixture.h"

#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

QByteArray cp(const QString &text)
{
    return store::cp1251::encode(text);
}

// A store of food lists alone, one f tag line each, numbered from 1.
store::WorkingList foodLists(const QStringList &lists)
{
    store::WorkingList store;
    for (qsizetype i = 0; i < lists.size(); ++i) {
        store.Add("f" + QByteArray::number(i + 1));
        store.Add(cp(lists[i]));
    }
    return store;
}

// The index's foods in its order, each with its vitamins.
QList<QPair<QByteArray, QList<qint32>>> contentOf(const store::ProductIndex &index)
{
    QList<QPair<QByteArray, QList<qint32>>> content;
    for (qint32 food = 0; food < index.foods().size(); ++food) {
        const std::vector<qint32> numbers = index.vitamins(index.foods().at(food));
        content.append({ index.foods().at(food).toByteArray(), QList<qint32>(numbers.begin(), numbers.end()) });
    }
    return content;
}

} // namespace

class tst_ProductIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void foodSetNumbersInFirstInsertOrder();
    void vitaminsOfAFood_data();
    void vitaminsOfAFood();
    void changedIndexMatchesAFreshOne_data();
    void changedIndexMatchesAFreshOne();
};

// Enough foods that the table grows many times and probes past full slots.
void tst_ProductIndex::foodSetNumbersInFirstInsertOrder()
{
    store::FoodSet set;
    QList<QByteArray> foods { QByteArray(), "a", "A", "a " };
    for (int i = 0; i < 5000; ++i)
        foods.append("food " + QByteArray::number(i));
    for (int round = 0; round < 2; ++round) {
        for (qsizetype i = 0; i < foods.size(); ++i) {
            bool inserted = false;
            QCOMPARE(set.insert(foods[i], inserted), qint32(i));
            QCOMPARE(inserted, round == 0);
        }
    }
    QCOMPARE(set.size(), qint32(foods.size()));
    for (qsizetype i = 0; i < foods.size(); ++i) {
        QCOMPARE(set.find(foods[i]), qint32(i));
        QCOMPARE(set.at(qint32(i)), QByteArrayView(foods[i]));
    }
    QCOMPARE(set.find("food 5000"), -1);
    QCOMPARE(store::FoodSet().find("a"), -1);
}

void tst_ProductIndex::vitaminsOfAFood_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QString>("food");
    QTest::addColumn<QList<qint32>>("vitamins");

    const QByteArray three = cp(u"a1\r\nA\r\nf1\r\nморковь;печень\r\na2\r\nB\r\nf2\r\nпечень;молоко\r\n"
                                u"a3\r\nC\r\nf3\r\nмолоко;печень\r\n"_s);
    QTest::newRow("in every list") << three << u"печень"_s << QList<qint32> { 1, 2, 3 };
    QTest::newRow("in the first list") << three << u"морковь"_s << QList<qint32> { 1 };
    QTest::newRow("letter case counts") << three << u"Печень"_s << QList<qint32>();
    QTest::newRow("named twice by one") << cp(u"f1\r\nмолоко;сыр;молоко\r\nf2\r\nсыр\r\n"_s) << u"молоко"_s
                                        << QList<qint32> { 1, 1 };
    // Numbers far apart: differences of one, two and three bytes.
    QByteArray spread;
    for (int vitamin = 1; vitamin <= 20300; ++vitamin) {
        const bool named = vitamin == 1 || vitamin == 200 || vitamin == 20300;
        spread += "f" + QByteArray::number(vitamin) + "\r\n" + (named ? "B;A;B" : "A") + "\r\n";
    }
    QTest::newRow("far apart") << spread << u"B"_s << QList<qint32> { 1, 1, 200, 200, 20300, 20300 };
    // Gaps at the edges of a byte's seven bits and of two bytes' fourteen:
    // 127, 128, 129, 16383 and 16384 record numbers.
    const QList<qint32> edges { 1, 128, 256, 385, 16768, 33152 };
    QByteArray gaps;
    for (qint32 vitamin = 1; vitamin <= edges.back(); ++vitamin)
        gaps += "f" + QByteArray::number(vitamin) + "\r\n" + (edges.contains(vitamin) ? "A;B" : "A") + "\r\n";
    QTest::newRow("gaps of 127, 128, 129, 16383, 16384") << gaps << u"B"_s << edges;
    QTest::newRow("empty item") << QByteArray("f1\r\nA;\r\nf2\r\n\r\n") << QString() << QList<qint32> { 1, 2 };
    QTest::newRow("leading space kept") << QByteArray("f1\r\nA; B\r\n") << u"B"_s << QList<qint32>();
    // The vitamin number counts f tag lines, not records.
    QTest::newRow("record without foods")
        << QByteArray("a1\r\nX\r\na2\r\nY\r\nf2\r\nB\r\n") << u"B"_s << QList<qint32> { 1 };
    QTest::newRow("past the first 4096 bytes")
        << QByteArray("f1\r\n" + QByteArray(4095, 'x') + ";B\r\n") << u"B"_s << QList<qint32>();
}

void tst_ProductIndex::vitaminsOfAFood()
{
    QFETCH(QByteArray, store);
    QFETCH(QString, food);
    QFETCH(QList<qint32>, vitamins);
    StoreFolder folder;
    writeFile(u"vit1"_s, store);
    store::WorkingList list;
    list.LoadFromFile(u"vit1"_s);

    // Whole, and in parts of a few lines each, joined.
    for (const qsizetype linesPerPart : { store::ProductIndex::LinesPerPart, qsizetype(3) }) {
        const store::ProductIndex index(list, linesPerPart);
        const std::vector<qint32> found = index.vitamins(cp(food));
        QCOMPARE(QList<qint32>(found.begin(), found.end()), vitamins);
    }
}

void tst_ProductIndex::changedIndexMatchesAFreshOne_data()
{
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<qint32>("vitamin");
    // The vitamin's new food list; none for a vitamin removed.
    QTest::addColumn<std::optional<QString>>("now");

    const QStringList three = { u"морковь;печень"_s, u"печень;молоко"_s, u"молоко;печень"_s };
    QTest::newRow("a food only the first had goes") << three << 1 << std::optional(u"печень"_s);
    QTest::newRow("a new food first named in the middle") << three << 2 << std::optional(u"рыба;печень;молоко"_s);
    QTest::newRow("foods swap places in the first list") << three << 1 << std::optional(u"печень;морковь"_s);
    QTest::newRow("a food named twice, then once")
        << QStringList { u"сыр;сыр;хлеб"_s, u"сыр"_s } << 1 << std::optional(u"хлеб;сыр"_s);
    QTest::newRow("the empty food") << three << 3 << std::optional(u"молоко;;печень"_s);
    QTest::newRow("the first removed, the only one with a food") << three << 1 << std::optional<QString>();
    QTest::newRow("the middle removed") << three << 2 << std::optional<QString>();
    QTest::newRow("the last removed") << three << 3 << std::optional<QString>();
    QTest::newRow("the only one removed") << QStringList { u"сыр"_s } << 1 << std::optional<QString>();
    // Numbers whose differences take two bytes on either side of the
    // removed one, and a food first named after it.
    QStringList spread(300, u"хлеб"_s);
    spread[10] = u"хлеб;сыр"_s;
    spread[150] = u"сыр;мёд"_s;
    spread[290] = u"сыр"_s;
    QTest::newRow("far apart, one between removed") << spread << 151 << std::optional<QString>();
    QTest::newRow("far apart, one between changed") << spread << 151 << std::optional(u"мёд;хлеб"_s);
}

// An edit's or a delete's change of the index, then reorderFoods: the index
// is then what one built afresh over the changed store is, foods in the same
// order.
void tst_ProductIndex::changedIndexMatchesAFreshOne()
{
    QFETCH(QStringList, lists);
    QFETCH(qint32, vitamin);
    QFETCH(std::optional<QString>, now);
    store::ProductIndex index(foodLists(lists));
    const QByteArray before = cp(lists[vitamin - 1]);
    if (now) {
        lists[vitamin - 1] = *now;
        index.replaceVitamin(vitamin, before, cp(*now));
    } else {
        lists.removeAt(vitamin - 1);
        index.removeVitamin(vitamin);
    }
    QList<QByteArray> encoded;
    for (const QString &list : std::as_const(lists))
        encoded.append(cp(list));
    index.reorderFoods([&](qint32 number) { return QByteArrayView(encoded[number - 1]); });
    const store::ProductIndex fresh(foodLists(lists));
    QCOMPARE(contentOf(index), contentOf(fresh));
    QCOMPARE(index.foodLists(), fresh.foodLists());
    // An add after the change numbers its list after the others.
    const store::WorkingList changedStore = foodLists(lists);
    lists.append(u"сыр;печень;хлеб;мёд"_s);
    const store::WorkingList added = foodLists(lists);
    index.extend(added, changedStore.Count());
    QCOMPARE(contentOf(index), contentOf(store::ProductIndex(added)));
}

QTEST_GUILESS_MAIN(tst_ProductIndex)
#include "tst_productindex.moc"
