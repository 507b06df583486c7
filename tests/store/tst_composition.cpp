// SPDX-License-Identifier: GPL-3.0-or-later
#include "Composition.h"
#include "Error.h"

#include <QTest>

using namespace Qt::StringLiterals;
using store::Composition;
using store::MassUnit;
using store::Quantity;

// Lets a MassUnit travel through QTest::addColumn and QFETCH. The macro specializes a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(store::MassUnit)

namespace {

// Twelve columns: five fixed ones, three nutrients written as key:unit, then four fixed ones. The
// tests address nutrients by their place among the three, so A is 0, Ca is 1 and n3 is 2. Moving a
// column here shifts those indices and the cell numbers in the malformed rows.
const QByteArray Header = "name\tunit\tportion\tportion_name\tdensity\tA:мкг\tCa:мг\tn3:г\t"
                          "omitted\tsource\tportion_source\tnote\n"_ba;

// Three foods: one by the glass, one by the spoon, one with a figure left out.
const QByteArray Table = "# a comment, then an empty line\n\n"_ba + Header
    + "молоко\tмл\t250\tстакан 250 мл\t1.031\t46\t113\t\t\tSR28 01211\t1 cup = 244 g\t\n"
      "кунжут\tг\t9\t1 ст. л. 9 г\t\t0\t975\t0.376\t\tSR28 12023\t1 tbsp = 9 g\t\n"
      "кефир\tмл\t250\tстакан 250 мл\t1.031\t\t130\t\tA\tSR28 01289\t1 cup\tобогащён в США\n"_ba;

// Parses from memory. The name given here opens no file; it is what the expected error messages
// begin with.
Composition parsed(const QByteArray &bytes)
{
    return Composition::parse(bytes, u"foods.tsv"_s);
}

} // namespace

// The tables are built in memory, except in the last test, which goes through a path. Qt Test runs
// each private slot as a test and calls a slot ending in _data first to fill the rows for its
// namesake.
class tst_Composition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsFoodsAndColumns();
    void rejectsMalformedTables_data();
    void rejectsMalformedTables();
    void convertsUnits_data();
    void convertsUnits();
    void amountsFollowThePortion();
    void richestPortions_data();
    void richestPortions();
    void loadNamesAMissingFile();
};

void tst_Composition::readsFoodsAndColumns()
{
    const Composition table = parsed(Table);
    QCOMPARE(table.nutrients().size(), 3);
    QCOMPARE(table.nutrients()[0].key, u"A"_s);
    QCOMPARE(table.nutrients()[0].unit, MassUnit::Microgram);
    QCOMPARE(table.nutrients()[2].unit, MassUnit::Gram);
    // Keys are matched with letter case, and an unknown key gives -1.
    QCOMPARE(table.nutrientIndex(u"Ca"), 1);
    QCOMPARE(table.nutrientIndex(u"ca"), -1);

    QCOMPARE(table.foods().size(), 3);
    const store::Food &milk = table.foods()[0];
    QCOMPARE(milk.name, u"молоко"_s);
    QVERIFY(milk.measuredInMillilitres);
    QCOMPARE(milk.portion, 250.0);
    QCOMPARE(milk.portionName, u"стакан 250 мл"_s);
    QCOMPARE(milk.density, 1.031);
    // Milk's empty n3 cell reads as no value, although its omitted cell does not name n3. An empty
    // cell is therefore allowed without being declared there.
    QCOMPARE(milk.per100g, (QList<std::optional<double>> { 46.0, 113.0, std::nullopt }));
    QCOMPARE(milk.source, u"SR28 01211"_s);
    QCOMPARE(milk.portionSource, u"1 cup = 244 g"_s);

    const store::Food &sesame = table.foods()[1];
    QVERIFY(!sesame.measuredInMillilitres);
    // The density cell of a food measured in grams is empty and reads as 1.
    QCOMPARE(sesame.density, 1.0);
    // A written 0 is a figure, unlike an empty cell.
    QCOMPARE(sesame.per100g[0], 0.0);
    QCOMPARE(table.foods()[2].omitted, QStringList { u"A"_s });
    QCOMPARE(table.foods()[2].note, u"обогащён в США"_s);
    QCOMPARE(table.foodIndex(u"кефир"), 2);
    QCOMPARE(table.foodIndex(u"Кефир"), -1);
}

