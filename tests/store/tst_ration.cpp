// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"
#include "Ration.h"

#include "StoreFixture.h"

#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;
using store::KeptEntry;
using store::NormState;
using store::RationItem;

Q_DECLARE_METATYPE(store::NormState)

namespace {

// Milk by the glass with a density, liver and sesame by the gram. Iron is
// given in milligrams, vitamin A in micrograms, omega-3 in grams.
const QByteArray Foods = "name\tunit\tportion\tportion_name\tdensity\tA:мкг\tCa:мг\tFe:мг\tn3:г\t"
                         "omitted\tsource\tportion_source\tnote\n"
                         "молоко\tмл\t250\tстакан 250 мл\t1.03\t46\t113\t0.03\t\t\tSR28 01211\tSR28\t\n"
                         "печень\tг\t100\tпорция 100 г\t\t9442\t5\t4.9\t0.02\t\tSR28 13325\tSR28\t\n"
                         "кунжут\tг\t9\t1 ст. л. 9 г\t\t0\t975\t14.6\t0.376\t\tSR28 12023\tSR28\t\n"_ba;

// Calcium's norm in grams and omega-3's in milligrams, against the table's
// milligrams and grams; iodine has a norm but no column in the table. Two
// groups, the second with more iron.
const QByteArray NormsTable = "nutrient\tname\tgenitive\tgroup\tnorm\tunit\tupper\tupper_scope\tdocument\tnote\n"
                              "A\tВитамин A\tвитамина A\tмужчины\t900\tмкг\t3000\tdiet\tтабл. 11\t\n"
                              "A\tВитамин A\tвитамина A\tженщины\t800\tмкг\t3000\tdiet\tтабл. 16\t\n"
                              "Ca\tКальций\tкальция\tмужчины\t1\tг\t2.5\tdiet\tтабл. 12\t\n"
                              "Ca\tКальций\tкальция\tженщины\t1\tг\t2.5\tdiet\tтабл. 17\t\n"
                              "Fe\tЖелезо\tжелеза\tмужчины\t10\tмг\t45\tdiet\tтабл. 12\t\n"
                              "Fe\tЖелезо\tжелеза\tженщины\t18\tмг\t45\tdiet\tтабл. 17\t\n"
                              "n3\tОмега-3\tомега-3\tмужчины\t2000\tмг\t\t\tтабл. 10\t\n"
                              "n3\tОмега-3\tомега-3\tженщины\t2000\tмг\t\t\tтабл. 15\t\n"
                              "I\tЙод\tйода\tмужчины\t150\tмкг\t1100\tdiet\tтабл. 12\t\n"
                              "I\tЙод\tйода\tженщины\t150\tмкг\t1100\tdiet\tтабл. 17\t\n"_ba;

const auto Header = "# Zelmoraa: рацион на день\n"_ba;

} // namespace

class tst_Ration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void totals_data();
    void totals();
    void nutrientsWithoutFigures();
    void richestPortions();
    void richestPortionsKeepTableOrderAndTheirCap();
    void portionOverAnUpperLevel_data();
    void portionOverAnUpperLevel();
    void suggestions();
    void keptListSurvives();
    void keptListWriteFails();
    void damagedKeptList_data();
    void damagedKeptList();
    void unknownFoodsAreDropped();

private:
    QList<RationItem> entries(const QString &day) const;

    store::Composition m_foods;
    store::Norms m_norms;
};

void tst_Ration::initTestCase()
{
    m_foods = store::Composition::parse(Foods, u"foods.tsv"_s);
    m_norms = store::Norms::parse(NormsTable, u"norms.tsv"_s);
}

// "молоко 250; кунжут 30": foods of the table and their amounts.
QList<RationItem> tst_Ration::entries(const QString &day) const
{
    QList<RationItem> list;
    for (const QString &item : day.split(u';', Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(u' ');
        list.append({ m_foods.foodIndex(parts[0]), parts[1].toDouble() });
    }
    return list;
}

void tst_Ration::totals_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("nutrient");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("share");
    QTest::addColumn<NormState>("state");
    QTest::addColumn<int>("mainItem");

    // 250 ml × 1.03 g/ml = 257.5 g; 113 mg/100 g × 257.5 g = 290.975 mg = 0.290975 g.
    QTest::newRow("a glass of milk, millilitres by density, milligrams to grams")
        << u"молоко 250"_s << 0 << u"Ca"_s << 0.290975 << 0.290975 << NormState::BelowHalf << 0;
    // 290.975 + 975 × 0.3 = 583.475 mg; sesame gives the larger part.
    QTest::newRow("two foods of one nutrient")
        << u"молоко 250; кунжут 30"_s << 0 << u"Ca"_s << 0.583475 << 0.583475 << NormState::BelowNorm << 1;
    QTest::newRow("a litre of milk meets the norm")
        << u"молоко 1000"_s << 0 << u"Ca"_s << 1.16390 << 1.16390 << NormState::Met << 0;
    // 9442 µg × 0.5 = 4721 µg, over the upper level of 3000.
    QTest::newRow("liver above the upper level") << u"молоко 250; печень 50"_s << 0 << u"A"_s << 4721 + 118.45
                                                 << (4721 + 118.45) / 900 << NormState::AboveUpper << 1;
    // 0.376 g × 0.3 = 0.1128 g = 112.8 mg; milk has no figure and adds nothing.
    QTest::newRow("grams to milligrams") << u"молоко 250; кунжут 30"_s << 0 << u"n3"_s << 112.8 << 0.0564
                                         << NormState::BelowHalf << 1;
    // 14.6 × 0.3 + 4.9 = 9.28 mg of iron: near the men's 10 mg, half of the women's 18.
    QTest::newRow("the group's own norm, men")
        << u"кунжут 30; печень 100"_s << 0 << u"Fe"_s << 9.28 << 0.928 << NormState::BelowNorm << 1;
    QTest::newRow("the group's own norm, women")
        << u"кунжут 30; печень 100"_s << 1 << u"Fe"_s << 9.28 << 9.28 / 18 << NormState::BelowNorm << 1;
    QTest::newRow("exactly the norm is met")
        << u"печень 204.0816326530612"_s << 0 << u"Fe"_s << 10.0 << 1.0 << NormState::Met << 0;
    QTest::newRow("an empty day") << QString() << 0 << u"Ca"_s << 0.0 << 0.0 << NormState::BelowHalf << -1;
}

void tst_Ration::totals()
{
    QFETCH(QString, day);
    QFETCH(int, group);
    QFETCH(QString, nutrient);
    QFETCH(double, amount);
    QFETCH(double, share);
    QFETCH(NormState, state);
    QFETCH(int, mainItem);

    const store::Ration ration(m_foods, m_norms);
    const QList<store::NormTotal> totals = ration.totals(entries(day), group);
    QCOMPARE(totals.size(), m_norms.nutrients().size());
    const store::NormTotal &total = totals[m_norms.nutrientIndex(nutrient)];
    QCOMPARE(total.amount.unit, m_norms.norm(m_norms.nutrientIndex(nutrient), group).norm.unit);
    QVERIFY2(
        qAbs(total.amount.value - amount) < 1e-9 * qMax(1.0, amount), qPrintable(QString::number(total.amount.value)));
    QVERIFY2(qAbs(total.share - share) < 1e-9, qPrintable(QString::number(total.share)));
    QCOMPARE(total.state, state);
    QCOMPARE(total.mainItem, qsizetype(mainItem));
    QCOMPARE(total.known, !day.isEmpty());
}

// Iodine has a norm but no column: never known, whatever is eaten. Milk has
// no omega-3 figure: a glass of it alone knows nothing of omega-3.
void tst_Ration::nutrientsWithoutFigures()
{
    const store::Ration ration(m_foods, m_norms);
    QCOMPARE(ration.column(m_norms.nutrientIndex(u"I")), -1);
    const auto totals = ration.totals(entries(u"молоко 250; печень 100; кунжут 9"_s), 0);
    QVERIFY(!totals[m_norms.nutrientIndex(u"I")].known);
    QCOMPARE(totals[m_norms.nutrientIndex(u"I")].mainItem, -1);
    QVERIFY(!ration.totals(entries(u"молоко 250"_s), 0)[m_norms.nutrientIndex(u"n3")].known);
    QVERIFY(ration.richestPortions(m_norms.nutrientIndex(u"I"), 3).isEmpty());
}