void tst_Composition::rejectsMalformedTables_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QByteArray row = "кунжут\tг\t9\t1 ст. л. 9 г\t\t0\t975\t0.376\t\tSR28 12023\t1 tbsp = 9 g\t\n"_ba;
    // Replaces one cell of a valid row, counted from 0 in the order of Header: 0 is name, 6 is Ca,
    // 11 is note. The line break is cut off before the split, so that it does not become part of
    // the last cell, and is put back after the join.
    auto withCell = [&](int cell, const QByteArray &text) {
        QList<QByteArray> cells = row.chopped(1).split('\t');
        cells[cell] = text;
        return Header + cells.join('\t') + '\n';
    };
    QTest::newRow("no header") << "# only a comment\n"_ba
                               << u"foods.tsv, строка 1: столбцы не те, что нужны таблице состава"_s;
    QTest::newRow("header without trailing columns")
        << "name\tunit\tportion\tportion_name\tdensity\tA:мкг\n"_ba
        << u"foods.tsv, строка 1: столбцы не те, что нужны таблице состава"_s;
    QTest::newRow("nutrient without unit")
        << "name\tunit\tportion\tportion_name\tdensity\tA\tomitted\tsource\tportion_source\tnote\n"_ba
        << u"foods.tsv, строка 1: столбцы не те, что нужны таблице состава"_s;
    QTest::newRow("nutrient in an unknown unit")
        << "name\tunit\tportion\tportion_name\tdensity\tA:МЕ\tomitted\tsource\tportion_source\tnote\n"_ba
        << u"foods.tsv, строка 1: столбцы не те, что нужны таблице состава"_s;
    // The two columns differ in unit, but the key alone decides that they clash.
    QTest::newRow("nutrient twice")
        << "name\tunit\tportion\tportion_name\tdensity\tA:мкг\tA:мг\tomitted\tsource\tportion_source\tnote\n"_ba
        << u"foods.tsv, строка 1: столбцы не те, что нужны таблице состава"_s;
    // Cutting two bytes takes the line break and the tab before it, so the empty note cell goes
    // too and 11 cells remain.
    QTest::newRow("a cell short") << Header + row.chopped(2) + '\n'
                                  << u"foods.tsv, строка 2: ячеек 11, а столбцов 12"_s;
    QTest::newRow("padded name") << withCell(0, " кунжут")
                                 << u"foods.tsv, строка 2, столбец name: « кунжут» сюда не подходит"_s;
    QTest::newRow("unit neither g nor ml")
        << withCell(1, "шт") << u"foods.tsv, строка 2, столбец unit: «шт» сюда не подходит"_s;
    QTest::newRow("zero portion") << withCell(2, "0")
                                  << u"foods.tsv, строка 2, столбец portion: «0» сюда не подходит"_s;
    QTest::newRow("decimal comma") << withCell(2, "9,5")
                                   << u"foods.tsv, строка 2, столбец portion: «9,5» сюда не подходит"_s;
    // A food in grams must leave density empty; even 1.0, the value it would be read as, is
    // refused.
    QTest::newRow("density for grams") << withCell(4, "1.0")
                                       << u"foods.tsv, строка 2, столбец density: «1.0» сюда не подходит"_s;
    QTest::newRow("negative amount") << withCell(6, "-3")
                                     << u"foods.tsv, строка 2, столбец Ca: «-3» сюда не подходит"_s;
    // Amounts are plain decimals. The exponent form is refused although it is a valid number
    // elsewhere.
    QTest::newRow("amount with exponent")
        << withCell(6, "1e3") << u"foods.tsv, строка 2, столбец Ca: «1e3» сюда не подходит"_s;
    QTest::newRow("omitted names an unknown column")
        << withCell(8, "Fe") << u"foods.tsv, строка 2, столбец omitted: «Fe» сюда не подходит"_s;
    // The Ca cell still holds 975, which contradicts naming Ca as omitted.
    QTest::newRow("omitted column holds a figure")
        << withCell(8, "Ca") << u"foods.tsv, строка 2, столбец omitted: «Ca» сюда не подходит"_s;
    QTest::newRow("no source") << withCell(9, "") << u"foods.tsv, строка 2, столбец source: «» сюда не подходит"_s;
    QTest::newRow("no portion source") << withCell(10, "")
                                       << u"foods.tsv, строка 2, столбец portion_source: «» сюда не подходит"_s;
    QTest::newRow("millilitres without density")
        << "# glass\n"_ba + Header + "молоко\tмл\t250\tстакан\t\t46\t113\t\t\tSR28\t1 cup\t\n"
        << u"foods.tsv, строка 3, столбец density: «» сюда не подходит"_s;
    QTest::newRow("food twice") << Header + row + row << u"foods.tsv, строка 3: продукт «кунжут» в таблице уже есть"_s;
}