// By the usual portion: a glass of milk (291 mg) before a tablespoon of
// sesame (88 mg), though sesame holds more per 100 g.
void tst_Ration::richestPortions()
{
    const store::Ration ration(m_foods, m_norms);
    const auto calcium = ration.richestPortions(m_norms.nutrientIndex(u"Ca"), 2);
    QCOMPARE(calcium.size(), 2);
    QCOMPARE(m_foods.foods()[calcium[0].food].name, u"молоко"_s);
    QCOMPARE(m_foods.foods()[calcium[1].food].name, u"кунжут"_s);
    QCOMPARE(calcium[1].amount.value, 87.75);
    const auto iron = ration.richestPortions(m_norms.nutrientIndex(u"Fe"), 3);
    QCOMPARE(iron.size(), 3);
    QCOMPARE(m_foods.foods()[iron[0].food].name, u"печень"_s);
}

// Ten foods of 100 g portions: equal amounts stand in table order, and no
// more than Ration::RichestKept are kept, the poorest left out.
void tst_Ration::richestPortionsKeepTableOrderAndTheirCap()
{
    QByteArray foods = "name\tunit\tportion\tportion_name\tdensity\tCa:мг\tomitted\tsource\tportion_source\tnote\n"_ba;
    const int calcium[] = { 5, 9, 9, 1, 7, 9, 3, 2, 8, 6 };
    for (int i = 0; i < 10; ++i)
        foods += "f" + QByteArray::number(i) + "\tг\t100\tпорция 100 г\t\t" + QByteArray::number(calcium[i])
            + "\t\tsource\tportion\t\n";
    const store::Composition table = store::Composition::parse(foods, u"foods.tsv"_s);
    const store::Ration ration(table, m_norms);
    QStringList names;
    for (const store::FoodAmount &item : ration.richestPortions(m_norms.nutrientIndex(u"Ca"), 20))
        names.append(table.foods()[item.food].name);
    QCOMPARE(store::Ration::RichestKept, 8);
    QCOMPARE(names, QStringList({ u"f1"_s, u"f2"_s, u"f5"_s, u"f8"_s, u"f4"_s, u"f9"_s, u"f0"_s, u"f6"_s }));
}

void tst_Ration::portionOverAnUpperLevel_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("food");
    QTest::addColumn<bool>("exceeds");
    // 118 µg of vitamin A, then liver's portion of 9442: over 3000.
    QTest::newRow("liver after milk") << u"молоко 250"_s << u"печень"_s << true;
    QTest::newRow("sesame after milk") << u"молоко 250"_s << u"кунжут"_s << false;
    // 2.4 g of calcium from sesame, then a glass of milk's 0.29 g: over 2.5 g.
    QTest::newRow("milk after much sesame") << u"кунжут 246"_s << u"молоко"_s << true;
    QTest::newRow("an empty day") << QString() << u"печень"_s << true;
    // Already over the upper level of vitamin A: that is no news.
    QTest::newRow("liver after liver") << u"печень 50"_s << u"печень"_s << false;
}

void tst_Ration::portionOverAnUpperLevel()
{
    QFETCH(QString, day);
    QFETCH(QString, food);
    QFETCH(bool, exceeds);
    const store::Ration ration(m_foods, m_norms);
    QCOMPARE(ration.portionExceedsAnUpperLevel(ration.totals(entries(day), 0), m_foods.foodIndex(food), 0), exceeds);
}

// After a glass of milk: liver is the richest in iron, but its portion would
// take vitamin A over the upper level (so would it on a day of nothing);
// sesame holds no vitamin A at all.
void tst_Ration::suggestions()
{
    const store::Ration ration(m_foods, m_norms);
    const auto totals = ration.totals(entries(u"молоко 250"_s), 0);
    const auto names = [this](const QList<store::FoodAmount> &found) {
        QStringList list;
        for (const store::FoodAmount &item : found)
            list.append(m_foods.foods()[item.food].name);
        return list;
    };
    QCOMPARE(names(ration.suggestions(totals, m_norms.nutrientIndex(u"Fe"), 0, 3)),
        QStringList({ u"кунжут"_s, u"молоко"_s }));
    QCOMPARE(names(ration.suggestions(totals, m_norms.nutrientIndex(u"Fe"), 0, 1)), QStringList({ u"кунжут"_s }));
    QCOMPARE(names(ration.suggestions(totals, m_norms.nutrientIndex(u"A"), 0, 3)), QStringList({ u"молоко"_s }));
    QCOMPARE(names(ration.suggestions(ration.totals({}, 0), m_norms.nutrientIndex(u"Ca"), 0, 3)),
        QStringList({ u"молоко"_s, u"кунжут"_s }));
}

void tst_Ration::keptListSurvives()
{
    const StoreFolder folder;
    const QString path = folder.path() + u"/config/zelmoraa/ration.tsv"_s;
    QCOMPARE(store::readKeptRation(path), store::KeptRation());
    const store::KeptRation day { u"беременность (2–3 триместр)"_s,
        { { u"молоко"_s, 250 }, { u"каша овсяная"_s, 12.5 }, { u"молоко"_s, 0.001 } } };
    store::writeKeptRation(path, day);
    QCOMPARE(store::readKeptRation(path), day);
    store::writeKeptRation(path, { QString(), day.entries });
    QCOMPARE(store::readKeptRation(path), store::KeptRation({ QString(), day.entries }));
    store::writeKeptRation(path, {});
    QCOMPARE(store::readKeptRation(path), store::KeptRation());
}

// A folder where the file or its folder should be: the error names the file,
// the old day and the folder stay as they were, nothing is left beside them.
void tst_Ration::keptListWriteFails()
{
    const StoreFolder folder;
    const store::KeptRation day { u"мужчины"_s, { { u"молоко"_s, 250 } } };
    writeFile(u"plain"_s, "not a folder"_ba);
    try {
        store::writeKeptRation(u"plain/ration.tsv"_s, day);
        QFAIL("written into a file");
    } catch (const store::Error &e) {
        QCOMPARE(e.text(), u"Cannot create file plain/ration.tsv"_s);
    }
    QVERIFY(QDir().mkdir(u"ration.tsv"_s));
    try {
        store::writeKeptRation(u"ration.tsv"_s, day);
        QFAIL("written over a folder");
    } catch (const store::Error &e) {
        QCOMPARE(e.text(), u"Stream write error"_s);
    }
    QVERIFY(QFileInfo(u"ration.tsv"_s).isDir());
    QCOMPARE(QDir().entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({ u"plain"_s, u"ration.tsv"_s }));
    QCOMPARE(readFile(u"plain"_s), "not a folder"_ba);
}

void tst_Ration::damagedKeptList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another first line") << "молоко\t250\n"_ba;
    QTest::newRow("no amount") << Header + "молоко\n"_ba;
    QTest::newRow("an amount of nothing") << Header + "молоко\t0\n"_ba;
    QTest::newRow("a negative amount") << Header + "молоко\t-5\n"_ba;
    QTest::newRow("a decimal comma") << Header + "молоко\t2,5\n"_ba;
    QTest::newRow("three cells") << Header + "молоко\t250\t1\n"_ba;
    QTest::newRow("no name") << Header + "\t250\n"_ba;
    QTest::newRow("not UTF-8") << Header + "\xec\xee\xeb\xee\xea\xee\t250\n"_ba;
    QTest::newRow("an empty line within") << Header + "молоко\t250\n\nкефир\t250\n"_ba;
    QTest::newRow("the group after a food") << Header + "молоко\t250\n# для кого: женщины\n"_ba;
}

void tst_Ration::damagedKeptList()
{
    QFETCH(QByteArray, bytes);
    const StoreFolder folder;
    writeFile(u"ration.tsv"_s, bytes);
    try {
        store::readKeptRation(u"ration.tsv"_s);
        QFAIL("the damaged list was read");
    } catch (const store::Error &e) {
        QCOMPARE(e.text(), u"Рацион в файле ration.tsv повреждён и не прочитан"_s);
    }
}

// The table lost a food the kept list names: the others stay, in order.
void tst_Ration::unknownFoodsAreDropped()
{
    QStringList dropped;
    const auto kept = store::resolveKeptRation(
        m_foods, { { u"молоко"_s, 250 }, { u"сельдь"_s, 100 }, { u"кунжут"_s, 9 }, { u"Молоко"_s, 250 } }, dropped);
    QCOMPARE(dropped, QStringList({ u"сельдь"_s, u"Молоко"_s }));
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept[0].food, m_foods.foodIndex(u"молоко"));
    QCOMPARE(kept[1].amount, 9.0);
}

QTEST_GUILESS_MAIN(tst_Ration)
#include "tst_ration.moc"