void tst_Composition::rejectsMalformedTables()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        parsed(bytes);
        // Reached only when parsing did not throw. Without it a table wrongly accepted would pass
        // the test.
        QFAIL("the table was read");
    } catch (const store::Error &error) {
        QCOMPARE(error.text(), message);
    }
}

void tst_Composition::convertsUnits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<MassUnit>("from");
    QTest::addColumn<MassUnit>("to");
    QTest::addColumn<double>("expected");
    QTest::newRow("mg to µg") << 1.5 << MassUnit::Milligram << MassUnit::Microgram << 1500.0;
    QTest::newRow("µg to mg") << 250.0 << MassUnit::Microgram << MassUnit::Milligram << 0.25;
    QTest::newRow("g to mg") << 0.376 << MassUnit::Gram << MassUnit::Milligram << 376.0;
    QTest::newRow("µg to g") << 2.0e6 << MassUnit::Microgram << MassUnit::Gram << 2.0;
    QTest::newRow("same unit") << 7.0 << MassUnit::Milligram << MassUnit::Milligram << 7.0;
}

void tst_Composition::convertsUnits()
{
    QFETCH(double, value);
    QFETCH(MassUnit, from);
    QFETCH(MassUnit, to);
    QFETCH(double, expected);
    // QCOMPARE compares doubles with a relative tolerance, so rounding in the conversion factors
    // does not fail a row.
    QCOMPARE(store::convertMass(value, from, to), expected);
    // The unit's text must read back as the same unit. The rows start from milligrams, micrograms
    // and grams, so all three are tried.
    QCOMPARE(store::massUnitFromText(store::massUnitText(from)), from);
}

void tst_Composition::amountsFollowThePortion()
{
    const Composition table = parsed(Table);
    // A glass of 250 ml of milk weighs 257.75 g.
    const auto calcium = table.amountInPortion(0, 1);
    QVERIFY(calcium);
    // 250 ml × 1.031 is 257.75 g, and at 113 mg per 100 g that makes 291.2575 mg.
    QCOMPARE(calcium->value, 113 * 257.75 / 100);
    QCOMPARE(calcium->unit, MassUnit::Milligram);
    // The last argument is in the food's own measure: 100 means 100 ml here, which weighs 103.1 g.
    QCOMPARE(table.amountIn(0, 1, 100)->value, 113 * 103.1 / 100);
    // A spoon of sesame is counted by its 9 g, not by 100 g.
    QCOMPARE(table.amountInPortion(1, 1)->value, 975 * 9.0 / 100);
    QCOMPARE(table.amountInPortion(1, 2)->unit, MassUnit::Gram);
    // A missing figure gives no amount rather than zero.
    QVERIFY(!table.amountInPortion(0, 2));

    QCOMPARE(store::shareOfNorm({ 291.2575, MassUnit::Milligram }, { 1000, MassUnit::Milligram }), 0.2912575);
    // Units are converted before dividing: 376 mg of 2000 mg is 0.188.
    QCOMPARE(store::shareOfNorm({ 376, MassUnit::Milligram }, { 2, MassUnit::Gram }), 0.188);
    // A norm of zero has no share, so the result is empty instead of a division by zero.
    QVERIFY(!store::shareOfNorm({ 1, MassUnit::Milligram }, { 0, MassUnit::Milligram }));

    // A day of two glasses of milk, a spoon of sesame and a glass of kefir:
    // kefir has no vitamin A figure, so it is counted apart.
    const QList<store::RationItem> day { { 0, 500 }, { 1, 9 }, { 2, 250 } };
    const store::NutrientTotal calciumOfDay = table.total(day, 1);
    // 582.515 + 87.75 + 335.075 = 1005.34 mg.
    QCOMPARE(calciumOfDay.amount.value, 113 * 515.5 / 100 + 975 * 9.0 / 100 + 130 * 257.75 / 100);
    QCOMPARE(calciumOfDay.amount.unit, MassUnit::Milligram);
    QCOMPARE(calciumOfDay.foodsWithoutFigure, 0);
    const store::NutrientTotal vitaminA = table.total(day, 0);
    QCOMPARE(vitaminA.amount.value, 46 * 515.5 / 100);
    QCOMPARE(vitaminA.amount.unit, MassUnit::Microgram);
    // Only kefir is counted. Sesame's figure of 0 adds nothing to the sum but is still a figure.
    QCOMPARE(vitaminA.foodsWithoutFigure, 1);
    QCOMPARE(table.total({}, 1).amount.value, 0.0);
}

void tst_Composition::richestPortions_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<double>("norm");
    // The rows write qsizetype(15) because Qt Test needs the type of each value to match its
    // column exactly; a plain 15 is an int.
    QTest::addColumn<qsizetype>("cap");
    QTest::addColumn<QStringList>("expected");
    // Calcium per 100 g; portions of 100 g unless the row says otherwise.
    auto food = [](const char *name, const char *portion, const char *calcium) {
        // Leaves density, A and n3 empty, so calcium is the one nutrient with a figure, at index
        // 1.
        return QByteArray(name) + "\tг\t" + portion + "\tпорция\t\t\t" + calcium + "\t\t\tисточник\tвес\t\n";
    };
    // The portions hold 87.75, 282.5 and 198.8 mg. The least share of 1000 mg is 150 mg, so sesame
    // drops out despite having the most per 100 g.
    QTest::newRow("richest portion first, not richest 100 g")
        << food("кунжут", "9", "975") + food("молоко", "250", "113") + food("сыр", "28", "710") << 1000.0
        << qsizetype(15) << QStringList { u"молоко"_s, u"сыр"_s };
    // The limit is 15% of 100 mg, that is 15 mg, and it is inclusive; 14.99 mg falls below it.
    QTest::newRow("exactly the least share is in") << food("ровно", "100", "15") + food("чуть меньше", "100", "14.99")
                                                   << 100.0 << qsizetype(15) << QStringList { u"ровно"_s };
    // Each portion holds 20 mg: 50 g at 40, 100 g at 20 and 200 g at 10 mg per 100 g.
    QTest::newRow("equal amounts keep table order")
        << food("второй", "50", "40") + food("первый", "100", "20") + food("третий", "200", "10") << 100.0
        << qsizetype(15) << QStringList { u"второй"_s, u"первый"_s, u"третий"_s };
    // The cap applies after ordering by amount, so the row that comes first in the table, with 30
    // mg, is the one dropped.
    QTest::newRow("cap keeps the richest") << food("а", "100", "30") + food("б", "100", "50") + food("в", "100", "40")
                                           << 100.0 << qsizetype(2) << QStringList { u"б"_s, u"в"_s };
    QTest::newRow("a food without the figure is left out")
        << food("без цифры", "100", "") + food("с цифрой", "100", "20") << 100.0 << qsizetype(15)
        << QStringList { u"с цифрой"_s };
    QTest::newRow("nothing passes") << food("мало", "100", "1") << 100.0 << qsizetype(15) << QStringList {};
}

void tst_Composition::richestPortions()
{
    QFETCH(QByteArray, rows);
    QFETCH(double, norm);
    QFETCH(qsizetype, cap);
    QFETCH(QStringList, expected);
    const Composition table = parsed(Header + rows);
    QStringList names;
    // Column 1 is Ca. The norm is in milligrams like the column, and 0.15 is the least share of it
    // that a portion must hold.
    const auto found = table.richestPortions(1, { norm, MassUnit::Milligram }, 0.15, cap);
    for (const store::FoodAmount &item : found)
        names.append(table.foods()[item.food].name);
    QCOMPARE(names, expected);
    // The amount returned with a food must be that of its portion, not the figure per 100 g.
    for (const store::FoodAmount &item : found)
        QCOMPARE(item.amount.value, table.amountInPortion(item.food, 1)->value);
}

void tst_Composition::loadNamesAMissingFile()
{
    try {
        Composition::load(u"no-such-folder/foods.tsv"_s);
        QFAIL("a missing file was read");
    } catch (const store::Error &error) {
        // The path appears in the message just as it was passed in.
        QCOMPARE(error.text(), u"Cannot open file no-such-folder/foods.tsv"_s);
    }
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Composition)
#include "tst_composition.moc"
